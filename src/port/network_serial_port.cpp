/*
 * Carries a serial line to a device server over TCP, either as raw bytes or through
 * TelnetComControl's COM port commands. open() parses the address, may start a numeric connection
 * at once, and gives a shared Session to one event thread. That thread finishes connecting, moves
 * written bytes from pending through the pacer into wire and the socket, and decodes what comes
 * back. Other threads touch the Session only under its mutexes and wake the thread through
 * notify_fd. close() or a lost connection makes stop_fd readable and ends the loop. Handlers run
 * on the event thread, bracketed by begin_dispatch/end_dispatch, so that close() knows whether it
 * may join.
 */
#include "port/network_serial_port.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "port/line_pacer.h"
#include "port/telnet_com_control.h"
#include "core/device_server_address.h"

namespace tolvane {

namespace {

using Clock = std::chrono::steady_clock;

// Per connection attempt: each address that getaddrinfo returns gets its own deadline of this
// length.
constexpr int kConnectTimeoutMs = 10000;
constexpr std::chrono::milliseconds kBinaryAnswerWait {1000};
constexpr int kReadChunk = 4096;
// Limits pending for writers on other threads; write() waits in 20 ms steps while it is full.
constexpr int kMaxPending = 64 * 1024;   // written bytes not yet on the network
// Unpaced, fill_wire adds to wire only while it holds fewer bytes than this, and then at most this
// many. wire can therefore reach nearly twice this before Telnet escaping.
constexpr int kMaxUnpacedWire = 16 * 1024;
// Received bytes kept for read_all when no received handler is set; bytes beyond this are dropped.
constexpr int kMaxUnclaimed = 64 * 1024;
// A small send buffer: with pacing it never fills; without, it bounds what
// waits in this computer.
constexpr int kSendBuffer = 4096;
// A peer that vanished without closing (cable, power) is noticed by these.
constexpr int kKeepIdleS = 10, kKeepIntervalS = 5, kKeepCount = 3;
// TCP_USER_TIMEOUT: sent data left unacknowledged for this long closes the connection.
constexpr unsigned kUserTimeoutMs = 30000;

QString errno_text(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

constexpr char kDc1 = 0x11, kDc3 = 0x13;

void set_socket_options(int fd)
{
    // TCP_NODELAY sends each small write at once instead of holding it to merge with later ones,
    // so paced batches and flow-control bytes are not delayed.
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleS, sizeof kKeepIdleS);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalS, sizeof kKeepIntervalS);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepCount, sizeof kKeepCount);
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &kUserTimeoutMs, sizeof kUserTimeoutMs);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
}

// A numeric address as a socket address; false for a host name.
bool numeric_address(const DeviceServerAddress& a, sockaddr_storage* out, socklen_t* len)
{
    const QByteArray host = a.host.toLatin1();
    std::memset(out, 0, sizeof *out);
    auto* v4 = reinterpret_cast<sockaddr_in*>(out);
    if (inet_pton(AF_INET, host.constData(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(uint16_t(a.port));
        *len = sizeof *v4;
        return true;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(out);
    if (inet_pton(AF_INET6, host.constData(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(uint16_t(a.port));
        *len = sizeof *v6;
        return true;
    }
    return false;
}

// Starts a connection without waiting: the socket (connected or connecting),
// or -1 and the reason.
int start_connect(const sockaddr* addr, socklen_t len, bool* done, QString* reason)
{
    // Non-blocking, so connect returns at once with EINPROGRESS instead of waiting; CLOEXEC keeps
    // the socket out of child processes.
    const int fd = ::socket(addr->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        *reason = errno_text(errno);
        return -1;
    }
    // Applied before connect, so the options hold from the first byte.
    set_socket_options(fd);
    if (::connect(fd, addr, len) == 0) {
        *done = true;
        return fd;
    }
    if (errno != EINPROGRESS) {
        *reason = errno_text(errno);
        ::close(fd);
        return -1;
    }
    *done = false;
    return fd;
}

// The outcome of a connection in progress, without waiting: 1 connected,
// 0 still in progress, -1 failed (reason set).
int connect_state(int fd, QString* reason)
{
    // A zero timeout only asks. POLLOUT means the connect has finished, whether it succeeded or
    // failed, and SO_ERROR tells which.
    pollfd p {fd, POLLOUT, 0};
    // A poll error is reported as still in progress, just like no event.
    if (::poll(&p, 1, 0) <= 0)
        return 0;
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        err = errno;
    if (err == 0)
        return 1;
    *reason = errno_text(err);
    return -1;
}

void raise_own_priority()
{
    sched_param sp {};
    // SCHED_FIFO at its lowest priority still ranks above every ordinary thread. When that is
    // refused, which usually needs privilege, the fallback is a nice value of -15 for this thread
    // alone.
    sp.sched_priority = sched_get_priority_min(SCHED_FIFO);
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp) != 0)
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -15);
}

QByteArray control_command(uint8_t value) { return TelnetComControl::command(telnet::SetControl, value); }

// The COM port commands that take a line from `before` to `now` (all of
// them without `before`).
QByteArray settings_commands(const SerialSettings& now, const SerialSettings* before)
{
    using namespace telnet;
    // For example, a change from 9600 to 19200 baud that leaves everything else alone yields one
    // baud command. A null `before` yields all of them.
    QByteArray out;
    if (!before || before->baud_rate != now.baud_rate)
        out += TelnetComControl::baud_command(uint32_t(std::max(now.baud_rate, 1)));
    if (!before || before->data_bits != now.data_bits)
        out += TelnetComControl::command(SetDataSize, uint8_t(now.data_bits));
    if (!before || before->parity != now.parity)
        out += TelnetComControl::command(SetParity, now.parity == Parity::Even  ? ParityEven
                                                     : now.parity == Parity::Odd ? ParityOdd
                                                                                 : ParityNone);
    if (!before || before->stop_bits != now.stop_bits)
        out += TelnetComControl::command(SetStopSize, uint8_t(now.stop_bits == 2 ? 2 : 1));
    auto xon_out = [](const SerialSettings& s) {
        return s.xon_xoff == XonXoffMode::Output || s.xon_xoff == XonXoffMode::Both;
    };
    auto xon_in = [](const SerialSettings& s) {
        return s.xon_xoff == XonXoffMode::Input || s.xon_xoff == XonXoffMode::Both;
    };
    auto outbound = [&](const SerialSettings& s) {
        // CTS output flow control wins over XON/XOFF output when both are set.
        return s.cts_output_flow ? OutboundHardware : xon_out(s) ? OutboundXonXoff : OutboundNoFlow;
    };
    auto inbound = [&](const SerialSettings& s) {
        // An RTS handshake wins over XON/XOFF input when both are set.
        return s.rts_control == RtsControl::Handshake ? InboundHardware : xon_in(s) ? InboundXonXoff : InboundNoFlow;
    };
    if (!before || outbound(*before) != outbound(now))
        out += control_command(outbound(now));
    if (!before || inbound(*before) != inbound(now))
        out += control_command(inbound(now));
    if (!before || before->dtr_control != now.dtr_control)
        out += control_command(now.dtr_control != DtrControl::Off ? DtrOn : DtrOff);
    // Under handshake RTS is driven by the inbound hardware flow command above, so no fixed level
    // is sent.
    if ((!before || before->rts_control != now.rts_control) && now.rts_control != RtsControl::Handshake)
        out += control_command(now.rts_control != RtsControl::Off ? RtsOn : RtsOff);
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------

struct NetworkSerialPort::Session {
    // Runs when the last shared_ptr goes, whether held by the port, the thread's lambda or a
    // caller's copy. run() normally has closed fd already and set it to -1.
    ~Session()
    {
        if (fd >= 0)
            ::close(fd);
        if (stop_fd >= 0)
            ::close(stop_fd);
        if (notify_fd >= 0)
            ::close(notify_fd);
    }

    DeviceServerAddress address;
    bool telnet = false;
    int fd = -1;         // the event thread's alone once it runs
    bool fd_connected = false;
    int stop_fd = -1;    // readable once the session ends; never drained
    int notify_fd = -1;  // new output, commands or a release wake the event thread
    SerialPortEvents events;
    std::thread event_thread;
    // Lets write() tell that it is called from a handler on the event thread.
    std::atomic<std::thread::id> event_thread_id {};

    std::mutex m;
    // Set by close(): after that, begin_dispatch refuses, so no handler starts.
    bool stopping = false;
    // True while a handler runs; close() reads it to choose between join and detach.
    bool dispatching = false;
    // Makes end() signal only once; ended is the same fact, readable without m.
    bool ended_once = false;
    std::atomic<bool> ended {false};
    std::atomic<bool> connected {false};
    QString lost_reason;  // under m

    // Output, under out_mutex.
    std::mutex out_mutex;
    std::condition_variable out_cv;  // writers waiting for room
    QByteArray pending;   // written, not yet handed to the network
    QByteArray commands;  // COM port commands waiting for the server to accept them
    // Commands wait in `commands` until the server has accepted the COM port option.
    bool com_port_accepted = false;
    bool held = false;       // XOFF: a DC3, or act_as_xoff_received
    bool suspended = false;  // the server asked us to stop sending
    bool pacing = true;
    // The settings last sent to the server; set_settings compares new ones against these.
    SerialSettings line;
    LinePacer pacer;
    // wire's size at the last flush, for output_queue on other threads, since wire itself belongs
    // to the event thread.
    std::atomic<int> wire_size {0};

    // The event thread's own.
    QByteArray wire;  // bytes for the socket
    Clock::time_point connected_at;
    TelnetComControl codec;

    // The server's last modem state byte.
    std::atomic<int> modem_state {-1};  // -1: not reported
    std::atomic<bool> watch_cts {false};
    // Starts true, which matches cts_line() before any report.
    std::atomic<bool> last_cts {true};

    std::mutex unclaimed_mutex;
    QByteArray unclaimed;

    void notify()
    {
        const uint64_t one = 1;
        // eventfd adds to its counter and becomes readable. A failed non-blocking write can only
        // mean the counter is already non-zero, so the thread is due to wake anyway.
        [[maybe_unused]] ssize_t n = ::write(notify_fd, &one, sizeof one);
    }
    bool cts_line() const
    {
        const int m = modem_state;
        // Until the server reports, CTS is taken as asserted.
        return m < 0 || (m & telnet::kModemCts) != 0;
    }
    bool begin_dispatch()
    {
        std::lock_guard<std::mutex> lock(m);
        if (stopping)
            return false;
        dispatching = true;
        return true;
    }
    void end_dispatch()
    {
        std::lock_guard<std::mutex> lock(m);
        dispatching = false;
    }
    // fill_wire sends these only once the server has accepted the option; a raw session discards
    // them.
    void queue_command(const QByteArray& command)
    {
        {
            std::lock_guard<std::mutex> lock(out_mutex);
            commands += command;
        }
        notify();
    }

    void end(bool device_lost);
    void run(bool raise_priority);
    bool finish_connect(QString* reason);
    int fill_wire(Clock::time_point now, bool* timed, Clock::time_point* wake);
    bool flush_wire(QString* reason);
    void handle_data(QByteArray bytes);
    void handle_item(const TelnetComControl::Item& item);
};

// device_lost is true when the event thread lost the connection, and false from close(). Only
// close() sets stopping, so an error handler may still run after a loss.
void NetworkSerialPort::Session::end(bool device_lost)
{
    {
        std::lock_guard<std::mutex> lock(m);
        if (!device_lost)
            stopping = true;
        // A later call still sets stopping above, for example close() after a loss.
        if (ended_once)
            return;
        ended_once = true;
        ended = true;
    }
    const uint64_t one = 1;
    // stop_fd is never drained, so every later poll on it returns at once.
    [[maybe_unused]] ssize_t n = ::write(stop_fd, &one, sizeof one);
    // Taking out_mutex before notifying means that a writer that checked ended under that lock is
    // already waiting and cannot miss the wake.
    std::lock_guard<std::mutex> lock(out_mutex);
    out_cv.notify_all();
}

// Completes the connection on the event thread: waits for one in progress,
// or resolves the host name and tries its addresses in turn.
bool NetworkSerialPort::Session::finish_connect(QString* reason)
{
    // Returns 1 when connected, 0 when stop_fd fired because the session ended, and -1 on timeout
    // or failure with reason set.
    auto wait_writable = [&](int socket_fd) -> int {
        const auto deadline = Clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
        for (;;) {
            // ceil, so 0.4 ms left polls for 1 ms rather than for 0 in a tight loop.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                *reason = QStringLiteral("no answer (timed out)");
                return -1;
            }
            pollfd fds[2] = {{socket_fd, POLLOUT, 0}, {stop_fd, POLLIN, 0}};
            const int r = ::poll(fds, 2, int(left));
            if (r < 0 && errno == EINTR)
                continue;
            // The stop is checked before the socket, so an ended session returns 0 even when the
            // connect also finished.
            if (fds[1].revents)
                return 0;  // closed meanwhile
            if (r > 0)
                return connect_state(socket_fd, reason);
        }
    };
    // A numeric address whose connect open() left in progress.
    if (fd >= 0 && !fd_connected) {
        const int r = wait_writable(fd);
        if (r <= 0)
            return false;
        fd_connected = true;
    }
    // No socket from open(): a host name, resolved here so that open() never waits on DNS.
    if (fd < 0) {
        addrinfo hints {};
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_family = AF_UNSPEC;
        addrinfo* list = nullptr;
        const QByteArray host = address.host.toUtf8();
        const QByteArray port = QByteArray::number(address.port);
        const int gai = getaddrinfo(host.constData(), port.constData(), &hints, &list);
        if (gai != 0) {
            *reason = QString::fromLocal8Bit(gai_strerror(gai));
            return false;
        }
        // Each failed address overwrites reason, so when all fail the last one's reason is
        // reported. The loop stops once the session has ended.
        for (addrinfo* ai = list; ai && fd < 0 && !ended; ai = ai->ai_next) {
            bool done = false;
            const int candidate = start_connect(ai->ai_addr, ai->ai_addrlen, &done, reason);
            if (candidate < 0)
                continue;
            // A candidate whose wait returns 0 (stop) or -1 (failure) is closed, and the next
            // address is tried.
            if (done || wait_writable(candidate) > 0)
                fd = candidate;
            else
                ::close(candidate);
        }
        freeaddrinfo(list);
        if (fd < 0)
            return false;
        fd_connected = true;
    }
    if (telnet)
        wire = codec.start();
    // Starts the wait for the binary answer in fill_wire.
    connected_at = Clock::now();
    connected = true;
    return true;
}

// Hands pending bytes to the wire as far as the pacer lets them go; how
// many. Sets *timed and *wake when the pacer wants to be asked again at a time.
int NetworkSerialPort::Session::fill_wire(Clock::time_point now, bool* timed, Clock::time_point* wake)
{
    std::lock_guard<std::mutex> lock(out_mutex);
    // Commands go out first, and even while data is held or suspended, because they steer the line
    // rather than carry data.
    if (telnet && com_port_accepted && !commands.isEmpty()) {
        wire += commands;
        commands.clear();
    } else if (!telnet) {
        commands.clear();  // a raw server takes no commands
    }
    *timed = false;
    if (held || suspended || pending.isEmpty())
        return 0;
    // Data waits until the server has answered the offer of binary
    // transmission, so that no CR goes out in the form meant for text
    // (CR NUL) to a server that then takes bytes as they are. A server that
    // never answers gets the data after a short wait.
    if (telnet && !codec.binary_answered() && now < connected_at + kBinaryAnswerWait) {
        *timed = true;
        *wake = connected_at + kBinaryAnswerWait;
        return 0;
    }
    int n = 0;
    if (pacing) {
        n = std::min<int>(int(pending.size()), pacer.room(now));
    } else if (wire.size() < kMaxUnpacedWire) {
        n = std::min<int>(int(pending.size()), kMaxUnpacedWire);
    }
    if (n > 0) {
        // encode_data applies Telnet escaping, so the wire may take more bytes than n.
        wire += telnet ? codec.encode_data(pending.constData(), n) : pending.left(n);
        pending.remove(0, n);
        if (pacing)
            pacer.handed_over(n, now);
        // Wakes writers in write() that wait for room in pending.
        out_cv.notify_all();
    }
    // Bytes are left: asks to be woken when kBatchChars more have room, rather than polling for
    // every byte.
    if (pacing && !pending.isEmpty()) {
        *timed = true;
        *wake = pacer.next_batch(now);
    }
    return n;
}

// Sends what the socket takes now; false when the connection failed.
bool NetworkSerialPort::Session::flush_wire(QString* reason)
{
    while (!wire.isEmpty()) {
        // MSG_DONTWAIT keeps the event thread from blocking. MSG_NOSIGNAL turns a closed peer into
        // an EPIPE error instead of SIGPIPE.
        const ssize_t n = ::send(fd, wire.constData(), size_t(wire.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            wire.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // The socket buffer is full: the rest stays in wire, and run() then polls for POLLOUT.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        *reason = errno_text(errno);
        return false;
    }
    wire_size = int(wire.size());
    return true;
}

// Received data: XON/XOFF taken out when it is this port's to handle, the
// rest to the received handler (or kept for read_all).
void NetworkSerialPort::Session::handle_data(QByteArray bytes)
{
    bool software_xon = false;
    {
        std::lock_guard<std::mutex> lock(out_mutex);
        // DC1/DC3 are taken out only while XON/XOFF output flow is on; otherwise they are passed
        // on as data.
        software_xon = line.xon_xoff == XonXoffMode::Output || line.xon_xoff == XonXoffMode::Both;
    }
    if (software_xon && (bytes.contains(kDc1) || bytes.contains(kDc3))) {
        QByteArray kept;
        kept.reserve(bytes.size());
        bool release = false;
        {
            std::lock_guard<std::mutex> lock(out_mutex);
            for (char c : bytes) {
                // Bytes are applied in order: "A\x13B\x11" sets held, clears it and reports a
                // release, and keeps "AB".
                if (c == kDc3)
                    held = true;
                else if (c == kDc1)
                    held = false, release = true;
                else
                    kept.append(c);
            }
        }
        if (release)
            notify();
        bytes = kept;
        if (bytes.isEmpty())
            return;
    }
    // With no handler, bytes are kept for read_all up to kMaxUnclaimed.
    if (!events.received) {
        std::lock_guard<std::mutex> lock(unclaimed_mutex);
        const qsizetype room = std::max<qsizetype>(0, kMaxUnclaimed - unclaimed.size());
        unclaimed.append(bytes.constData(), std::min(room, bytes.size()));
        return;
    }
    // Once close() has begun, received data is dropped instead of dispatched.
    if (!begin_dispatch())
        return;
    events.received(bytes);
    end_dispatch();
}

void NetworkSerialPort::Session::handle_item(const TelnetComControl::Item& item)
{
    using Item = TelnetComControl::Item;
    switch (item.kind) {
    case Item::Data: handle_data(item.bytes); return;
    case Item::Break:
        if (events.break_received && begin_dispatch()) {
            events.break_received();
            end_dispatch();
        }
        return;
    case Item::LineError:
        if (events.error && begin_dispatch()) {
            events.error(QStringLiteral("Framing or parity error"), false);
            end_dispatch();
        }
        return;
    case Item::ModemState: {
        modem_state = item.value;
        const bool now = cts_line();
        // cts_changed is reported only while watching, and only for a change of level from
        // last_cts.
        if (watch_cts && now != last_cts) {
            last_cts = now;
            if (events.cts_changed && begin_dispatch()) {
                events.cts_changed(now);
                end_dispatch();
            }
        }
        return;
    }
    case Item::Suspend:
    case Item::Resume: {
        std::lock_guard<std::mutex> lock(out_mutex);
        // The server's own flow control; fill_wire holds data while suspended.
        suspended = item.kind == Item::Suspend;
        return;
    }
    case Item::ComPortAccepted: {
        // The whole line set-up first, then what was asked meanwhile.
        using namespace telnet;
        std::lock_guard<std::mutex> lock(out_mutex);
        // With no `before`, every line setting is sent. The masks then ask for notice of break,
        // framing, parity and overrun errors and of every modem state bit.
        QByteArray setup = settings_commands(line, nullptr);
        setup += TelnetComControl::command(SetLineStateMask, uint8_t(kLineBreak | kLineFraming | kLineParity | kLineOverrun));
        setup += TelnetComControl::command(SetModemStateMask, uint8_t(0xFF));
        commands = setup + commands;
        com_port_accepted = true;
        return;
    }
    case Item::ComPortRefused: {
        std::lock_guard<std::mutex> lock(out_mutex);
        com_port_accepted = false;
        // Queued commands are dropped, since the server will not take them.
        commands.clear();
        return;
    }
    }
}

void NetworkSerialPort::Session::run(bool raise_priority)
{
    event_thread_id = std::this_thread::get_id();
    // Raised before connecting, so the whole session runs at the chosen priority.
    if (raise_priority)
        raise_own_priority();
    QString reason;
    bool lost = false;
    if (!finish_connect(&reason)) {
        // A failure after close() ended the session is not a loss and is not reported.
        lost = !ended;
    } else {
        char chunk[kReadChunk];
        QList<TelnetComControl::Item> items;
        QByteArray answers;
        while (!ended) {
            const auto now = Clock::now();
            bool timed = false;
            Clock::time_point wake;
            // Unpaced, the socket may take more than one fill: go on until
            // it is full or nothing waits.
            bool failed = !flush_wire(&reason);
            // Fill and flush repeat while bytes move and the socket takes them all; one pass can
            // be too little when unpaced.
            while (!failed) {
                const int moved = fill_wire(now, &timed, &wake);
                if (!flush_wire(&reason)) {
                    failed = true;
                    break;
                }
                if (moved == 0 || !wire.isEmpty())
                    break;
            }
            if (failed) {
                lost = true;
                break;
            }
            timespec timeout {};
            timespec* tp = nullptr;
            if (timed) {
                // The wake time becomes a relative timeout, and a time already past gives 0, so
                // ppoll returns at once.
                const auto ns = std::max<long long>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(wake - Clock::now()).count());
                timeout.tv_sec = time_t(ns / 1000000000LL);
                timeout.tv_nsec = long(ns % 1000000000LL);
                tp = &timeout;
            }
            // POLLOUT is asked only while wire holds bytes; otherwise the almost always writable
            // socket would wake ppoll at once every time.
            pollfd fds[3] = {{fd, short(POLLIN | (wire.isEmpty() ? 0 : POLLOUT)), 0},
                             {stop_fd, POLLIN, 0},
                             {notify_fd, POLLIN, 0}};
            const int r = ::ppoll(fds, 3, tp, nullptr);
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                reason = errno_text(errno);
                lost = true;
                break;
            }
            // end() made stop_fd readable: close() or a loss.
            if (fds[1].revents)
                break;
            if (fds[2].revents & POLLIN) {
                uint64_t count;
                // Reading the counter resets it, so the next ppoll blocks again.
                [[maybe_unused]] ssize_t n = ::read(notify_fd, &count, sizeof count);
            }
            // Woken by the timer, a notify or writability only: back to the top to fill and flush.
            if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n == 0) {
                reason = QStringLiteral("the device server closed the connection");
                lost = true;
                break;
            }
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                    continue;
                reason = errno_text(errno);
                lost = true;
                break;
            }
            if (!telnet) {
                handle_data(QByteArray(chunk, int(n)));
                continue;
            }
            items.clear();
            answers.clear();
            // feed splits data from Telnet negotiation and COM port items. Its answers join wire
            // and go out at the next flush.
            codec.feed(chunk, n, items, answers);
            wire += answers;
            for (const auto& item : items) {
                // A handler may have closed the port; the remaining items are then dropped.
                if (ended)
                    break;
                handle_item(item);
            }
        }
    }
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    // A stop from close(), or a failed connect after one, is not reported.
    if (!lost)
        return;
    {
        std::lock_guard<std::mutex> lock(m);
        // last_error returns this once the session has ended.
        lost_reason = address.host_port() + QStringLiteral(": ") + reason;
    }
    end(true);
    if (events.error && begin_dispatch()) {
        events.error(address.host_port() + QStringLiteral(": ") + reason, true);
        end_dispatch();
    }
}

// ---------------------------------------------------------------------------

NetworkSerialPort::NetworkSerialPort() = default;

// Closes, so the event thread is told to stop before the port goes away.
NetworkSerialPort::~NetworkSerialPort() { close(); }

std::shared_ptr<NetworkSerialPort::Session> NetworkSerialPort::session() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return session_;
}

void NetworkSerialPort::set_error(const QString& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    last_error_ = text;
}

SerialSettings NetworkSerialPort::settings() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return settings_;
}

void NetworkSerialPort::set_events(SerialPortEvents events)
{
    std::lock_guard<std::mutex> lock(mutex_);
    events_ = std::move(events);
}

void NetworkSerialPort::set_high_priority(bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    high_priority_ = on;
}

void NetworkSerialPort::set_pacing(bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    pacing_ = on;
}

QString NetworkSerialPort::last_error() const
{
    std::shared_ptr<Session> s;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Before the session ends, the error set here (such as an open failure or a write
        // timeout); after it ends, the reason the connection was lost.
        if (!session_ || !session_->ended)
            return last_error_;
        s = session_;
    }
    std::lock_guard<std::mutex> lock(s->m);
    return s->lost_reason;
}

SerialDeviceInfo NetworkSerialPort::device_info() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return device_info_;
}

bool NetworkSerialPort::connected() const
{
    const auto s = session();
    return s && !s->ended && s->connected;
}

void NetworkSerialPort::set_settings(const SerialSettings& settings)
{
    std::shared_ptr<Session> s;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        settings_ = settings;
        s = session_;
    }
    // With no live session the settings are only stored; the next open() uses them.
    if (!s || s->ended)
        return;
    {
        std::lock_guard<std::mutex> lock(s->out_mutex);
        const SerialSettings before = s->line;
        s->line = settings;
        // Only the character time changes; what the pacer counts as behind stays.
        s->pacer.set_line(settings);
        // A raw session applies the settings only locally: to pacing and XON/XOFF handling.
        if (s->telnet)
            s->commands += settings_commands(settings, &before);
        // XON/XOFF off: nothing holds the output on its behalf any more.
        const bool was_xon = before.xon_xoff == XonXoffMode::Output || before.xon_xoff == XonXoffMode::Both;
        const bool is_xon = settings.xon_xoff == XonXoffMode::Output || settings.xon_xoff == XonXoffMode::Both;
        if (was_xon && !is_xon)
            s->held = false;
    }
    s->notify();
}

bool NetworkSerialPort::open()
{
    // Any earlier session is ended first, so each open starts a fresh Session and thread.
    close();
    SerialSettings settings;
    SerialPortEvents events;
    bool high_priority = false;
    bool pacing = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        settings = settings_;
        events = events_;
        high_priority = high_priority_;
        pacing = pacing_;
        last_error_.clear();
    }
    DeviceServerAddress address;
    QString reason;
    if (!parse_device_server_address(settings.device_name, &address, &reason)) {
        set_error(settings.device_name + QStringLiteral(": ") + reason);
        return false;
    }

    auto session = std::make_shared<Session>();
    session->address = address;
    session->telnet = address.kind == DeviceServerAddress::Kind::Rfc2217;
    session->events = std::move(events);
    session->line = settings;
    session->pacing = pacing;
    session->pacer.set_line(settings);
    session->stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    session->notify_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // On failure, the Session's destructor closes any eventfd that was made.
    if (session->stop_fd < 0 || session->notify_fd < 0) {
        set_error(errno_text(errno));
        return false;
    }

    // A numeric address is tried at once: a server that is down refuses
    // within microseconds, and the port stays closed (and is tried again
    // later) rather than opening only to be lost. A connection still in
    // progress, and a host name to look up, are finished on the event
    // thread: nothing here waits for the network.
    sockaddr_storage addr {};
    socklen_t len = 0;
    if (numeric_address(address, &addr, &len)) {
        bool done = false;
        session->fd = start_connect(reinterpret_cast<sockaddr*>(&addr), len, &done, &reason);
        if (session->fd >= 0 && !done) {
            const int state = connect_state(session->fd, &reason);
            // A connect that finishes or fails between the two calls is caught here; otherwise the
            // event thread waits for it.
            done = state == 1;
            if (state < 0) {
                ::close(session->fd);
                session->fd = -1;
            }
        }
        if (session->fd < 0) {
            set_error(settings.device_name + QStringLiteral(": ") + reason);
            return false;
        }
        // When false, finish_connect waits for this socket instead of resolving the name.
        session->fd_connected = done;
    }

    SerialDeviceInfo info;
    info.path = settings.device_name;
    info.description = session->telnet ? QStringLiteral("RFC 2217 device server ") + address.host_port()
                                       : QStringLiteral("TCP device server ") + address.host_port();
    bool watch = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Published before the thread starts, so calls on other threads already see an open port.
        session_ = session;
        device_info_ = info;
        watch = watch_cts_;
    }
    session->watch_cts = watch;
    {
        // Started under m, so close() reads event_thread only once it has been assigned.
        std::lock_guard<std::mutex> lock(session->m);
        // The lambda's copy of the shared_ptr keeps the Session alive even after a detach.
        session->event_thread = std::thread([session, high_priority] { session->run(high_priority); });
    }
    return true;
}

void NetworkSerialPort::close()
{
    std::shared_ptr<Session> s;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The port counts as closed for other callers from here on.
        s = std::move(session_);
        session_.reset();
    }
    // Lets wait_output_at_most see that there is no session and return false.
    wake_waiters();
    if (!s)
        return;
    s->end(false);
    bool busy = false;
    std::thread events;
    {
        std::lock_guard<std::mutex> lock(s->m);
        busy = s->dispatching;
        events = std::move(s->event_thread);
    }
    if (events.joinable()) {
        // A thread that is running a handler, or that is the caller itself, is detached instead of
        // joined. It still holds the Session and leaves its loop because stop_fd is readable.
        if (busy || events.get_id() == std::this_thread::get_id())
            events.detach();
        else
            events.join();
    }
}

bool NetworkSerialPort::is_open() const
{
    const auto s = session();
    return s && !s->ended;
}

bool NetworkSerialPort::set_dtr(bool on)
{
    const auto s = session();
    // A raw TCP session has no way to set modem lines.
    if (!s || s->ended || !s->telnet)
        return false;
    s->queue_command(control_command(on ? telnet::DtrOn : telnet::DtrOff));
    return true;
}

bool NetworkSerialPort::set_rts(bool on)
{
    const auto s = session();
    if (!s || s->ended || !s->telnet)
        return false;
    s->queue_command(control_command(on ? telnet::RtsOn : telnet::RtsOff));
    return true;
}

bool NetworkSerialPort::cts() const
{
    const auto s = session();
    return s && !s->ended && s->cts_line();
}

void NetworkSerialPort::watch_cts(bool on)
{
    std::shared_ptr<Session> s;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        watch_cts_ = on;
        s = session_;
    }
    if (!s)
        return;
    // Resets the reference level, so only changes from now on are reported.
    s->last_cts = s->cts_line();
    s->watch_cts = on;
}

bool NetworkSerialPort::act_as_xon_received()
{
    const auto s = session();
    if (!s || s->ended)
        return false;
    {
        std::lock_guard<std::mutex> lock(s->out_mutex);
        s->held = false;
    }
    s->notify();
    return true;
}

bool NetworkSerialPort::act_as_xoff_received()
{
    const auto s = session();
    if (!s || s->ended)
        return false;
    std::lock_guard<std::mutex> lock(s->out_mutex);
    // No notify is needed: the next fill sees held and stops data.
    s->held = true;
    return true;
}

bool NetworkSerialPort::purge_input()
{
    const auto s = session();
    if (!s || s->ended)
        return false;
    {
        std::lock_guard<std::mutex> lock(s->unclaimed_mutex);
        s->unclaimed.clear();
    }
    if (s->telnet)
        s->queue_command(TelnetComControl::command(telnet::PurgeData, telnet::PurgeReceive));
    return true;
}

bool NetworkSerialPort::purge_output()
{
    const auto s = session();
    if (!s || s->ended)
        return false;
    {
        std::lock_guard<std::mutex> lock(s->out_mutex);
        const auto now = Clock::now();
        // Nothing on its way: nothing to discard, and no purge at the server
        // that could cut the end of what the line is still sending.
        if (s->pending.isEmpty() && s->pacer.behind(now) == 0)
            return true;
        s->pending.clear();
        // The modelled backlog is gone too, so output_queue and room count from an empty line.
        s->pacer.clear(now);
        if (s->telnet)
            s->commands += TelnetComControl::command(telnet::PurgeData, telnet::PurgeTransmit);
        s->out_cv.notify_all();
    }
    s->notify();
    return true;
}

QByteArray NetworkSerialPort::read_all()
{
    const auto s = session();
    if (!s)
        return QByteArray();
    std::lock_guard<std::mutex> lock(s->unclaimed_mutex);
    QByteArray bytes;
    // Swapping hands over the bytes and leaves unclaimed empty in one step.
    bytes.swap(s->unclaimed);
    return bytes;
}

bool NetworkSerialPort::write(const QByteArray& bytes)
{
    const auto s = session();
    if (!s || s->ended)
        return false;
    if (bytes.isEmpty())
        return true;
    const SerialSettings cfg = settings();
    // For example, a constant of 100 and a multiplier of 2 for 50 bytes give 200 ms. A total of 0
    // or less waits without limit, because the check below requires total_ms > 0.
    const long long total_ms =
        cfg.write_timeout_constant + static_cast<long long>(cfg.write_timeout_multiplier) * bytes.size();
    const auto deadline = Clock::now() + std::chrono::milliseconds(total_ms);
    qsizetype done = 0;
    std::unique_lock<std::mutex> lock(s->out_mutex);
    while (done < bytes.size()) {
        if (s->ended)
            return false;
        // The event thread is the one that makes room: a handler's write
        // (an XOFF, an answer) goes in whole instead of waiting for itself.
        const bool own_thread = std::this_thread::get_id() == s->event_thread_id;
        const qsizetype room = own_thread ? bytes.size() - done : kMaxPending - s->pending.size();
        if (room <= 0) {
            if (total_ms > 0 && Clock::now() >= deadline) {
                lock.unlock();
                set_error(QStringLiteral("Write timed out"));
                return false;
            }
            // A timed wait, so the deadline is checked again even when no notify comes.
            s->out_cv.wait_for(lock, std::chrono::milliseconds(20));
            continue;
        }
        const qsizetype n = std::min(room, bytes.size() - done);
        s->pending.append(bytes.constData() + done, n);
        done += n;
        // Each chunk wakes the event thread, so bytes start moving while the rest of a large write
        // waits for room.
        s->notify();
    }
    return true;
}

int NetworkSerialPort::output_queue() const
{
    const auto s = session();
    if (!s || s->ended)
        return 0;
    std::lock_guard<std::mutex> lock(s->out_mutex);
    // Paced, the bytes the model says the line has not sent; unpaced, wire's size at the last
    // flush. For example, 100 pending plus 16 behind gives 116.
    const int beyond = s->pacing ? s->pacer.behind(Clock::now()) : s->wire_size.load();
    return int(s->pending.size()) + beyond;
}

bool NetworkSerialPort::wait_output_at_most(int max_queued, const std::function<bool()>& stop)
{
    for (;;) {
        unsigned generation;
        {
            std::lock_guard<std::mutex> lock(wait_mutex_);
            // Read before the checks: a wake_waiters after this point changes the generation and
            // ends the wait at once.
            generation = wake_generation_;
        }
        if (stop && stop())
            return false;
        const auto s = session();
        if (!s || s->ended)
            return false;
        const int queued = output_queue();
        if (queued <= max_queued)
            return true;
        std::chrono::nanoseconds char_time;
        {
            std::lock_guard<std::mutex> lock(s->out_mutex);
            char_time = s->pacer.char_time();
        }
        // Sleeps about as long as the excess needs to drain, kept between 1 and 20 ms. At 9600
        // 8N1, 30 bytes over is 31 ms, so the sleep is 20 ms, and 1 byte over is 1041 µs.
        const auto need = std::chrono::duration_cast<std::chrono::microseconds>(char_time * (queued - max_queued));
        const auto pause = std::chrono::microseconds(std::clamp<long long>(need.count(), 1000, 20000));
        std::unique_lock<std::mutex> lock(wait_mutex_);
        wait_cv_.wait_for(lock, pause, [&] { return wake_generation_ != generation; });
    }
}

void NetworkSerialPort::wake_waiters()
{
    {
        std::lock_guard<std::mutex> lock(wait_mutex_);
        // Waiters compare against the generation they read, so a wake is not lost even if it comes
        // before they wait.
        ++wake_generation_;
    }
    wait_cv_.notify_all();
}

}  // namespace tolvane
