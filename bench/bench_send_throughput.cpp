// Unpaced by-character send of a 6 MB program from the editor over a
// pseudo-terminal: throughput against the 115200-baud line rate, and the CPU
// the process spends per MB (the reading control's own CPU taken out).

#include "send_bench_system.h"

#include <cstdio>

using namespace send_bench;

// Measures an unpaced by-character send of a generated program over the pseudo-terminal. It builds
// numbered G-code lines until the byte count reaches the target (6,000,000 by default), loads them
// into the editor and starts the reader before the send. Time runs from the start of the send to
// the arrival of the last byte. The CPU figure is the whole process's CPU less the reader
// thread's. Exits 1 when the control did not receive every byte before the timeout (600 s by
// default).
int main(int argc, char** argv)
{
    QCoreApplication qapp(argc, argv);
    const long long target = argc > 1 ? std::atoll(argv[1]) : 6LL * 1000 * 1000;

    QStringList lines;
    long long bytes = 0;
    // The loop stops once the count reaches the target, so the program can exceed it by up to one
    // line. For example, n = 1 gives "N1 G01 X1.001 Y-1.5 F500", which is 24 characters and adds
    // 26.
    for (int n = 1; bytes < target; ++n) {
        const QString line = QStringLiteral("N%1 G01 X%2.%3 Y-%4.5 F500")
                                 .arg(n)
                                 .arg(n % 1000)
                                 .arg(n % 997, 3, 10, QLatin1Char('0'))
                                 .arg(n % 321);
        lines << line;
        // The characters are all ASCII, so size() equals the bytes on the line.
        bytes += line.size() + 2;  // CR LF
    }

    Control control;
    System system(control.slave_path());
    system.view().set_lines(lines);
    lines.clear();

    control.start_reading(bytes, false);
    // Taken after the program is built, so building the lines is not counted as send CPU.
    const double cpu0 = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    const double t0 = monotonic_seconds();
    system.start_send();
    const int timeout_s = argc > 2 ? std::atoi(argv[2]) : 600;
    const bool ok = system.run_until([&] { return control.done() && system.finished(); }, timeout_s);
    // Uses the last byte's arrival rather than when run_until returns, so its 10 ms check interval
    // does not lengthen the time.
    const double t1 = control.last_byte_time();
    const double cpu = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0 - control.reader_cpu();

    const double mb = double(bytes) / 1e6;
    const double seconds = t1 - t0;
    const double rate = double(bytes) / seconds;
    // A character costs 10 bit times, so 115200 baud carries 11520 bytes/s.
    const double line_rate = 115200.0 / 10.0;
    std::printf("send by character, unpaced, pseudo-terminal\n");
    std::printf("  program          %.2f MB (%lld bytes), %s\n", mb, bytes,
                ok ? "all received" : "INCOMPLETE");
    if (!ok)
        std::printf("  received         %lld bytes, control %s, status \"%s\", worker %s\n",
                    control.received(), control.done() ? "done" : "reading",
                    qPrintable(system.view().status()),
                    send_worker(0)->idle() ? "idle" : "busy");
    std::printf("  time             %.2f s\n", seconds);
    std::printf("  throughput       %.2f MB/s = %.0f x the 115200-baud line rate (goal >= 100 x)\n",
                rate / 1e6, rate / line_rate);
    std::printf("  CPU (sender)     %.2f s = %.2f s per MB (goal <= 1 s per MB)\n", cpu, cpu / mb);
    std::printf("  peak resident    %.1f MB\n", peak_rss_mb());
    return ok ? 0 : 1;
}
