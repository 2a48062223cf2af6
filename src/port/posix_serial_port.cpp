#include "port/posix_serial_port.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <deque>
#include <shared_mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include "port/parmrk_decoder.h"
#include "port/serial_device_info.h"
#include "port/termios2_baud.h"
#include "port/termios_settings.h"

namespace tolvane {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCtsPollMs = 10;           // CTS check interval where the driver cannot wait for it
constexpr int kReadChunk = 4096;
constexpr int kMaxBatch = 1 << 20;       // one received event carries at most this much
constexpr int kMaxUnclaimed = 64 * 1024; // bytes kept for read_all() without a received handler

QString errno_text(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

bool no_modem_lines(int err) { return err == ENOTTY || err == EINVAL; }

// The signal that interrupts a CTS waiter blocked in TIOCMIWAIT. Its handler
// does nothing; it exists so that the ioctl returns with EINTR.
int wake_signal() { return SIGRTMIN + 5; }

void install_wake_signal_handler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa {};
        sa.sa_handler = [](int) {};
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;  // no SA_RESTART: the blocked ioctl must return
        sigaction(wake_signal(), &sa, nullptr);
    });
}

// Process priority: raised while at least one port asking for it is open,
// restored when the last one closes. Linux keeps a nice value per thread,
// so every thread of the process is raised; threads started later inherit
// it from their creator.
class ProcessPriority {
public:
    static void acquire()
    {
        std::lock_guard<std::mutex> lock(mutex());
        if (count()++ > 0)
            return;
        changed().clear();
        const QStringList tasks = QDir(QStringLiteral("/proc/self/task"))
                                      .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& t : tasks) {
            const id_t tid = t.toUInt();
            errno = 0;
            const int old = getpriority(PRIO_PROCESS, tid);
            if (errno != 0 || old <= kRaisedNice)
                continue;
            if (setpriority(PRIO_PROCESS, tid, kRaisedNice) == 0)
                changed().push_back({tid, old});
        }
    }
    static void release()
    {
        std::lock_guard<std::mutex> lock(mutex());
        if (count() == 0 || --count() > 0)
            return;
        for (const auto& [tid, old] : changed())
            setpriority(PRIO_PROCESS, tid, old);
        changed().clear();
    }

private:
    static constexpr int kRaisedNice = -10;
    static std::mutex& mutex() { static std::mutex m; return m; }
    static int& count() { static int c = 0; return c; }
    static std::vector<std::pair<id_t, int>>& changed() { static std::vector<std::pair<id_t, int>> v; return v; }
};

// The event thread at the highest priority the system permits: real-time
// FIFO when allowed, else the lowest nice value allowed, else unchanged.
void raise_thread_priority(pthread_t thread, bool self)
{
    sched_param sp {};
    sp.sched_priority = sched_get_priority_min(SCHED_FIFO);
    if (pthread_setschedparam(thread, SCHED_FIFO, &sp) == 0)
        return;
    if (self)
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -15);
}

}  // namespace

// ---------------------------------------------------------------------------

struct PosixSerialPort::Session {
    enum CtsMode { CtsUnknown, CtsWait, CtsPoll, CtsNone };

    ~Session()
    {
        if (fd >= 0)
            ::close(fd);
        if (stop_fd >= 0)
            ::close(stop_fd);
        if (notify_fd >= 0)
            ::close(notify_fd);
    }

    int fd = -1;
    int stop_fd = -1;    // readable once the session ends; never drained
    int notify_fd = -1;  // the CTS waiter and watch changes wake the event thread
    std::shared_mutex fd_lock;  // shared while the descriptor is used, exclusive to close it
    std::mutex write_mutex;     // writes of the worker and the event thread, one at a time

    SerialPortEvents events;
    bool high_priority = false;  // the process priority was raised for this session
    std::thread event_thread;

    std::mutex m;
    bool stopping = false;     // close() was asked
    bool dispatching = false;  // an event handler is running
    bool ended_once = false;
    std::atomic<bool> ended{false};  // stopping or lost: no more I/O
    std::atomic<bool> lost{false};

    std::mutex unclaimed_mutex;
    QByteArray unclaimed;  // received bytes kept for read_all() without a handler
    ParmrkDecoder decoder;  // event thread only

    std::atomic<bool> watch_cts{false};
    std::atomic<int> cts_mode{CtsUnknown};
    std::atomic<bool> last_cts{true};
    std::mutex cts_mutex;  // the waiter thread
    std::thread cts_thread;
    std::atomic<bool> cts_thread_stop{false};
    std::atomic<bool> cts_thread_done{false};
    std::mutex cts_queue_mutex;
    std::deque<bool> cts_queue;

    void notify()
    {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(notify_fd, &one, sizeof one);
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

    // CTS as the modem status reports it; a device without modem lines reads high.
    bool read_cts_line()
    {
        std::shared_lock<std::shared_mutex> lock(fd_lock);
        if (fd < 0)
            return false;
        int status = 0;
        if (ioctl(fd, TIOCMGET, &status) != 0)
            return no_modem_lines(errno);
        return (status & TIOCM_CTS) != 0;
    }

    void start_cts_waiter();
    void stop_cts_waiter();
    void end(bool device_lost);
    void run_events(bool raise_priority);
    void cts_waiter(int own_fd);
};

void PosixSerialPort::Session::start_cts_waiter()
{
    std::lock_guard<std::mutex> lock(cts_mutex);
    if (cts_thread.joinable() || ended)
        return;
    int own_fd = -1;
    {
        std::shared_lock<std::shared_mutex> fl(fd_lock);
        if (fd < 0)
            return;
        own_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    }
    if (own_fd < 0) {
        cts_mode = CtsPoll;
        return;
    }
    install_wake_signal_handler();
    cts_thread_stop = false;
    cts_thread_done = false;
    cts_thread = std::thread([this, own_fd] { cts_waiter(own_fd); });
}

void PosixSerialPort::Session::stop_cts_waiter()
{
    std::lock_guard<std::mutex> lock(cts_mutex);
    if (!cts_thread.joinable())
        return;
    cts_thread_stop = true;
    // The signal may arrive just before the waiter enters the ioctl; repeat
    // it until the waiter has gone.
    while (!cts_thread_done) {
        pthread_kill(cts_thread.native_handle(), wake_signal());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    cts_thread.join();
}

// Runs on its own thread with its own duplicate of the descriptor, so that
// closing the session's descriptor never races with the blocked ioctl.
void PosixSerialPort::Session::cts_waiter(int own_fd)
{
    while (!cts_thread_stop) {
        if (ioctl(own_fd, TIOCMIWAIT, TIOCM_CTS) == 0) {
            int status = 0;
            if (ioctl(own_fd, TIOCMGET, &status) == 0) {
                std::lock_guard<std::mutex> lock(cts_queue_mutex);
                cts_queue.push_back((status & TIOCM_CTS) != 0);
            }
            notify();
            continue;
        }
        if (errno == EINTR)
            continue;
        if (no_modem_lines(errno)) {
            // The driver cannot wait for modem changes: the event thread
            // checks CTS at its poll interval instead.
            int status = 0;
            cts_mode = ioctl(own_fd, TIOCMGET, &status) == 0 ? CtsPoll : CtsNone;
            notify();
        }
        break;  // other errors: the device went away; the event thread sees it
    }
    ::close(own_fd);
    cts_thread_done = true;
}

// Ends the session: no more I/O, writers and waiters wake, the descriptor closes.
void PosixSerialPort::Session::end(bool device_lost)
{
    {
        std::lock_guard<std::mutex> lock(m);
        if (device_lost)
            lost = true;
        else
            stopping = true;
        if (ended_once)
            return;
        ended_once = true;
        ended = true;
    }
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(stop_fd, &one, sizeof one);
    stop_cts_waiter();
    std::unique_lock<std::shared_mutex> lock(fd_lock);
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

void PosixSerialPort::Session::run_events(bool raise_priority)
{
    if (raise_priority)
        raise_thread_priority(pthread_self(), true);

    std::vector<ParmrkDecoder::Item> items;
    QByteArray batch;
    char chunk[kReadChunk];
    Clock::time_point next_cts_check = Clock::now();

    while (!ended) {
        bool device_lost = false;
        QString lost_reason;
        bool check_cts = false;
        batch.clear();
        {
            std::shared_lock<std::shared_mutex> lock(fd_lock);
            if (fd < 0)
                break;
            const bool polling_cts = watch_cts && cts_mode == CtsPoll;
            int timeout = -1;
            if (polling_cts) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(next_cts_check - Clock::now());
                timeout = int(std::clamp<long long>(left.count(), 0, kCtsPollMs));
            }
            pollfd fds[3] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}, {notify_fd, POLLIN, 0}};
            const int r = ::poll(fds, 3, timeout);
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                device_lost = true;
                lost_reason = errno_text(errno);
            }
            if (fds[1].revents)
                break;
            if (fds[2].revents & POLLIN) {
                uint64_t count;
                [[maybe_unused]] ssize_t n = ::read(notify_fd, &count, sizeof count);
            }
            if (polling_cts && Clock::now() >= next_cts_check) {
                check_cts = true;
                next_cts_check = Clock::now() + std::chrono::milliseconds(kCtsPollMs);
            }
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
                // Everything waiting, in one batch.
                for (;;) {
                    const ssize_t n = ::read(fd, chunk, sizeof chunk);
                    if (n > 0) {
                        batch.append(chunk, int(n));
                        if (batch.size() >= kMaxBatch)
                            break;
                        continue;
                    }
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
                            device_lost = true;
                            lost_reason = QStringLiteral("Device hung up");
                        }
                        break;
                    }
                    device_lost = true;  // end of file or an I/O error: the device is gone
                    lost_reason = n == 0 ? QStringLiteral("Device hung up") : errno_text(errno);
                    break;
                }
            }
        }

        // Raise the events, one at a time, in the order the bytes came.
        items.clear();
        decoder.feed(batch.constData(), int(batch.size()), items);
        for (const auto& item : items) {
            if (item.kind == ParmrkDecoder::Item::Data && !events.received) {
                std::lock_guard<std::mutex> lock(unclaimed_mutex);
                // A copy of its own: the bytes go to another thread.
                const qsizetype room = std::max<qsizetype>(0, kMaxUnclaimed - unclaimed.size());
                unclaimed.append(item.bytes.constData(), std::min(room, item.bytes.size()));
                continue;
            }
            if (!begin_dispatch())
                return;
            switch (item.kind) {
            case ParmrkDecoder::Item::Data: events.received(item.bytes); break;
            case ParmrkDecoder::Item::Break:
                if (events.break_received)
                    events.break_received();
                break;
            case ParmrkDecoder::Item::LineError:
                if (events.error)
                    events.error(QStringLiteral("Framing or parity error"), false);
                break;
            }
            end_dispatch();
        }

        std::vector<bool> cts_changes;
        {
            std::lock_guard<std::mutex> lock(cts_queue_mutex);
            cts_changes.assign(cts_queue.begin(), cts_queue.end());
            cts_queue.clear();
        }
        if (check_cts && !device_lost)
            cts_changes.push_back(read_cts_line());
        for (bool state : cts_changes) {
            if (!watch_cts || state == last_cts)
                continue;
            last_cts = state;
            if (!events.cts_changed)
                continue;
            if (!begin_dispatch())
                return;
            events.cts_changed(state);
            end_dispatch();
        }

        if (device_lost) {
            end(true);
            if (events.error && begin_dispatch()) {
                events.error(lost_reason, true);
                end_dispatch();
            }
            return;
        }
    }
}

// ---------------------------------------------------------------------------

PosixSerialPort::PosixSerialPort() = default;

PosixSerialPort::~PosixSerialPort() { close(); }

std::shared_ptr<PosixSerialPort::Session> PosixSerialPort::session() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return session_;
}

void PosixSerialPort::set_error(const QString& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    last_error_ = text;
}

SerialSettings PosixSerialPort::settings() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return settings_;
}

void PosixSerialPort::set_events(SerialPortEvents events)
{
    std::lock_guard<std::mutex> lock(mutex_);
    events_ = std::move(events);
}

void PosixSerialPort::set_high_priority(bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    high_priority_ = on;
}

void PosixSerialPort::set_sysfs_root(const QString& root)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sysfs_root_ = root;
}

QString PosixSerialPort::last_error() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return last_error_;
}

SerialDeviceInfo PosixSerialPort::device_info() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return device_info_;
}

namespace {

// Raw mode and the framing of `s` on the open terminal `fd`. Returns an
// empty text on success, else what went wrong.
QString apply_line_settings(int fd, const SerialSettings& s)
{
    termios t {};
    if (tcgetattr(fd, &t) != 0)
        return errno_text(errno);
    const bool standard = fill_termios(t, s);
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        // Say which framing was refused: some devices (a pseudo-terminal
        // among them) take no parity or no 7-bit characters.
        return QStringLiteral("Line settings %1%2%3 not accepted: %4")
            .arg(s.data_bits)
            .arg(QChar(char(s.parity)))
            .arg(s.stop_bits)
            .arg(errno_text(errno));
    }
    if (!standard && s.baud_rate > 0 && !set_arbitrary_baud(fd, s.baud_rate))
        return QStringLiteral("Baud rate %1 not accepted: %2").arg(s.baud_rate).arg(errno_text(errno));
    return QString();
}

void drive_line(int fd, int line, bool on)
{
    ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line);  // devices without modem lines refuse; nothing to drive
}

void apply_line_controls(int fd, const SerialSettings& s, const SerialSettings* before)
{
    if (!before || before->dtr_control != s.dtr_control)
        drive_line(fd, TIOCM_DTR, s.dtr_control != DtrControl::Off);
    if (!before || before->rts_control != s.rts_control)
        drive_line(fd, TIOCM_RTS, s.rts_control != RtsControl::Off);
}

}  // namespace

void PosixSerialPort::set_settings(const SerialSettings& settings)
{
    std::shared_ptr<Session> s;
    SerialSettings before;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        before = settings_;
        settings_ = settings;
        s = session_;
    }
    if (!s || s->ended)
        return;
    std::shared_lock<std::shared_mutex> lock(s->fd_lock);
    if (s->fd < 0)
        return;
    const QString err = apply_line_settings(s->fd, settings);
    if (!err.isEmpty())
        set_error(err);
    apply_line_controls(s->fd, settings, &before);
}

bool PosixSerialPort::open()
{
    close();  // also ends a session whose device went away
    SerialSettings s;
    SerialPortEvents events;
    bool high_priority = false;
    QString sysfs_root;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        s = settings_;
        events = events_;
        high_priority = high_priority_;
        sysfs_root = sysfs_root_;
        last_error_.clear();
    }
    if (s.device_name.isEmpty()) {
        set_error(QStringLiteral("No device name"));
        return false;
    }
    const QByteArray path = QFile::encodeName(s.device_name);
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        set_error(s.device_name + QStringLiteral(": ") + errno_text(errno));
        return false;
    }
    if (!isatty(fd)) {
        ::close(fd);
        set_error(s.device_name + QStringLiteral(": not a serial device"));
        return false;
    }
    // One holder at a time, as a serial port on any system has: a second
    // machine (or a second Tolvane) configured on the same device is told so
    // instead of sharing the bytes.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        set_error(s.device_name + QStringLiteral(": in use by another port"));
        return false;
    }
    const QString err = apply_line_settings(fd, s);
    if (!err.isEmpty()) {
        ::close(fd);
        set_error(s.device_name + QStringLiteral(": ") + err);
        return false;
    }
    apply_line_controls(fd, s, nullptr);
    tcflush(fd, TCIOFLUSH);

    auto session = std::make_shared<Session>();
    session->fd = fd;
    session->high_priority = high_priority;
    session->events = std::move(events);
    session->stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    session->notify_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (session->stop_fd < 0 || session->notify_fd < 0) {
        set_error(errno_text(errno));
        return false;  // the session's destructor closes what it holds
    }
    session->last_cts = session->read_cts_line();
    const SerialDeviceInfo info = read_serial_device_info(s.device_name, sysfs_root);

    bool watch = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        session_ = session;
        device_info_ = info;
        watch = watch_cts_;
    }
    if (high_priority)
        ProcessPriority::acquire();
    {
        std::lock_guard<std::mutex> lock(session->m);  // close() may run on the new thread at once
        session->event_thread = std::thread([session, high_priority] { session->run_events(high_priority); });
    }
    if (watch)
        watch_cts(true);
    return true;
}

void PosixSerialPort::close()
{
    std::shared_ptr<Session> s;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        s = std::move(session_);
        session_.reset();
    }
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
    // A handler still running (it may be waiting for this very thread) is
    // not waited for: its thread ends on its own once the handler returns.
    if (events.joinable()) {
        if (busy || events.get_id() == std::this_thread::get_id())
            events.detach();
        else
            events.join();
    }
    if (s->high_priority)
        ProcessPriority::release();
}

bool PosixSerialPort::is_open() const
{
    const auto s = session();
    return s && !s->ended;
}

bool PosixSerialPort::set_dtr(bool on)
{
    const auto s = session();
    if (!s || s->ended)
        return false;
    std::shared_lock<std::shared_mutex> lock(s->fd_lock);
    int line = TIOCM_DTR;
    return s->fd >= 0 && ioctl(s->fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0;
}

bool PosixSerialPort::set_rts(bool on)
{
    const auto s = session();
    if (!s || s->ended)
        return false;
    std::shared_lock<std::shared_mutex> lock(s->fd_lock);
    int line = TIOCM_RTS;
    return s->fd >= 0 && ioctl(s->fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0;
}

bool PosixSerialPort::cts() const
{
    const auto s = session();
    return s && !s->ended && s->read_cts_line();
}

void PosixSerialPort::watch_cts(bool on)
{
    std::shared_ptr<Session> s;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        watch_cts_ = on;
        s = session_;
    }
    if (!s || s->ended)
        return;
    if (on && !s->watch_cts) {
        s->last_cts = s->read_cts_line();
        s->watch_cts = true;
        if (s->cts_mode == Session::CtsUnknown || s->cts_mode == Session::CtsWait) {
            int status = 0;
            bool lines = false;
            {
                std::shared_lock<std::shared_mutex> lock(s->fd_lock);
                lines = s->fd >= 0 && ioctl(s->fd, TIOCMGET, &status) == 0;
            }
            if (!lines) {
                s->cts_mode = Session::CtsNone;  // CTS reads high for good: nothing to watch
            } else {
                s->cts_mode = Session::CtsWait;
                s->start_cts_waiter();
            }
        }
    } else if (!on && s->watch_cts) {
        s->watch_cts = false;
        s->stop_cts_waiter();
    }
    s->notify();  // the event thread picks up the new poll interval
}

bool PosixSerialPort::act_as_xon_received()
{
    const auto s = session();
    if (!s || s->ended)
        return false;
    std::shared_lock<std::shared_mutex> lock(s->fd_lock);
    return s->fd >= 0 && tcflow(s->fd, TCOON) == 0;
}

bool PosixSerialPort::act_as_xoff_received()
{
    const auto s = session();
    if (!s || s->ended)
        return false;
    std::shared_lock<std::shared_mutex> lock(s->fd_lock);
    return s->fd >= 0 && tcflow(s->fd, TCOOFF) == 0;
}

bool PosixSerialPort::purge_input()
{
    const auto s = session();
    if (!s || s->ended)
        return false;
    {
        std::lock_guard<std::mutex> lock(s->unclaimed_mutex);
        s->unclaimed.clear();
    }
    std::shared_lock<std::shared_mutex> lock(s->fd_lock);
    return s->fd >= 0 && tcflush(s->fd, TCIFLUSH) == 0;
}

bool PosixSerialPort::purge_output()
{
    const auto s = session();
    if (!s || s->ended)
        return false;
    std::shared_lock<std::shared_mutex> lock(s->fd_lock);
    if (s->fd < 0)
        return false;
    // Nothing queued: nothing to discard. This matters on a pseudo-terminal,
    // whose slave keeps no output queue of its own: a flush there discards
    // what the other end has not read yet, bytes already delivered.
    int queued = 0;
    if (ioctl(s->fd, TIOCOUTQ, &queued) == 0 && queued == 0)
        return true;
    return tcflush(s->fd, TCOFLUSH) == 0;
}

QByteArray PosixSerialPort::read_all()
{
    const auto s = session();
    if (!s)
        return QByteArray();
    std::lock_guard<std::mutex> lock(s->unclaimed_mutex);
    QByteArray bytes;
    bytes.swap(s->unclaimed);
    return bytes;
}

bool PosixSerialPort::write(const QByteArray& bytes)
{
    const auto s = session();
    if (!s || s->ended)
        return false;
    if (bytes.isEmpty())
        return true;
    std::lock_guard<std::mutex> serial(s->write_mutex);
    const SerialSettings cfg = settings();
    const long long total_ms =
        cfg.write_timeout_constant + static_cast<long long>(cfg.write_timeout_multiplier) * bytes.size();
    const auto deadline = Clock::now() + std::chrono::milliseconds(total_ms);

    std::shared_lock<std::shared_mutex> lock(s->fd_lock);
    qsizetype done = 0;
    while (done < bytes.size()) {
        if (s->ended || s->fd < 0)
            return false;
        const ssize_t n = ::write(s->fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            set_error(errno_text(errno));
            return false;  // the event thread notices a device that went away
        }
        int timeout = -1;
        if (total_ms > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                set_error(QStringLiteral("Write timed out"));
                return false;
            }
            timeout = int(std::min<long long>(left.count(), 1 << 30));
        }
        pollfd fds[2] = {{s->fd, POLLOUT, 0}, {s->stop_fd, POLLIN, 0}};
        if (::poll(fds, 2, timeout) < 0 && errno != EINTR)
            return false;
        if (fds[1].revents)
            return false;
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
            return false;
    }
    return true;
}

int PosixSerialPort::output_queue() const
{
    const auto s = session();
    if (!s || s->ended)
        return 0;
    std::shared_lock<std::shared_mutex> lock(s->fd_lock);
    int queued = 0;
    if (s->fd < 0 || ioctl(s->fd, TIOCOUTQ, &queued) != 0)
        return 0;
    return queued;
}

bool PosixSerialPort::wait_output_at_most(int max_queued, const std::function<bool()>& stop)
{
    for (;;) {
        unsigned generation;
        {
            std::lock_guard<std::mutex> lock(wait_mutex_);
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
        // Sleep for the time the excess bytes take on the wire, within bounds
        // that keep the stop condition responsive.
        const SerialSettings cfg = settings();
        const int bits = 1 + cfg.data_bits + (cfg.parity == Parity::None ? 0 : 1) + cfg.stop_bits;
        const long long us = 1000000LL * (queued - max_queued) * bits / std::max(cfg.baud_rate, 1);
        const auto pause = std::chrono::microseconds(std::clamp<long long>(us, 1000, 20000));
        std::unique_lock<std::mutex> lock(wait_mutex_);
        wait_cv_.wait_for(lock, pause, [&] { return wake_generation_ != generation; });
    }
}

void PosixSerialPort::wake_waiters()
{
    {
        std::lock_guard<std::mutex> lock(wait_mutex_);
        ++wake_generation_;
    }
    wait_cv_.notify_all();
}

}  // namespace tolvane
