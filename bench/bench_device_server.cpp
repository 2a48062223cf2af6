// Serial ports on a network device server: ser2net on the loopback serving
// a pseudo-terminal whose master plays the control. Printed per protocol
// (RFC 2217, raw TCP), at 115200 baud line settings:
//
//   send rate, unpaced: bytes a second when the port hands bytes to the
//     network as fast as it takes them (what the path could carry);
//   send rate, paced:   the same with the port pacing at the line's rate
//     (as it runs);
//   characters after DC3: the control sends DC3 after a random 10 to 60
//     characters of a long send, counts what still arrives until the line
//     has been quiet for 50 ms, then sends DC1. The port's received handler
//     holds the output at once on DC3, as the receive engine does; STOPS
//     samples, paced and unpaced.
//
//   bench_device_server [--stops N] [--bytes N]   (200, 1000000)

#include "support/pty_pair.cpp"
#include "support/ser2net_server.cpp"

#include "port/network_serial_port.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace tolvane;
using tolvane::test::PtyPair;
using tolvane::test::Ser2netServer;

namespace {

constexpr char DC1 = 17, DC3 = 19;

struct Setup {
    PtyPair pty;
    Ser2netServer server;
    NetworkSerialPort port;
    std::atomic<bool> stop_sender {false};

    bool open(bool rfc2217, bool pacing)
    {
        if (!pty.ok() || !server.start(pty.slave_path())) {
            std::fprintf(stderr, "ser2net: %s\n", qPrintable(server.error()));
            return false;
        }
        SerialSettings s;
        s.device_name = rfc2217 ? server.rfc2217_url() : server.tcp_url();
        s.baud_rate = 115200;
        port.set_settings(s);
        port.set_pacing(pacing);
        SerialPortEvents e;
        // As the receive engine: DC3 holds the output at once, DC1 releases it.
        e.received = [this](const QByteArray& b) {
            for (char c : b) {
                if (c == DC3)
                    port.act_as_xoff_received();
                else if (c == DC1)
                    port.act_as_xon_received();
            }
        };
        port.set_events(e);
        if (!port.open()) {
            std::fprintf(stderr, "open: %s\n", qPrintable(port.last_error()));
            return false;
        }
        QElapsedTimer t;
        t.start();
        while (!port.connected() && t.elapsed() < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return port.connected();
    }
};

int pending(const PtyPair& pty)
{
    int n = 0;
    return ::ioctl(pty.master_fd(), FIONREAD, &n) == 0 ? n : 0;
}

// Reads what arrives until `quiet_ms` pass without a byte; the count.
qsizetype drain(PtyPair& pty, int quiet_ms)
{
    qsizetype total = 0;
    char buf[65536];
    for (;;) {
        pollfd p {pty.master_fd(), POLLIN, 0};
        if (::poll(&p, 1, quiet_ms) <= 0)
            return total;
        const ssize_t n = ::read(pty.master_fd(), buf, sizeof buf);
        if (n <= 0)
            return total;
        total += n;
    }
}

double send_rate(bool rfc2217, bool pacing, qsizetype bytes)
{
    Setup s;
    if (!s.open(rfc2217, pacing))
        return -1;
    const QByteArray block(4096, 'A');
    QElapsedTimer t;
    t.start();
    std::thread writer([&] {
        for (qsizetype sent = 0; sent < bytes; sent += block.size())
            if (!s.port.write(block.left(int(std::min<qsizetype>(block.size(), bytes - sent)))))
                return;
    });
    qsizetype got = 0;
    char buf[65536];
    while (got < bytes) {
        pollfd p {s.pty.master_fd(), POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            break;
        const ssize_t n = ::read(s.pty.master_fd(), buf, sizeof buf);
        if (n <= 0)
            break;
        got += n;
    }
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    writer.join();
    return got == bytes ? double(bytes) / seconds : -1;
}

std::vector<int> chars_after_dc3(bool rfc2217, bool pacing, int stops, int* disturbed)
{
    std::vector<int> after;
    Setup s;
    if (!s.open(rfc2217, pacing))
        return after;
    // A sender as the send engine: keeps a little queued, never much.
    std::thread sender([&] {
        const QByteArray piece(32, 'N');
        while (!s.stop_sender) {
            if (!s.port.wait_output_at_most(64, [&] { return s.stop_sender.load(); }))
                break;
            if (!s.port.write(piece))
                break;
        }
    });
    QRandomGenerator random(1234);
    char buf[4096];
    while (int(after.size()) < stops) {
        // Let 10 to 60 characters through.
        const int gap = random.bounded(10, 61);
        int got = 0;
        while (got < gap) {
            pollfd p {s.pty.master_fd(), POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0)
                break;
            const ssize_t n = ::read(s.pty.master_fd(), buf, size_t(std::min(gap - got, int(sizeof buf))));
            if (n <= 0)
                break;
            got += int(n);
        }
        const int before = pending(s.pty);
        s.pty.write(QByteArray(1, DC3));
        const int meanwhile = pending(s.pty) - before;
        const qsizetype total = drain(s.pty, 50);
        if (meanwhile > 1)
            ++*disturbed;
        else
            after.push_back(int(total) - before);
        s.pty.write(QByteArray(1, DC1));
    }
    s.stop_sender = true;
    s.port.wake_waiters();
    s.port.act_as_xon_received();
    s.port.close();
    sender.join();
    return after;
}

int quantile(std::vector<int> v, double q)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int stops = 200;
    qsizetype bytes = 1000000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--stops") == 0)
            stops = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--bytes") == 0)
            bytes = std::atoll(argv[i + 1]);
    }
    std::printf("device server: ser2net on the loopback, line settings 115200 8N1 (11520 characters/s)\n");
    for (bool rfc2217 : {true, false}) {
        const char* name = rfc2217 ? "rfc2217" : "raw tcp";
        std::printf("%-8s send rate unpaced: %.0f bytes/s\n", name, send_rate(rfc2217, false, bytes));
        std::printf("%-8s send rate paced:   %.0f bytes/s\n", name, send_rate(rfc2217, true, 64 * 1024));
        for (bool pacing : {true, false}) {
            int disturbed = 0;
            const std::vector<int> after = chars_after_dc3(rfc2217, pacing, stops, &disturbed);
            std::printf("%-8s chars after DC3, %s: median %d, p95 %d, max %d (%zu stops, %d left out)\n", name,
                        pacing ? "paced  " : "unpaced", quantile(after, 0.5), quantile(after, 0.95),
                        after.empty() ? -1 : *std::max_element(after.begin(), after.end()), after.size(),
                        disturbed);
        }
    }
    return 0;
}
