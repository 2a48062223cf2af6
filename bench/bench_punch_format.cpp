// Throughput of the outbound punch-format conversion on NC program text, in
// MB of output bytes per second of the benchmark thread's CPU time (so that
// other work on the machine does not distort it) and of wall time.
#include "comm/control_strings.h"

#include <QString>

#include <cstdio>
#include <ctime>

using namespace tolvane;

namespace {

double seconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

struct Rate {
    double cpu;
    double wall;
};

template <typename Body>
Rate measure(long long bytes_per_call, Body body)
{
    for (int i = 0; i < 10; ++i)  // warm up
        body();
    const double cpu0 = seconds(CLOCK_THREAD_CPUTIME_ID);
    const double wall0 = seconds(CLOCK_MONOTONIC);
    long long bytes = 0;
    while (seconds(CLOCK_THREAD_CPUTIME_ID) - cpu0 < 1.0) {
        body();
        bytes += bytes_per_call;
    }
    return {bytes / (seconds(CLOCK_THREAD_CPUTIME_ID) - cpu0) / 1e6,
            bytes / (seconds(CLOCK_MONOTONIC) - wall0) / 1e6};
}

}  // namespace

int main()
{
    // About 1 MiB of program text.
    QString text;
    for (int n = 10; text.size() < (1 << 20); n += 10)
        text += QStringLiteral("N%1 G01 X%2.125 Y-%3.5 Z0.25 F1200\r\n").arg(n).arg(n % 500).arg(n % 300);
    const QString line = QStringLiteral("N1230 G01 X12.125 Y-3.5 Z0.25 F1200\r\n");

    TransArray table{};
    for (int c = 0; c < 256; ++c)
        table[c] = static_cast<std::uint8_t>(255 - c);

    QByteArray out(text.size(), Qt::Uninitialized);
    const struct {
        const char* name;
        int format;
    } formats[] = {{"ISO", PunchIso}, {"ASCII", PunchAscii}, {"Other", PunchOther}};
    unsigned sink = 0;
    for (const auto& f : formats) {
        const Rate whole = measure(text.size(), [&] {
            tape::convert_to_punch_format(text, f.format, table, out.data());
            sink += static_cast<unsigned char>(out[sink % out.size()]);
        });
        std::printf("convert_to_punch_format %-5s 1 MiB text:  %6.0f MB/s CPU, %6.0f MB/s wall\n",
                    f.name, whole.cpu, whole.wall);
        // The allocating form that write_string uses, line by line.
        const Rate lines = measure(1000LL * line.size(), [&] {
            for (int i = 0; i < 1000; ++i)
                sink += tape::convert_to_punch_format(line, f.format, table).size();
        });
        std::printf("convert_to_punch_format %-5s per NC line: %6.0f MB/s CPU, %6.0f MB/s wall\n",
                    f.name, lines.cpu, lines.wall);
    }
    std::printf("(goal 200 MB/s in ISO; checksum %u)\n", sink);
    return 0;
}
