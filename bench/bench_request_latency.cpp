// Request latency: from the DC4 that ends a Get request to the moment the
// server waits for the machine's start signal ("Waiting For Remote Start"
// on its status output). The real server runs headless; the benchmark plays
// the control on a pseudo-terminal and times each cycle, then takes the
// program so the next cycle starts from a clean wait. With --uart BAUD the
// server's port runs through the UART-like test line at that speed.
//
// With --journal off the server's transfer journal cannot open (a folder
// stands where journal.sqlite would be), so no row is ever written: the
// figure to compare with the default, where every answered request is
// recorded.
//
//   bench_request_latency [CYCLES] [--uart BAUD] [--journal on|off]
//                                  (default 200 cycles, bare pseudo-terminal, journal on)

#include "e2e/support_e2e.h"
#include "uart_line_option.h"

// The helpers are compiled into this executable.
#include "e2e/support_e2e.cpp"
#include "support/pty_pair.cpp"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace tolvane::e2e;

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    int cycles = 200;
    int baud = 0;  // the bare pseudo-terminal
    bool journal = true;
    for (int k = 1; k < argc; ++k) {
        if (!std::strcmp(argv[k], "--uart") && k + 1 < argc)
            baud = std::max(1, atoi(argv[++k]));
        else if (!std::strcmp(argv[k], "--journal") && k + 1 < argc)
            journal = std::strcmp(argv[++k], "off") != 0;
        else
            cycles = std::max(1, atoi(argv[k]));
    }
    bench_line::use_uart_line(baud);

    Server server;
    Control control;
    if (!journal && !QDir().mkpath(server.path("journal.sqlite")))
        return 1;
    QStringList program = {"%", "O1234 (LATENCY)"};
    for (int n = 1; n <= 50; ++n)
        program << QString("N%1 G1 X%2 Y%3 F500").arg(n * 10).arg(n * 1.5).arg(-n * 0.25);
    program << "M30" << "%";
    if (!server.start({{"M1", 1, control.device(), {"CommDataBits=8", "CommParity=NONE"}}})
        || !write_file(server.path("M1/read/O1234.nc"), crlf_lines(program))) {
        std::fprintf(stderr, "cannot start the server:\n%s\n", qPrintable(server.output()));
        return 1;
    }
    const QByteArray expected = crlf_lines(program) + QByteArray(1, DC4);
    const QByteArray request = crlf_lines({"%", "(G* O1234)", "%"}) + QByteArray(1, DC4);
    const QString waiting = " M1: Waiting For Remote Start";
    // A program whose end is lost never brings its DC4: wait for it a little
    // longer than the line takes for the program, not longer.
    const int take_ms = baud > 0 ? int(1200LL * 10 * expected.size() / baud) + 500 : 15000;

    std::vector<double> ms;
    int wrong = 0;
    for (int k = 0; k < cycles; ++k) {
        server.new_lines(0);  // forget what came before
        control.punch_raw(request);
        QElapsedTimer clock;
        clock.start();
        bool seen = false;
        while (!seen && clock.elapsed() < 10000)
            for (const QString& line : server.new_lines(20))
                seen = seen || line.endsWith(waiting);
        if (!seen) {
            std::fprintf(stderr, "cycle %d: no wait for the start signal\n", k);
            return 1;
        }
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        control.start();
        if (control.take_program(take_ms) != expected)
            ++wrong;
        if (!server.wait_status("M1", "Waiting for Server Command")) {
            std::fprintf(stderr, "cycle %d: not armed again\n", k);
            return 1;
        }
    }
    server.stop();

    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
    std::printf("request latency, DC4 of a Get request to \"Waiting For Remote Start\" "
                "(%d cycles, real server, %s, journal %s):\n",
                cycles, bench_line::line_name(baud).constData(), journal ? "on" : "off");
    std::printf("  median %.2f ms   p90 %.2f ms   p95 %.2f ms   p99 %.2f ms   max %.2f ms   (goal: median <= 20 ms)\n",
                at(0.5), at(0.9), at(0.95), at(0.99), ms.back());
    std::printf("  programs answered byte-exact: %d of %d\n", cycles - wrong, cycles);
    return wrong == 0 ? 0 : 1;
}
