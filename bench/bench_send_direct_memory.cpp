// A direct-file send of a 200 MB text file over a pseudo-terminal: the
// process's resident memory stays small however large the file is.

#include "send_bench_system.h"

#include "comm/direct_send_file.h"

#include <QFile>
#include <cstdio>

using namespace send_bench;

int main(int argc, char** argv)
{
    QCoreApplication qapp(argc, argv);
    // The target size in bytes comes from the first argument, or 200,000,000 without one.
    const long long target = argc > 1 ? std::atoll(argv[1]) : 200LL * 1000 * 1000;

    Control control;
    System system(control.slave_path());
    const QString name = system.dir() + QStringLiteral("direct.nc");
    long long bytes = 0;
    {
        // The file is closed when this block ends, so every byte is on disk before the baseline
        // memory reading and the send.
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly)) {
            std::printf("cannot write %s\n", qPrintable(name));
            return 1;
        }
        QByteArray chunk;
        for (long long n = 1; bytes < target; ++n) {
            chunk += "N" + QByteArray::number(n) + " G01 X" + QByteArray::number(n % 1000)
                     + ".25 Y-12.5 F800\r\n";
            // The buffer is written out each time it passes 1 MiB (1,048,576 bytes), so building
            // the file holds only about that much in memory. Because bytes grows only at these
            // writes, the file can end up to about a MiB larger than the target.
            if (chunk.size() > (1 << 20)) {
                file.write(chunk);
                bytes += chunk.size();
                chunk.clear();
            }
        }
        file.write(chunk);
        bytes += chunk.size();
    }
    // This baseline is read after the generation buffer is gone, so it shows the process before
    // the send begins.
    const double rss_before = current_rss_mb();
    QString error;
    if (!direct_send_file::open(name, &error)) {
        std::printf("%s\n", qPrintable(error));
        return 1;
    }
    system.rec().direct_file = true;
    control.start_reading(bytes, false);
    const double t0 = monotonic_seconds();
    double rss_peak_during = rss_before;
    system.start_send();
    const bool ok = system.run_until(
        [&] {
            // Resident memory is sampled each time run_until checks the predicate, so the peak is
            // only as fine as those checks. The peak resident figure printed afterwards catches
            // any maximum between them.
            rss_peak_during = std::max(rss_peak_during, current_rss_mb());
            return control.done() && system.finished();
        },
        3600);
    // The time runs from the start of the send to the last byte the control received.
    const double seconds = control.last_byte_time() - t0;
    std::printf("direct-file send, by character, unpaced, pseudo-terminal\n");
    std::printf("  file             %.1f MB, %s\n", double(bytes) / 1e6,
                ok ? "all received" : "INCOMPLETE");
    // Megabytes here are decimal: bytes divided by 1e6.
    std::printf("  time             %.1f s (%.2f MB/s)\n", seconds, double(bytes) / 1e6 / seconds);
    std::printf("  resident         %.1f MB before, %.1f MB at most during the send\n",
                rss_before, rss_peak_during);
    std::printf("  peak resident    %.1f MB (goal < 64 MB)\n", peak_rss_mb());
    return ok ? 0 : 1;
}
