// Latency from a byte written by the control (pseudo-terminal master) to the
// port's received event, measured on the event thread.
//
// usage: bench_rx_latency [samples]

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#include "port/posix_serial_port.h"
// Benchmarks are single files; the pseudo-terminal helper comes with them.
#include "support/pty_pair.cpp"

using namespace tolvane;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The sample count comes from the first argument, or 2000 without one; each sample is a single
    // byte and a single wait, so this is also the number of loop rounds.
    const int samples = argc > 1 ? std::atoi(argv[1]) : 2000;

    test::PtyPair pty;
    PosixSerialPort port;
    SerialSettings s;
    s.device_name = pty.slave_path();
    s.baud_rate = 115200;
    port.set_settings(s);

    std::mutex m;
    std::condition_variable cv;
    Clock::time_point arrived;
    bool got = false;
    SerialPortEvents e;
    // This callback runs on the port's event thread. It reads the clock before taking the mutex,
    // so time spent waiting for the main thread's lock is not counted as latency.
    e.received = [&](const QByteArray&) {
        const auto now = Clock::now();
        std::lock_guard<std::mutex> l(m);
        arrived = now;
        got = true;
        cv.notify_one();
    };
    port.set_events(e);
    port.set_high_priority(true);
    if (!port.open()) {
        std::fprintf(stderr, "cannot open: %s\n", qPrintable(port.last_error()));
        return 1;
    }

    std::vector<double> us;
    us.reserve(size_t(samples));
    for (int i = 0; i < samples; ++i) {
        {
            std::lock_guard<std::mutex> l(m);
            got = false;
        }
        const auto sent = Clock::now();
        // The bytes cycle through the letters A to Z; for example, sample 27 sends 'B'.
        if (!pty.write(QByteArray(1, 'A' + i % 26)))
            return 1;
        std::unique_lock<std::mutex> l(m);
        // The predicate form also covers a notify that fires before the wait starts, as well as
        // spurious wakeups; five seconds without the flag counts as a lost byte.
        if (!cv.wait_for(l, std::chrono::seconds(5), [&] { return got; })) {
            std::fprintf(stderr, "byte %d never arrived\n", i);
            return 1;
        }
        us.push_back(std::chrono::duration<double, std::micro>(arrived - sent).count());
    }
    std::sort(us.begin(), us.end());
    // The percentile index is p times the count, truncated and clamped to the last element; with
    // 2000 samples, p 0.99 picks index 1980.
    auto pct = [&](double p) { return us[std::min(us.size() - 1, size_t(p * double(us.size())))]; };
    std::printf("rx latency over %d bytes: median %.1f us, p90 %.1f us, p99 %.1f us, max %.1f us\n", samples,
                pct(0.5), pct(0.9), pct(0.99), us.back());
    port.close();
    return 0;
}
