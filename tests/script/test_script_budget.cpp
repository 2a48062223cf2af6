// The time budget of a script run: the watchdog halts a run that takes longer
// than its budget, the run fails with the place it was stopped at, a halt for
// another reason stays a halt, ended runs leave no deadline behind, each
// engine keeps its own budget, and a stop of the system halts every run
// whatever its budget.

#include "script/script_engine.h"
#include "script/script_watchdog.h"

#include <QtTest>
#include <future>

using namespace tolvane;
using script::Value;
using script::ValueList;

namespace {

using namespace std::chrono_literals;

// Adds Wait(ms): sleeps unless the engine is halted.
void add_wait(ScriptEngine& e)
{
    e.library().add_function(QStringLiteral("Wait"), QStringLiteral("Milliseconds: Integer"), HostResultKind::None,
                             [](ScriptEngine& engine, const ValueList& a) {
                                 engine.sleep_unless_halted(a[0].to_int32());
                                 return Value();
                             });
}

std::future<ScriptRunResult> run_async(ScriptEngine& e, int budget_ms)
{
    return std::async(std::launch::async, [&e, budget_ms] { return e.run(budget_ms); });
}

bool ends_within(std::future<ScriptRunResult>& run, std::chrono::seconds limit)
{
    return run.wait_for(limit) == std::future_status::ready;
}

}  // namespace

class TestScriptBudget : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { ScriptWatchdog::shared().clear_stop(); }

    void runaway_is_stopped_at_its_place_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("pascal");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("column");
        QTest::newRow("basic do loop") << "n = 0\nDo\nLoop" << false << 2 << 1;
        QTest::newRow("basic empty while") << "x = 1\nWhile True\nWend" << false << 2 << 1;
        QTest::newRow("pascal repeat in a procedure")
            << "procedure P;\nbegin\n  repeat until False;\nend;\nbegin P; end." << true << 3 << 3;
        // The wait ends early; the next statement is where the run stops.
        QTest::newRow("waiting host function") << "Wait 600000\nx = 1" << false << 2 << 1;
    }
    void runaway_is_stopped_at_its_place()
    {
        QFETCH(QString, source);
        QFETCH(bool, pascal);
        QFETCH(int, line);
        QFETCH(int, column);
        ScriptEngine e(0);
        add_wait(e);
        QVERIFY(e.load_source(source, pascal ? ScriptLanguage::Pascal : ScriptLanguage::Basic,
                              QStringLiteral("loop.bas")));
        const ScriptRunResult result = e.run(100);
        QCOMPARE(result.status, ScriptRunStatus::Failed);
        QVERIFY(result.timed_out);
        QCOMPARE(result.error.message, QString("Script Stopped: Time Limit"));
        QCOMPARE(result.error.file, QString("loop.bas"));
        QCOMPARE(result.error.line, line);
        QCOMPARE(result.error.column, column);
        // The engine runs again afterwards, with a fresh budget.
        QVERIFY(e.load_source(QStringLiteral("x = 1"), ScriptLanguage::Basic));
        QVERIFY(e.run(100).ok());
    }

    // On Error Resume Next takes a script's own errors, never a halt: a
    // runaway that fails on every pass still ends at its time limit or at the
    // engine's halt, in the main program or in a routine.
    void halt_passes_on_error_resume_next_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("time_limit");
        const QString main_loop = QStringLiteral("On Error Resume Next\nDo\n  x = 1 / 0\nLoop");
        const QString in_routine = QStringLiteral(
            "Sub Spin()\n  On Error Resume Next\n  Do\n    x = CInt(\"a\")\n  Loop\nEnd Sub\n"
            "On Error Resume Next\nSpin\nSpin");
        QTest::newRow("main, time limit") << main_loop << true;
        QTest::newRow("main, halt") << main_loop << false;
        QTest::newRow("routine, time limit") << in_routine << true;
        QTest::newRow("routine, halt") << in_routine << false;
    }
    void halt_passes_on_error_resume_next()
    {
        QFETCH(QString, source);
        QFETCH(bool, time_limit);
        ScriptEngine e(0);
        QVERIFY(e.load_source(source, ScriptLanguage::Basic, QStringLiteral("loop.bas")));
        auto run = run_async(e, time_limit ? 100 : 0);
        if (!time_limit) {
            QTRY_VERIFY_WITH_TIMEOUT(e.running(), 10000);
            e.halt();
        }
        QVERIFY(ends_within(run, 30s));
        const ScriptRunResult result = run.get();
        QCOMPARE(result.status, time_limit ? ScriptRunStatus::Failed : ScriptRunStatus::Halted);
        QCOMPARE(result.timed_out, time_limit);
    }

    void runs_within_their_budget_finish()
    {
        ScriptEngine e(0);
        add_wait(e);
        QVERIFY(e.load_source(QStringLiteral("Wait 50\nx = 1"), ScriptLanguage::Basic));
        for (int k = 0; k < 3; ++k)
            QVERIFY(e.run(5000).ok());
        // An ended run's deadline is gone: a later run without a budget that
        // outlasts it is not halted.
        QVERIFY(e.load_source(QStringLiteral("x = 1"), ScriptLanguage::Basic));
        QVERIFY(e.run(100).ok());
        QVERIFY(e.load_source(QStringLiteral("Wait 400\nx = 1"), ScriptLanguage::Basic));
        QVERIFY(e.run(0).ok());
    }

    void reset_halt_is_not_a_time_limit()
    {
        ScriptEngine e(0);
        QVERIFY(e.load_source(QStringLiteral("Do\nLoop"), ScriptLanguage::Basic));
        auto run = run_async(e, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(e.running(), 10000);
        e.halt();
        QVERIFY(ends_within(run, 30s));
        const ScriptRunResult result = run.get();
        QCOMPARE(result.status, ScriptRunStatus::Halted);
        QVERIFY(!result.timed_out);
        QVERIFY(result.error.message.isEmpty());
    }

    void each_engine_keeps_its_own_budget()
    {
        ScriptEngine short_one(0), long_one(1);
        QVERIFY(short_one.load_source(QStringLiteral("Do\nLoop"), ScriptLanguage::Basic));
        QVERIFY(long_one.load_source(QStringLiteral("Do\nLoop"), ScriptLanguage::Basic));
        auto long_run = run_async(long_one, 600000);
        QTRY_VERIFY_WITH_TIMEOUT(long_one.running(), 10000);
        auto short_run = run_async(short_one, 100);
        QVERIFY(ends_within(short_run, 30s));
        QVERIFY(short_run.get().timed_out);
        QVERIFY(long_one.running());
        QVERIFY(!long_one.halt_requested());
        long_one.halt();
        QVERIFY(ends_within(long_run, 30s));
        QCOMPARE(long_run.get().status, ScriptRunStatus::Halted);
    }

    void stop_halts_every_run_whatever_its_budget_data()
    {
        QTest::addColumn<int>("later_runs_ms");
        QTest::newRow("at once") << 0;
        QTest::newRow("after a grace") << 200;
    }
    void stop_halts_every_run_whatever_its_budget()
    {
        QFETCH(int, later_runs_ms);
        ScriptEngine a(0), b(1), later(2);
        for (ScriptEngine* e : {&a, &b, &later})
            QVERIFY(e->load_source(QStringLiteral("Do\nLoop"), ScriptLanguage::Basic));
        auto run_a = run_async(a, 0);
        auto run_b = run_async(b, 600000);
        QTRY_VERIFY_WITH_TIMEOUT(a.running() && b.running(), 10000);
        ScriptWatchdog::shared().stop_all_runs(later_runs_ms);
        QVERIFY(ends_within(run_a, 30s));
        QVERIFY(ends_within(run_b, 30s));
        for (auto* run : {&run_a, &run_b}) {
            const ScriptRunResult r = run->get();
            QCOMPARE(r.status, ScriptRunStatus::Halted);
            QVERIFY(!r.timed_out);
        }
        // A run that starts later, even without a budget, ends too.
        auto run_later = run_async(later, 0);
        QVERIFY(ends_within(run_later, 30s));
        QCOMPARE(run_later.get().status, ScriptRunStatus::Halted);

        // Once the stop is cleared, runs have their own budgets only.
        ScriptWatchdog::shared().clear_stop();
        QVERIFY(later.load_source(QStringLiteral("x = 1"), ScriptLanguage::Basic));
        QVERIFY(later.run(0).ok());
    }
};

QTEST_GUILESS_MAIN(TestScriptBudget)
#include "test_script_budget.moc"
