// Scripts write, read back and colour the cells of a running LibreOffice
// Calc through its UNO bridge: a headless office of the test's own, on a pipe
// of its own. Also the notes when no office listens or no spreadsheet is
// open, the faults of a call the office refuses, and an office that stops
// answering (the process stopped with SIGSTOP) while scripts write.

#include "core/app_state.h"
#include "core/machine_table.h"
#include "core/main_thread.h"
#include "core/profile_file.h"
#include "script/script_engine.h"
#include "support/headless_system.h"
#include "support_office.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace tolvane;
using namespace tolvane::test;

namespace {

const int kTimeout = 20000;

struct Run {
    ScriptRunResult result;
    QString printed;  // the print buffer joined with "|"
};

}  // namespace

class TestOfficeCells : public QObject {
    Q_OBJECT

    HeadlessSystem system_;
    TestOffice office_;
    QString pipe_ = QStringLiteral("tolvane_test_%1").arg(QCoreApplication::applicationPid());

    Run run(const QString& source, ScriptLanguage language, int time_limit_ms = 0)
    {
        Machine& m = machine(0);
        m.print_buffer.clear();
        Run r;
        if (!m.script_engine->load_source(source, language, QStringLiteral("t"))) {
            r.result.status = ScriptRunStatus::Failed;
            r.result.error = m.script_engine->load_error();
            return r;
        }
        r.result = m.script_engine->run(time_limit_ms);
        r.printed = m.print_buffer.join(QLatin1Char('|'));
        return r;
    }
    Run basic(const QString& source, int time_limit_ms = 0) { return run(source, ScriptLanguage::Basic, time_limit_ms); }

    QStringList& notes() { return system_.view(0)->statuses; }

    static void set_reply_limit(int seconds)
    {
        QVERIFY(ProfileFile(dnc_ini_path()).write_integer(QStringLiteral("Tolvane"),
                                                          QStringLiteral("SpreadsheetReplyLimit"), seconds));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(system_.ok());
        QVERIFY(system_.write_ini({{QStringLiteral("SpreadsheetConnection"), QStringLiteral("pipe,name=") + pipe_},
                                   {QStringLiteral("MultiServer"), QStringLiteral("1")}},
                                  {{QStringLiteral("M1"), {}}, {QStringLiteral("M2"), {}}}));
        QVERIFY(system_.start(QStringLiteral("M1")));
    }
    void cleanupTestCase()
    {
        basic(QStringLiteral("release_excel\n"));
        office_.stop();
        system_.stop();
    }
    void init() { notes().clear(); }
    void cleanup() { office_.pause(false); }  // never leave the office stopped

    // Before the office starts: nothing listens on the pipe.
    void no_office()
    {
        const Run r = basic(QStringLiteral("ExcelAdd 1, 1, \"x\"\nExcelColor 1, 1, 3\nPrint \"[\" & ExcelGet(1, 1) & \"]\"\n"));
        QVERIFY2(r.result.ok(), qPrintable(r.result.error.text()));
        QCOMPARE(r.printed, QStringLiteral("[]"));
        QTRY_VERIFY_WITH_TIMEOUT(notes().contains(QStringLiteral("Cannot Find Excel")), kTimeout);
        QVERIFY(!notes().contains(QStringLiteral("Excel Start")));
    }

    void office_without_document()
    {
        if (TestOffice::program().isEmpty())
            QSKIP("soffice is not installed (package libreoffice-calc-nogui)");
        QString error;
        QVERIFY2(office_.start(pipe_, &error), qPrintable(error));
        office_.close_documents();
        const Run r = basic(QStringLiteral("Print \"[\" & ExcelGet(1, 1) & \"]\"\nExcelAdd 1, 1, \"x\"\n"));
        QVERIFY2(r.result.ok(), qPrintable(r.result.error.text()));
        QCOMPARE(r.printed, QStringLiteral("[]"));
        QTRY_VERIFY_WITH_TIMEOUT(notes().contains(QStringLiteral("Excel Workbook Not Found")), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(notes().count(QStringLiteral("Excel Workbook Not Found")), 2, kTimeout);  // no sheet held: each call tries again
    }

    void scripts_write_read_and_colour_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("source");
        QTest::newRow("basic") << int(ScriptLanguage::Basic)
                               << QStringLiteral("release_excel\n"
                                                 "ExcelAdd 2, 1, \"12.5\"\n"
                                                 "ExcelAdd 2, 2, \"Tool T1\"\n"
                                                 "ExcelAdd 2, 3, \"=A2*2\"\n"
                                                 "ExcelAdd 0, 1, \"ignored\"\n"
                                                 "ExcelColor 2, 2, 3\n"
                                                 "ExcelColor 2, 1, 4.9\n"
                                                 "ExcelColor 3, 1, 6\n"
                                                 "ExcelColor 3, 1, -4142\n"
                                                 "Print ExcelGet(2, 1)\nPrint ExcelGet(2, 2)\n"
                                                 "Print ExcelGet(2, 3)\nPrint ExcelGet(0, 1)\n");
        QTest::newRow("pascal") << int(ScriptLanguage::Pascal)
                                << QStringLiteral("begin\n"
                                                  "  release_excel;\n"
                                                  "  ExcelAdd(2, 1, '12.5');\n"
                                                  "  ExcelAdd(2, 2, 'Tool T1');\n"
                                                  "  ExcelAdd(2, 3, '=A2*2');\n"
                                                  "  ExcelAdd(1, 0, 'ignored');\n"
                                                  "  ExcelColor(2, 2, 3);\n"
                                                  "  ExcelColor(2, 1, 4.9);\n"
                                                  "  ExcelColor(3, 1, 6);\n"
                                                  "  ExcelColor(3, 1, -4142);\n"
                                                  "  Print(ExcelGet(2, 1)); Print(ExcelGet(2, 2));\n"
                                                  "  Print(ExcelGet(2, 3)); Print(ExcelGet(1, 0));\n"
                                                  "end.\n");
    }
    void scripts_write_read_and_colour()
    {
        QFETCH(int, language);
        QFETCH(QString, source);
        if (TestOffice::program().isEmpty())
            QSKIP("soffice is not installed (package libreoffice-calc-nogui)");
        QString error;
        QVERIFY2(office_.new_spreadsheet(&error), qPrintable(error));
        const Run r = run(source, ScriptLanguage(language));
        QVERIFY2(r.result.ok(), qPrintable(r.result.error.text()));
        QCOMPARE(r.printed, QStringLiteral("12.5|Tool T1|25|"));
        QTRY_VERIFY_WITH_TIMEOUT(notes().contains(QStringLiteral("Excel Start")), kTimeout);
        QCOMPARE(notes().count(QStringLiteral("Excel Start")), 1);  // the sheet is held between calls

        QCOMPARE(office_.cell_number(2, 1), 12.5);  // a number, not text
        QCOMPARE(office_.cell_text(2, 2), QStringLiteral("Tool T1"));
        QCOMPARE(office_.cell_formula(2, 3), QStringLiteral("=A2*2"));
        QCOMPARE(office_.cell_text(1, 1), QString());  // row or column 0 writes nothing
        QCOMPARE(office_.cell_background(2, 2), 0xFF0000);  // index 3: red
        QCOMPARE(office_.cell_background(2, 1), 0x00FF00);  // 4.9 truncated: index 4, green
        QCOMPARE(office_.cell_background(3, 1), -1);        // none again
    }

    // A call the office refuses ends the script with the reason; the
    // connection stays and the next script goes on with it.
    void refused_calls_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("error");
        QTest::newRow("colour index") << QStringLiteral("ExcelColor 1, 1, 57\n") << QStringLiteral("Invalid Colour Index: 57");
        QTest::newRow("cell outside") << QStringLiteral("ExcelAdd 1, 100000, \"x\"\n")
                                      << QStringLiteral("Cell Outside The Sheet: row 1, column 100000");
    }
    void refused_calls()
    {
        QFETCH(QString, source);
        QFETCH(QString, error);
        if (TestOffice::program().isEmpty())
            QSKIP("soffice is not installed (package libreoffice-calc-nogui)");
        QString e;
        QVERIFY2(office_.new_spreadsheet(&e), qPrintable(e));
        QVERIFY(basic(QStringLiteral("release_excel\nExcelAdd 1, 1, \"a\"\n")).result.ok());
        const Run r = basic(source);
        QCOMPARE(r.result.status, ScriptRunStatus::Failed);
        QCOMPARE(r.result.error.message, error);
        const Run next = basic(QStringLiteral("ExcelAdd 1, 1, \"b\"\nPrint ExcelGet(1, 1)\n"));
        QVERIFY2(next.result.ok(), qPrintable(next.result.error.text()));
        QCOMPARE(next.printed, QStringLiteral("b"));
        QTRY_COMPARE_WITH_TIMEOUT(notes().count(QStringLiteral("Excel Start")), 1, kTimeout);
    }

    // The office stops answering (SIGSTOP) while scripts write. The scripts
    // here run on the main thread, as a button script does.
    void hung_office()
    {
        if (TestOffice::program().isEmpty())
            QSKIP("soffice is not installed (package libreoffice-calc-nogui)");
        QString error;
        QVERIFY2(office_.new_spreadsheet(&error), qPrintable(error));
        QVERIFY(basic(QStringLiteral("release_excel\nExcelAdd 1, 1, \"a\"\n")).result.ok());
        office_.pause(true);

        // A halt from another thread ends the waiting call, and the main
        // thread serves other threads' hand-overs while it waits.
        set_reply_limit(120);
        std::atomic<bool> served{false};
        std::atomic<bool> finished{false};
        std::thread halter([&] {
            run_on_main_blocking(1, [&] { served = true; });
            while (!finished) {  // until the run has seen it
                machine(0).script_engine->halt();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        const Run halted = basic(QStringLiteral("ExcelAdd 1, 1, \"b\"\nPrint \"after\"\n"));
        finished = true;
        halter.join();
        QVERIFY(served);
        QCOMPARE(halted.result.status, ScriptRunStatus::Halted);
        QCOMPARE(halted.printed, QString());

        // No halt: the reply limit ends the call.
        set_reply_limit(2);
        const Run limited = basic(QStringLiteral("ExcelAdd 1, 1, \"c\"\n"));
        QCOMPARE(limited.result.status, ScriptRunStatus::Failed);
        QCOMPARE(limited.result.error.message, QStringLiteral("Spreadsheet Not Answering (2 s)"));

        // M2's script, on a thread of its own as a line script runs, takes the
        // turn; M1's call a second later waits for it, but no longer than its
        // own limit.
        set_reply_limit(3);
        ScriptEngine& m2 = *machine(1).script_engine;
        QVERIFY(m2.load_source(QStringLiteral("ExcelAdd 1, 1, \"d\"\n"), ScriptLanguage::Basic));
        ScriptRunResult m2_result;
        std::thread worker([&] { m2_result = m2.run(); });
        QTest::qWait(1000);
        QElapsedTimer held;
        held.start();
        const Run m1 = basic(QStringLiteral("ExcelAdd 1, 2, \"e\"\n"));
        const qint64 m1_ms = held.elapsed();
        worker.join();
        QCOMPARE(m2_result.error.message, QStringLiteral("Spreadsheet Not Answering (3 s)"));
        QCOMPARE(m1.result.error.message, QStringLiteral("Spreadsheet Not Answering (3 s)"));
        // Its limit, not M2's wait and then its own (about 5 s).
        QVERIFY2(m1_ms < 4500, qPrintable(QStringLiteral("M1 held %1 ms").arg(m1_ms)));

        // The office answers again: the halted call's write reaches it now.
        // The calls after it waited for that one instead of connecting to the
        // hung office, so nothing of theirs ever reaches it.
        office_.pause(false);
        QTRY_COMPARE_WITH_TIMEOUT(office_.cell_text(1, 1), QStringLiteral("b"), kTimeout);
        set_reply_limit(15);
        notes().clear();
        const Run next = basic(QStringLiteral("ExcelAdd 5, 1, \"f\"\nPrint ExcelGet(5, 1)\n"));
        QVERIFY2(next.result.ok(), qPrintable(next.result.error.text()));
        QCOMPARE(next.printed, QStringLiteral("f"));
        QTRY_VERIFY_WITH_TIMEOUT(notes().contains(QStringLiteral("Excel Start")), kTimeout);
        QCOMPARE(office_.cell_text(5, 1), QStringLiteral("f"));
        QCOMPARE(office_.cell_text(1, 1), QStringLiteral("b"));
        QCOMPARE(office_.cell_text(1, 2), QString());
    }
};

QTEST_GUILESS_MAIN(TestOfficeCells)
#include "test_office_cells.moc"
