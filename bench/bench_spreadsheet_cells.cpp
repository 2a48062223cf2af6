// What a spreadsheet call costs a script: milliseconds per ExcelAdd,
// ExcelGet and ExcelColor, each over a loop of calls in one script run
// through the script engine, on a headless LibreOffice Calc of the
// benchmark's own. Once on the main thread (a button script: its waits keep
// the event loop going) and once on a thread of its own (a line script on
// a send worker).
//
//   bench_spreadsheet_cells [CALLS]   (default 500)

#include "core/machine_table.h"
#include "script/script_engine.h"

// The helpers are compiled into this executable.
#include "spreadsheet/support_office.cpp"
#include "support/headless_system.cpp"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <thread>

using namespace tolvane;

namespace {

struct Op {
    const char* name;
    const char* statement;  // one call, on row i
};

const Op kOps[] = {
    {"ExcelAdd", "ExcelAdd i, 1, \"12.5\""},
    {"ExcelGet", "v = ExcelGet(i, 1)"},
    {"ExcelColor", "ExcelColor i, 2, 3"},
};

// Milliseconds per call of the loop's statement; -1 when the run failed.
double ms_per_call(ScriptEngine& engine, const Op& op, int calls, bool on_worker)
{
    const QString source = QStringLiteral("For i = 1 To %1\n  %2\nNext\n").arg(calls).arg(QLatin1String(op.statement));
    if (!engine.load_source(source, ScriptLanguage::Basic, QStringLiteral("bench"))) {
        std::printf("%s: does not compile: %s\n", op.name, qPrintable(engine.load_error().text()));
        return -1;
    }
    const int budget_ms = 600000;
    ScriptRunResult result;
    QElapsedTimer clock;
    clock.start();
    if (on_worker)
        std::thread([&] { result = engine.run(budget_ms); }).join();
    else
        result = engine.run(budget_ms);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    if (!result.ok()) {
        std::printf("%s: run failed: %s\n", op.name, qPrintable(result.error.text()));
        return -1;
    }
    return ms / calls;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int calls = argc > 1 ? std::max(1, atoi(argv[1])) : 500;
    if (TestOffice::program().isEmpty()) {
        std::printf("soffice is not installed (package libreoffice-calc-nogui)\n");
        return 1;
    }
    const QString pipe = QStringLiteral("tolvane_bench_%1").arg(QCoreApplication::applicationPid());
    TestOffice office;
    QString error;
    if (!office.start(pipe, &error) || !office.new_spreadsheet(&error)) {
        std::printf("office: %s\n", qPrintable(error));
        return 1;
    }
    int status = 0;
    {
        test::HeadlessSystem system;
        const bool started =
            system.write_ini({{QStringLiteral("SpreadsheetConnection"), office.connection()}}, {{QStringLiteral("M1"), {}}})
            && system.start(QStringLiteral("M1"));
        if (!started) {
            std::printf("the system did not start\n");
            return 1;
        }
        ScriptEngine& engine = *machine(0).script_engine;
        // The first call connects; the figures are for a held connection.
        engine.load_source(QStringLiteral("ExcelAdd 1, 1, \"x\"\n"), ScriptLanguage::Basic, QStringLiteral("bench"));
        engine.run(60000);
        std::printf("spreadsheet cell calls, %d calls each, ms per call\n", calls);
        for (const bool on_worker : {false, true}) {
            for (const Op& op : kOps) {
                const double ms = ms_per_call(engine, op, calls, on_worker);
                if (ms < 0)
                    status = 1;
                else
                    std::printf("  %-10s %-12s %.3f\n", op.name, on_worker ? "worker" : "main thread", ms);
            }
        }
        engine.load_source(QStringLiteral("release_excel\n"), ScriptLanguage::Basic, QStringLiteral("bench"));
        engine.run(60000);
        system.stop();
    }
    office.stop();
    return status;
}
