// How long a line script that never ends on one machine holds up another
// machine's request cycle. Each round starts a headless server with two
// machines on pseudo-terminals: M1's output line script loops for ever, M2
// has none. M1 asks for a program and gives its start signal, so its send
// runs the script; right after, M2 asks for a program. The figure is the time
// from M2's request to the server waiting for M2's start signal ("Waiting For
// Remote Start"), against the same cycle with no script running. The goal is
// the budget (ScriptTimeLimit) plus 20 ms at most.
//
//   bench_script_stall [BUDGET_MS [ROUNDS]]   (default: the default budget of
//                                               line scripts, 2000; 5 rounds)

#include "e2e/support_e2e.h"

// The helpers are compiled into this executable.
#include "e2e/support_e2e.cpp"
#include "support/pty_pair.cpp"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tolvane::e2e;

namespace {

const QStringList kLine = {"CommDataBits=8", "CommParity=NONE", "CommStopBits=1"};

// Milliseconds from writing M2's request to its wait for the start signal; -1 on failure.
double m2_request_ms(Server& server, Control& m2)
{
    server.new_lines(0);
    const QByteArray request = crlf_lines({"%", "(G* O2)", "%"}) + QByteArray(1, DC4);
    QElapsedTimer clock;
    clock.start();
    if (!m2.punch_raw(request))
        return -1;
    while (clock.elapsed() < 60000)
        for (const QString& line : server.new_lines(5))
            if (line.endsWith(" M2: Waiting For Remote Start"))
                return double(clock.nsecsElapsed()) / 1e6;
    return -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int budget = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    const QStringList program = {"%", "O2", "N1 G0 X1", "M30", "%"};

    std::vector<double> quiet, stalled;
    for (int k = 0; k < rounds; ++k) {
        Server server;
        Control m1, m2;
        const QString script = server.path("loop.bas");
        QStringList app_keys;
        if (argc > 1)
            app_keys << QString("ScriptTimeLimit=%1").arg(budget);
        if (!write_file(script, "Do\r\nLoop\r\n") ||
            !server.start({{"M1", 1, m1.device(), kLine + QStringList{"OutputFilter=" + script}},
                           {"M2", 2, m2.device(), kLine}},
                          app_keys) ||
            !write_file(server.path("M1/read/O1.nc"), crlf_lines(program)) ||
            !write_file(server.path("M2/read/O2.nc"), crlf_lines(program))) {
            std::fprintf(stderr, "cannot start the server:\n%s\n", qPrintable(server.output()));
            return 1;
        }
        // M2's cycle while nothing else runs.
        const double q = m2_request_ms(server, m2);
        m2.start();
        m2.take_program();
        if (q < 0 || !server.wait_status("M2", "Waiting for Server Command")) {
            std::fprintf(stderr, "round %d: M2 not served:\n%s\n", k, qPrintable(server.output()));
            return 1;
        }
        // M1's send starts its script; M2 asks at once.
        m1.request("(G* O1)");
        if (!server.wait_status("M1", "Waiting For Remote Start")) {
            std::fprintf(stderr, "round %d: M1 not served\n", k);
            return 1;
        }
        m1.start();
        const double s = m2_request_ms(server, m2);
        if (s < 0) {
            std::fprintf(stderr, "round %d: M2 not served while M1's script ran\n", k);
            return 1;
        }
        quiet.push_back(q);
        stalled.push_back(s);
        std::printf("round %d: M2 Get answered after %.1f ms (%.1f ms with no script running)\n", k + 1, s, q);
        std::fflush(stdout);
        server.stop();
    }
    const double worst = *std::max_element(stalled.begin(), stalled.end());
    const double extra = worst - median(quiet) - budget;
    std::printf("budget %d ms; M2 Get answered after %.1f ms at worst, median %.1f ms; "
                "no script: median %.1f ms; worst beyond the budget: %+.1f ms (goal: +20 ms at most)\n",
                budget, worst, median(stalled), median(quiet), extra);
    return 0;
}
