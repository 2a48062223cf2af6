// Evaluations per second of typical NC word values. Rates are given per
// second of the benchmark thread's CPU time (so that other work on the
// machine does not distort them) and per second of wall time.
#include "script/expression_evaluator.h"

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

}  // namespace

int main()
{
    const QString texts[] = {QStringLiteral("12.5"), QStringLiteral("-3.25*2"),
                             QStringLiteral("SIN(30)+1")};
    double sink = 0;
    double total_cpu = 0;
    long long total = 0;
    for (const QString& text : texts) {
        for (int i = 0; i < 100000; ++i)  // warm up
            sink += evaluate_expression(text).value;
        const double cpu0 = seconds(CLOCK_THREAD_CPUTIME_ID);
        const double wall0 = seconds(CLOCK_MONOTONIC);
        long long n = 0;
        while (seconds(CLOCK_THREAD_CPUTIME_ID) - cpu0 < 1.0) {
            for (int i = 0; i < 10000; ++i)
                sink += evaluate_expression(text).value;
            n += 10000;
        }
        const double cpu = seconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
        const double wall = seconds(CLOCK_MONOTONIC) - wall0;
        total_cpu += cpu;
        total += n;
        std::printf("evaluate_expression %-10s %6.2f million/s CPU (%4.0f ns each), %6.2f million/s wall\n",
                    qPrintable(text), n / cpu / 1e6, cpu / n * 1e9, n / wall / 1e6);
    }
    std::printf("evaluate_expression mix        %6.2f million/s CPU (goal 2)\n", total / total_cpu / 1e6);
    std::printf("(checksum %g)\n", sink);
    return 0;
}
