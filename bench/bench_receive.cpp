// Unpaced reception of a large NC program over a pseudo-terminal into the
// machine's editor: throughput against the 115200-baud line rate, CPU time,
// and resident memory above the idle process.
//
//   bench_receive [megabytes]     (default 6)

#include "actions/receive_action.h"
#include "comm/receive_engine.h"
#include "port/serial_port.h"
#include "core/machine_table.h"
#include "support/headless_system.h"
#include "support/pty_pair.h"

// The test support sources, built into this benchmark.
#include "support/headless_system.cpp"
#include "support/pty_pair.cpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <thread>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// A /proc/self/status figure in kB (VmRSS, VmHWM).
long status_kb(const char* key)
{
    // Returns the first number after the key on its line, or -1 when the file cannot be opened or
    // no line starts with the key. For "VmRSS:\t 123456 kB" the key and the one character after it
    // are cut, the rest is trimmed to "123456 kB", and its first space-separated word gives
    // 123456.
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(strlen(key)) + 1).trimmed().split(' ').value(0).toLong();
    return -1;
}

double cpu_seconds()
{
    timespec t {};
    // The process clock sums the CPU time of all threads, so the writer and drain threads count as
    // well as the server's own work.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A program of typical NC lines (CR LF), about `size` bytes, ending in DC4.
QByteArray make_program(qsizetype size)
{
    static const char* const words[] = {"G01 X12.345 Y-6.789 F250", "G00 Z5.", "X101.5 Y22.75",
                                        "G02 X10. Y20. I5. J0.", "M08", "S2400 M03",
                                        "G01 Z-1.25 F80", "(ROUGH POCKET)"};
    QByteArray p;
    p.reserve(size + 64);
    p += "%\r\nO1234 (BENCH)\r\n";
    // Lines are added while the program is still below the size, so it ends up to one line plus
    // the closing lines longer than asked. Since n starts at 1, the first line takes words[1], and
    // the words repeat every eight lines.
    for (int n = 1; p.size() < size; ++n) {
        p += 'N';
        p += QByteArray::number(n);
        p += ' ';
        p += words[n % 8];
        p += "\r\n";
    }
    p += "M30\r\n%\r\n\x14";
    return p;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // The default asks for 6 * 1024 * 1024 = 6291456 bytes. An argument that is not a number gives
    // 0, and then no numbered lines are added at all, only the header and the tail.
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 6.0;
    const QByteArray program = make_program(qsizetype(megabytes * 1024 * 1024));

    HeadlessSystem sys;
    PtyPair pty;
    if (!sys.ok() || !pty.ok()) {
        std::fprintf(stderr, "bench_receive: no temporary folder or pseudo-terminal\n");
        return 1;
    }
    sys.write_ini({{"MultiServer", "1"}, {"ComPort1", pty.slave_path()}, {"SaveLastMachine", "0"}},
                  {{"Mill",
                    {{"CommPort", "1"}, {"CommBaudRate", "115200"}, {"CommDataBits", "8"},
                     {"CommParity", "N"}, {"CommStopBits", "1"}, {"CommHandshake", "1"},
                     {"EndChar20", "1"}, {"AutoServe", "0"}}}});
    if (!sys.start()) {
        std::fprintf(stderr, "bench_receive: the system did not start\n");
        return 1;
    }
    if (!machine(0).port || !machine(0).port->is_open()) {
        std::fprintf(stderr, "bench_receive: the machine's port did not open\n");
        return 1;
    }
    // Reception is armed and pending events are worked off before the baseline figures are taken,
    // so the clock and the idle memory start with the machine already set up.
    ReceiveButtonClick(0);
    for (int k = 0; k < 20; ++k)
        QCoreApplication::processEvents();

    // The program buffer already exists at this point, so the figures above idle count what the
    // reception holds beyond this copy.
    const long idle_kb = status_kb("VmRSS:");
    const double cpu0 = cpu_seconds();
    QElapsedTimer clock;
    clock.start();

    std::thread writer([&] { pty.write(program, 600000); });
    // What the server writes back (the XOFF and XON of large batches) is
    // read and dropped, so its side of the line never fills.
    std::atomic<bool> done{false};
    std::thread drain([&] {
        while (!done)
            pty.read_available(20, 100);
    });
    RecordingMachineView* view = sys.view(0);
    while (!view->statuses.contains("Finished Receiving") && clock.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Time and CPU are read before the threads are joined, so waiting for them to end is not
    // counted.
    const qint64 elapsed_ms = clock.elapsed();
    const double cpu = cpu_seconds() - cpu0;
    writer.join();
    // The drain thread only stops once done is set, and that happens after the writer has
    // finished.
    done = true;
    drain.join();

    const long end_kb = status_kb("VmRSS:");
    const long peak_kb = status_kb("VmHWM:");
    const double mb = double(program.size()) / (1024.0 * 1024.0);
    const double rate = double(program.size()) / (double(elapsed_ms) / 1000.0);
    // 8 data bits with no parity, one stop bit and the start bit make 10 bits per byte, which is
    // 11520 bytes per second. A 6 MiB program received in 5 s runs at about 1258291 bytes per
    // second, which is about 109 x the line rate.
    const double line_rate = 115200.0 / 10.0;  // bytes per second at 8N1
    const bool finished = view->statuses.contains("Finished Receiving");

    std::printf("bench_receive: %.2f MB program, %d editor lines, %s\n", mb, view->line_count(),
                finished ? "finished on DC4" : "DID NOT FINISH");
    std::printf("  time            %lld ms\n", elapsed_ms);
    std::printf("  throughput      %.2f MB/s = %.0f x the 115200-baud line rate (goal >= 100 x)\n",
                rate / (1024.0 * 1024.0), rate / line_rate);
    std::printf("  CPU             %.2f s (%.2f s per MB)\n", cpu, cpu / mb);
    std::printf("  resident        idle %.1f MB, after %.1f MB, peak %.1f MB\n", idle_kb / 1024.0,
                end_kb / 1024.0, peak_kb / 1024.0);
    // The memory figures are in kB, so they are turned into bytes before dividing by the program
    // size. For example, a growth of 12288 kB on a 6 MiB program reads 2.00 x.
    std::printf("  above idle      after %.2f x, peak %.2f x the program size (goal <= 3 x)\n",
                (end_kb - idle_kb) * 1024.0 / double(program.size()),
                (peak_kb - idle_kb) * 1024.0 / double(program.size()));
    sys.stop();
    // The exit code only says whether the end-of-program status was seen. The throughput and
    // memory goals are printed but not checked.
    return finished ? 0 : 1;
}
