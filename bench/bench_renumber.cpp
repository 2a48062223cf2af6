// Renumbering speed on a program of 200,000 lines: lines per second of the
// benchmark thread's CPU time and of wall time, and the milliseconds one
// whole run takes, for the settings that do the most work. "with document"
// adds reading the lines from a headless editor document and writing them
// back, as the Renumber command does.
#include "editor/renumber.h"
#include "headless/headless_machine_view.h"

#include <QString>
#include <QStringList>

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

// A milling program: tape marks, a program number, comments, block deletes,
// numbered and unnumbered lines.
QStringList program(int lines)
{
    QStringList out{"%", "O1000 (BRACKET)"};
    for (int n = 0; out.size() < lines - 1; ++n) {
        switch (n % 8) {
        case 0: out << QStringLiteral("(ROUGHING PASS %1)").arg(n); break;
        case 1: out << QStringLiteral("N%1 G00 X%2.5 Y-%3.25").arg(n * 5).arg(n % 400).arg(n % 300); break;
        case 2: out << QStringLiteral("G01 Z-2.5 F800 (PLUNGE)"); break;
        case 3: out << QStringLiteral("N%1G01X%2.125Y%3.5").arg(n * 5).arg(n % 500).arg(n % 200); break;
        case 4: out << QStringLiteral("/M08"); break;
        case 5: out << QStringLiteral("G02 X10. Y20. I5. J0 F1200"); break;
        case 6: out << QStringLiteral("N%1 G01 (FINISH) X%2 Y0").arg(n * 5).arg(n % 90); break;
        default: out << QString(); break;
        }
    }
    out << "%";
    return out;
}

}  // namespace

int main()
{
    const int kLines = 200000;
    const QStringList source = program(kLines);
    const struct {
        const char* name;
        bool add_spaces;
        bool include_comments;
        bool with_document;
    } cases[] = {
        {"blanks removed", false, false, false},
        {"spaces added, comments numbered", true, true, false},
        {"spaces added, with document", true, true, true},
    };
    std::printf("renumber, %d lines\n", int(source.size()));
    for (const auto& c : cases) {
        RenumberSettings s;
        s.add_spaces = c.add_spaces;
        s.include_comments = c.include_comments;
        HeadlessMachineView view(QStringLiteral("Bench"));
        double cpu = 0, wall = 0;
        long long lines = 0;
        int runs = 0;
        while (cpu < 2.0 || runs < 3) {
            QStringList work = source;  // shares the strings; the run detaches what it changes
            if (c.with_document)
                view.set_lines(source);
            const double cpu0 = seconds(CLOCK_THREAD_CPUTIME_ID);
            const double wall0 = seconds(CLOCK_MONOTONIC);
            if (c.with_document) {
                work = view.lines();
                renumber_lines(work, s);
                view.set_lines(work);
            } else {
                renumber_lines(work, s);
            }
            cpu += seconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
            wall += seconds(CLOCK_MONOTONIC) - wall0;
            lines += work.size();
            ++runs;
        }
        std::printf("  %-36s %10.0f lines/s cpu  %10.0f lines/s wall  %7.1f ms per run\n",
                    c.name, lines / cpu, lines / wall, 1000 * wall / runs);
    }
    return 0;
}
