// Script memory total: what a run that asks for too much costs (time and the
// process's peak memory), and what keeping the total costs scripts that
// allocate a lot and line scripts (the same script with the total on and off).

#include "core/app_state.h"
#include "script/script_engine.h"

#include <QElapsedTimer>
#include <cstdio>
#include <sys/resource.h>

using namespace tolvane;

namespace {

long peak_rss_mb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

// Runs a Basic script `runs` times; the total in MB, 0 for none.
void run(const char* label, const QString& source, int runs, int limit_mb)
{
    app().script_memory_limit_mb.store(limit_mb);
    ScriptEngine e(0);
    QString line = QStringLiteral("N120 G01 X12.5 Y-3.25 F200");
    e.library().add_function(QStringLiteral("GetIOLine"), QString(), HostResultKind::Variant,
                             [&line](ScriptEngine&, const script::ValueList&) { return script::Value(line); });
    e.library().add_function(QStringLiteral("SetIOLine"), QStringLiteral("Line: string"), HostResultKind::None,
                             [&line](ScriptEngine&, const script::ValueList& a) {
                                 line = a[0].string_value();
                                 return script::Value();
                             });
    if (!e.load_source(source, ScriptLanguage::Basic, QStringLiteral("bench"))) {
        std::printf("%s: does not compile: %s\n", label, qPrintable(e.load_error().text()));
        return;
    }
    QElapsedTimer t;
    t.start();
    QString outcome = QStringLiteral("finished");
    for (int i = 0; i < runs; ++i) {
        line = QStringLiteral("N120 G01 X12.5 Y-3.25 F200");
        const ScriptRunResult r = e.run();
        if (!r.ok()) outcome = r.error.message;
    }
    const double us = double(t.nsecsElapsed()) / 1000.0 / runs;
    std::printf("%-44s total %4d MB: %10.2f us per run, peak RSS %5ld MB (%s)\n", label, limit_mb, us, peak_rss_mb(),
                qPrintable(outcome));
}

}  // namespace

int main()
{
    std::printf("Script memory total\n");
    const QString line_script = QStringLiteral("s = GetIOLine\nIf Left(s, 1) = \"N\" Then s = Mid(s, InStr(s, \" \") + 1)\nSetIOLine Replace(s, \"X\", \"U\")\n");
    run("line script", line_script, 200000, 0);
    run("line script", line_script, 200000, 256);
    const QString churn = QStringLiteral("For i = 1 To 40\n  ReDim part(200000)\n  part(0) = i\nNext\n");
    run("40 arrays of 200,001 elements, one at a time", churn, 5, 0);
    run("40 arrays of 200,001 elements, one at a time", churn, 5, 256);
    const QString strings = QStringLiteral("s = String(100000, \"x\")\nDim keep(1000)\nFor i = 0 To 1000\n  keep(i) = s & i\nNext\n");
    run("1,001 strings of 100,000 characters held", strings, 5, 0);
    run("1,001 strings of 100,000 characters held", strings, 5, 256);
    // Last: the process's peak shows that the large array is refused before it is made.
    run("ReDim a(16000000)", QStringLiteral("ReDim a(16000000)\n"), 1, 256);
    return 0;
}
