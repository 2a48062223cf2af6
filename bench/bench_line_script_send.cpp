// What an output line script costs inside a real send: the same program is
// sent by line over a pseudo-terminal without a script and with a typical
// output line script (read the IO line, two string operations, write it
// back), which the send worker runs itself in the machine's script turn.
// The difference per line is the script's cost in the send. Target: at most
// 5 us per line. For comparison it also prints the script's own cost (the
// hook on one line, on the main thread, without a send) and what a hand-over
// to the main thread alone costs (an empty call, waited for), which every
// line used to pay.

#include "send_bench_system.h"

#include "core/main_thread.h"
#include "script/script_hooks.h"

#include <QFile>
#include <algorithm>
#include <cstdio>

using namespace send_bench;

namespace {

struct Round {
    double seconds = 0;
    bool ok = false;
};

Round send_once(const QStringList& lines, long long bytes, const QString& script)
{
    Control control;
    System system(control.slave_path());
    MachineSettingsRecord& r = system.rec();
    r.send_char_or_line = 1;
    if (!script.isEmpty()) {
        const QString path = system.dir() + QStringLiteral("out.bas");
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(script.toUtf8());
        f.close();
        r.SendLineScript = path;
        load_machine_script(0, ScriptOutputLine);
        if (!r.compiled[ScriptOutputLine - 1])
            return {};
    }
    system.view().set_lines(lines);
    control.start_reading(bytes, false);
    const double t0 = monotonic_seconds();
    system.start_send();
    Round round;
    round.ok = system.run_until([&] { return control.done() && system.finished(); }, 600);
    round.seconds = control.last_byte_time() - t0;
    return round;
}

// The bare hand-over: a thread calls an empty function on the main thread
// and waits for it, while the main thread runs its event loop.
double handover_us(int calls)
{
    Control control;
    System system(control.slave_path());
    std::atomic<bool> done{false};
    double seconds = 0;
    std::thread caller([&] {
        const double t0 = monotonic_seconds();
        for (int k = 0; k < calls; ++k)
            run_on_main_blocking(0, [] {});
        seconds = monotonic_seconds() - t0;
        done = true;
    });
    system.run_until([&] { return done.load(); }, 600);
    caller.join();
    return seconds / calls * 1e6;
}

// The hook alone: the script over one line, again and again.
double hook_us(const QString& script, int calls)
{
    Control control;
    System system(control.slave_path());
    MachineSettingsRecord& r = system.rec();
    const QString path = system.dir() + QStringLiteral("out.bas");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return -1;
    f.write(script.toUtf8());
    f.close();
    r.SendLineScript = path;
    load_machine_script(0, ScriptOutputLine);
    const double t0 = monotonic_seconds();
    for (int k = 0; k < calls; ++k) {
        QString line = QStringLiteral("N%1 G01 X%2.5 Y-3.25 F200\r\n").arg(k).arg(k % 100);
        if (!run_output_line_script(0, &line))
            return -1;
    }
    return (monotonic_seconds() - t0) / calls * 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication qapp(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
    QStringList lines;
    long long bytes = 0;
    for (int n = 1; n <= count; ++n) {
        lines << QStringLiteral("N%1 G01 X%2.5 Y-3.25 F200").arg(n).arg(n % 100);
        bytes += lines.back().size() + 2;  // CR LF
    }
    // Upper case and a space after every X leave the byte count alone when
    // measured as sent: the script's line is one character longer per line.
    const QString script = QStringLiteral("SetIOLine Replace(UCase(GetIOLine), \"X\", \"X \")\n");

    std::vector<double> plain, scripted;
    bool ok = true;
    for (int k = 0; k < 5; ++k) {
        const Round a = send_once(lines, bytes, QString());
        const Round b = send_once(lines, bytes + count, script);
        ok = ok && a.ok && b.ok;
        plain.push_back(a.seconds);
        scripted.push_back(b.seconds);
    }
    const double per_line_plain = median(plain) / count * 1e6;
    const double per_line_script = median(scripted) / count * 1e6;
    std::printf("send by line over a pseudo-terminal, %d lines, median of 5 rounds%s\n", count,
                ok ? "" : " (SOME ROUNDS INCOMPLETE)");
    std::printf("  without a script        %.2f us per line\n", per_line_plain);
    std::printf("  with output line script %.2f us per line\n", per_line_script);
    std::printf("  the script adds         %.2f us per line (target <= 5 us)\n",
                per_line_script - per_line_plain);
    std::printf("  the hook alone          %.2f us per line (no send)\n", hook_us(script, count));
    std::printf("  a hand-over to the main thread, for comparison: %.2f us (an empty call, waited for)\n",
                handover_us(count));
    return ok ? 0 : 1;
}
