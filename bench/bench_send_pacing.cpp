// PunchWait 10 over 1000 characters sent by character: the time from the
// first to the last character on the line against 10 ms per character.

#include "send_bench_system.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace send_bench;

int main(int argc, char** argv)
{
    QCoreApplication qapp(argc, argv);
    const int wait_ms = argc > 1 ? std::atoi(argv[1]) : 10;
    const int count = argc > 2 ? std::atoi(argv[2]) : 1000;

    Control control;
    System system(control.slave_path());
    system.rec().punch_wait = wait_ms;
    // One line of count - 2 characters and its CR LF.
    system.view().set_lines({QString(count - 2, QLatin1Char('X'))});
    control.start_reading(count, true);
    system.start_send();
    const bool ok = system.run_until([&] { return control.done() && system.finished(); },
                                     count * wait_ms / 1000 + 60);
    const std::vector<double>& t = control.stamps();
    if (!ok || int(t.size()) < count) {
        std::printf("send did not complete (%zu of %d characters)\n", t.size(), count);
        return 1;
    }
    // Every character is followed by its pause: count - 1 intervals between
    // the first and the last character.
    const double span = t.back() - t.front();
    const double per_char_ms = span * 1000.0 / (count - 1);
    double worst = 0;
    for (size_t k = 1; k < t.size(); ++k)
        worst = std::max(worst, std::fabs((t[k] - t[k - 1]) * 1000.0 - wait_ms));
    std::printf("PunchWait %d ms over %d characters by character\n", wait_ms, count);
    std::printf("  first to last    %.3f s\n", span);
    std::printf("  per character    %.4f ms (%.3f %% from %d ms; goal within 1 %%)\n", per_char_ms,
                (per_char_ms - wait_ms) * 100.0 / wait_ms, wait_ms);
    std::printf("  worst interval   %.3f ms off\n", worst);
    return 0;
}
