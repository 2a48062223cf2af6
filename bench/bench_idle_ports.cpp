// CPU used by a process holding 32 open, idle serial ports (pseudo-terminal
// pairs) over 10 seconds. Every port has its event thread sleeping in poll();
// an idle port should cost nothing.
//
// usage: bench_idle_ports [ports] [seconds]

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "port/posix_serial_port.h"
// Benchmarks are single files; the pseudo-terminal helper comes with them.
#include "support/pty_pair.cpp"

using namespace tolvane;

namespace {

double cpu_seconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 32;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;

    std::vector<std::unique_ptr<test::PtyPair>> ptys;
    std::vector<std::unique_ptr<PosixSerialPort>> ports;
    for (int i = 0; i < count; ++i) {
        ptys.push_back(std::make_unique<test::PtyPair>());
        auto port = std::make_unique<PosixSerialPort>();
        SerialSettings s;
        s.device_name = ptys.back()->slave_path();
        port->set_settings(s);
        SerialPortEvents e;
        e.received = [](const QByteArray&) {};
        e.cts_changed = [](bool) {};
        port->set_events(e);
        if (!port->open()) {
            std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(s.device_name), qPrintable(port->last_error()));
            return 1;
        }
        port->watch_cts(true);  // as on an RTS/CTS machine
        ports.push_back(std::move(port));
    }

    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = cpu_seconds();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpu = cpu_seconds() - cpu0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();

    std::printf("idle ports: %d open for %.1f s\n", count, wall);
    std::printf("cpu time: %.6f s (%.4f %% of one core)\n", cpu, 100.0 * cpu / wall);
    for (auto& p : ports)
        p->close();
    return 0;
}
