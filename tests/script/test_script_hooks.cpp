// A machine's script hooks in a headless system: loading the four scripts
// with their compiled flags and the script error box, what a load clears, the
// library functions that line scripts use, how the hooks treat a script
// that fails, is halted or runs out of its time, and line scripts on threads
// other than the main thread (the machine's script turn).

#include "core/app_state.h"
#include "core/machine_table.h"
#include "core/main_thread.h"
#include "script/script_engine.h"
#include "script/script_hooks.h"
#include "support/headless_system.h"

#include <QFile>
#include <QtTest>
#include <atomic>
#include <future>
#include <memory>
#include <thread>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// The four compiled flags as "0100" (input line, output line, send, receive).
QString flags(const MachineSettingsRecord& r)
{
    QString s;
    for (bool f : r.compiled)
        s += f ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

}  // namespace

class TestScriptHooks : public QObject {
    Q_OBJECT

    std::unique_ptr<HeadlessSystem> sys_;

    MachineSettingsRecord& rec() { return machine_record(0); }
    QStringList messages() { return sys_->app_view().messages; }

    // Writes a script into the user data folder and returns its path.
    QString write_script(const QString& name, const QString& text)
    {
        const QString path = sys_->path(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        f.write(text.toUtf8());
        return path;
    }

    // Makes `text` the machine's input line script and loads it.
    void load_input_script(const QString& text, const QString& name = QStringLiteral("in.bas"))
    {
        rec().ReceiveLineScript = write_script(name, text);
        load_machine_script(0, ScriptInputLine);
    }

private Q_SLOTS:
    void init()
    {
        sys_ = std::make_unique<HeadlessSystem>();
        QVERIFY(sys_->write_ini({{"MultiServer", "1"}, {"ComPort1", "/nonexistent"}},
                                {{"Mill", {{"CommPort", "1"}}}}));
        QVERIFY(sys_->start());
    }
    void cleanup()
    {
        sys_.reset();
        app().service.script_time_limit_ms = -1;
    }

    void load_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("file");   // "good", "bad" (compile error), "missing" or none
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("message");  // expected start of the one box; none: no box

        QTest::newRow("input line script") << 1 << "good" << "1000" << "";
        QTest::newRow("output line script") << 2 << "good" << "0100" << "";
        QTest::newRow("send script") << 3 << "good" << "0010" << "";
        QTest::newRow("receive script") << 4 << "good" << "0001" << "";
        QTest::newRow("no file name: nothing loaded") << 2 << "" << "0000" << "";
        QTest::newRow("missing send script")
            << 3 << "missing" << "0000" << "Script Error Cannot Load %1 -Cannot open";
        QTest::newRow("missing receive script: lower-case load")
            << 4 << "missing" << "0000" << "Script Error Cannot load %1 -Cannot open";
        QTest::newRow("compile error names line and column")
            << 1 << "bad" << "0000" << "Script Error Cannot Load %1 -line 2, column";
    }
    void load()
    {
        QFETCH(int, kind);
        QFETCH(QString, file);
        QFETCH(QString, flags);
        QFETCH(QString, message);
        MachineSettingsRecord& r = rec();
        // Another kind is loaded first: the next load clears its flag.
        r.SendLineScript = write_script("other.bas", "SetIOLine GetIOLine\n");
        load_machine_script(0, ScriptOutputLine);
        QCOMPARE(::flags(r), QString("0100"));

        QString path;
        if (file == "good")
            path = write_script("s.bas", "x = 1\n");
        else if (file == "bad")
            path = write_script("s.bas", "x = 1\ny = 2 + * 3\nz = 1\n");
        else if (file == "missing")
            path = sys_->path("gone.bas");
        QString* names[] = {&r.ReceiveLineScript, &r.SendLineScript, &r.SendButtonScript,
                            &r.ReceiveButtonScript};
        *names[kind - 1] = path;

        QCOMPARE(load_machine_script(0, kind), -1);
        QCOMPARE(::flags(r), flags);
        if (message.isEmpty()) {
            QCOMPARE(messages(), QStringList());
        } else {
            QCOMPARE(messages().size(), 1);
            QVERIFY2(messages()[0].startsWith(message.arg(path)), qPrintable(messages()[0]));
        }
    }

    void load_clears_globals_and_print_buffer()
    {
        Machine& m = machine(0);
        m.script_globals[0] = QStringLiteral("kept?");
        m.script_globals[8] = 2.5;
        m.print_buffer << "printed";
        load_machine_script(0, ScriptSendButton);  // no file name: still clears
        for (const script::Value& g : m.script_globals) {
            QVERIFY(g.is_integer());
            QCOMPARE(g.int_value(), 0LL);
        }
        QVERIFY(m.print_buffer.isEmpty());
    }

    void library_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("lines");     // one input hook call per line
        QTest::addColumn<QStringList>("results");
        QTest::addColumn<QString>("status");        // the status text afterwards; none: not checked

        QTest::newRow("GetIOLine and SetIOLine")
            << "in.bas" << "SetIOLine \"<\" & GetIOLine & \">\"\n" << QStringList{"N1", ""}
            << QStringList{"<N1>", "<>"} << "";
        QTest::newRow("machine name")
            << "in.bas" << "SetIOLine GetMachineName\n" << QStringList{"N1"} << QStringList{"Mill"} << "";
        QTest::newRow("first and last line")
            << "in.bas" << "SetIOLine CStr(IsFirstLine) & \",\" & CStr(IsLastLine)\n"
            << QStringList{"N1"} << QStringList{"True,False"} << "";
        QTest::newRow("a global keeps its value from line to line")
            << "in.bas" << "Global3 = Global3 & GetIOLine\nSetIOLine Global3\n"
            << QStringList{"a", "b", "c"} << QStringList{"0a", "0ab", "0abc"} << "";
        QTest::newRow("globals keep any value unchanged")
            << "in.bas"
            << "If GetIOLine = \"set\" Then\n Global1 = 2.5\n Global2 = True\nEnd If\n"
               "SetIOLine Global1 * 2 & \" \" & Global2\n"
            << QStringList{"set", "read"} << QStringList{"5 True", "5 True"} << "";
        QTest::newRow("Note shows the machine's status text")
            << "in.bas" << "Note \"got \" & GetIOLine\n" << QStringList{"N7"} << QStringList{"N7"}
            << "got N7";
        QTest::newRow("Pascal")
            << "in.pas" << "begin\n  SetIOLine(UpperCase(GetIOLine) + ';');\nend.\n"
            << QStringList{"n1"} << QStringList{"N1;"} << "";
    }
    void library()
    {
        QFETCH(QString, file);
        QFETCH(QString, source);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, results);
        QFETCH(QString, status);
        rec().is_first_line = true;
        rec().is_last_line = false;
        load_input_script(source, file);
        QCOMPARE(::flags(rec()), QString("1000"));
        QStringList got;
        for (const QString& line : lines)
            got << run_input_line_script(0, line);
        QCOMPARE(got, results);
        QCOMPARE(messages(), QStringList());
        if (!status.isEmpty()) {
            QCoreApplication::processEvents();
            QCOMPARE(sys_->view(0)->status(), status);
        }
    }

    void dnc_setting_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<bool>("before");
        QTest::addColumn<QString>("after");  // StripBlankLines, SelectStart, RepeatSend

        QTest::newRow("1 on") << "1, 1" << false << "100";
        QTest::newRow("2 on") << "2, 1" << false << "010";
        QTest::newRow("3 on") << "3, 1" << false << "001";
        QTest::newRow("1 off") << "1, 0" << true << "011";
        QTest::newRow("unknown item changes nothing") << "4, 1" << false << "000";
        QTest::newRow("value 2 changes nothing") << "1, 2" << true << "111";
    }
    void dnc_setting()
    {
        QFETCH(QString, call);
        QFETCH(bool, before);
        QFETCH(QString, after);
        MachineSettingsRecord& r = rec();
        r.StripBlankLines = r.SelectStart = r.RepeatSend = before;
        load_input_script("DNCSetting " + call + "\n");
        run_input_line_script(0, "N1");
        const QString state = QString::number(r.StripBlankLines) + QString::number(r.SelectStart)
                              + QString::number(bool(r.RepeatSend));
        QCOMPARE(state, after);
    }

    void failing_input_script_is_reported_once()
    {
        load_input_script("If GetIOLine = \"BAD\" Then x = 1 / 0\nSetIOLine GetIOLine & \"!\"\n");
        QCOMPARE(run_input_line_script(0, "N1"), QString("N1!"));
        QCOMPARE(run_input_line_script(0, "BAD"), QString("BAD"));
        // The rest of the reception arrives unchanged, without more boxes.
        QCOMPARE(run_input_line_script(0, "N2"), QString("N2"));
        QCOMPARE(messages().size(), 1);
        QVERIFY2(messages()[0].startsWith("Script Error " + rec().ReceiveLineScript + " (line 1"),
                 qPrintable(messages()[0]));
        QVERIFY(messages()[0].endsWith("Division by zero"));
    }

    void failing_or_halted_output_script_stops_the_send_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("halt");
        QTest::addColumn<int>("boxes");
        QTest::addColumn<int>("time_limit_ms");  // ScriptTimeLimit; -1: not set
        QTest::newRow("runtime error") << "x = 1 / 0\n" << false << 1 << -1;
        QTest::newRow("halted while it runs") << "Do\nLoop\n" << true << 0 << 0;
        QTest::newRow("stopped by its time limit") << "x = 1\nDo\nLoop\n" << false << 1 << 150;
    }
    void failing_or_halted_output_script_stops_the_send()
    {
        QFETCH(QString, source);
        QFETCH(bool, halt);
        QFETCH(int, boxes);
        QFETCH(int, time_limit_ms);
        app().service.script_time_limit_ms = time_limit_ms;
        MachineSettingsRecord& r = rec();
        r.SendLineScript = write_script("out.bas", source);
        load_machine_script(0, ScriptOutputLine);
        r.abort2 = false;
        std::thread halter;
        if (halt)
            halter = std::thread([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                halt_machine_script(0);
            });
        QString line = "N1";
        const bool go_on = run_output_line_script(0, &line);
        if (halter.joinable())
            halter.join();
        QVERIFY(!go_on);
        QVERIFY(r.abort2);
        QCOMPARE(messages().size(), boxes);
        if (time_limit_ms > 0)
            QCOMPARE(messages()[0], "Script Error " + r.SendLineScript +
                                        " (line 2, column 1): Script Stopped: Time Limit");
    }

    void runaway_input_script_is_stopped_once()
    {
        app().service.script_time_limit_ms = 150;
        load_input_script("SetIOLine GetIOLine & \"!\"\nIf GetIOLine = \"LOOP!\" Then\n  Do\n  Loop\nEnd If\n");
        QCOMPARE(run_input_line_script(0, "N1"), QString("N1!"));
        // Stopped by its time limit: reported like a failing script, and the
        // rest of the reception arrives unchanged without running it again.
        QCOMPARE(run_input_line_script(0, "LOOP"), QString("LOOP"));
        QCOMPARE(run_input_line_script(0, "N2"), QString("N2"));
        QCOMPARE(messages().size(), 1);
        QVERIFY2(messages()[0].startsWith("Script Error " + rec().ReceiveLineScript + " (line 3, column 3)"),
                 qPrintable(messages()[0]));
        QVERIFY(messages()[0].endsWith("Script Stopped: Time Limit"));
    }

    // The output hook on another thread runs the script there: it finishes
    // while the main thread does not look at its events at all.
    void output_hook_runs_on_the_calling_thread()
    {
        MachineSettingsRecord& r = rec();
        r.SendLineScript = write_script("out.bas", "SetIOLine UCase(GetIOLine) & Global1\nGlobal1 = Global1 + 1\n");
        load_machine_script(0, ScriptOutputLine);
        auto done = std::async(std::launch::async, [] {
            QStringList got;
            for (QString line : {QString("n1"), QString("n2")}) {
                if (!run_output_line_script(0, &line))
                    return QStringList{"failed"};
                got << line;
            }
            return got;
        });
        const bool finished = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        if (!finished)
            QTRY_VERIFY_WITH_TIMEOUT(done.wait_for(std::chrono::seconds(0)) == std::future_status::ready, 20000);
        QVERIFY2(finished, "the hook waited for the main thread");
        QCOMPARE(done.get(), QStringList({"N10", "N21"}));
        QCOMPARE(messages(), QStringList());
    }

    // A line script running on another thread holds the machine's turn: the
    // main thread's clear of the globals waits until the run is over, and
    // meanwhile still serves what the script hands to the main thread.
    // A hand-over made while the main thread works for the script (as the
    // Punch function starts the Send action) is done in the script's turn.
    void main_thread_and_a_line_script_on_another_thread_data()
    {
        QTest::addColumn<QString>("function");  // what the script's host function does
        QTest::addColumn<QString>("line");      // the line the script makes
        QTest::addColumn<int>("global1");       // Global1 afterwards

        // The script hands over to the main thread while the main thread waits for its turn.
        QTest::newRow("main waits, serving the script") << "hand over later" << "N1 1" << 0;
        // The main thread, running the script's hand-over, clears the globals.
        QTest::newRow("main works for the script") << "clear on main" << "N1 0" << 0;
    }
    void main_thread_and_a_line_script_on_another_thread()
    {
        QFETCH(QString, function);
        QFETCH(QString, line);
        QFETCH(int, global1);
        ScriptEngine& engine = *machine(0).script_engine;
        std::atomic<bool> in_function{false};
        engine.library().add_function("Helper", "", HostResultKind::None,
                                      [&, function](ScriptEngine& e, const script::ValueList&) {
                                          in_function = true;
                                          const int i = e.tag();
                                          if (function == "hand over later") {
                                              std::this_thread::sleep_for(std::chrono::milliseconds(200));
                                              run_on_main_blocking(i, [] {});
                                          } else {
                                              run_on_main_blocking(i, [i] { clear_script_globals(i); });
                                          }
                                          return script::Value();
                                      });
        MachineSettingsRecord& r = rec();
        r.SendLineScript = write_script("out.bas", "Global1 = 1\nHelper\nSetIOLine GetIOLine & \" \" & Global1\n");
        load_machine_script(0, ScriptOutputLine);
        QVERIFY(r.compiled[ScriptOutputLine - 1]);
        std::atomic<bool> ended{false};
        QString got = "N1";
        bool go_on = false;
        std::thread worker([&] {
            go_on = run_output_line_script(0, &got);
            ended = true;
        });
        if (function == "hand over later") {
            QTRY_VERIFY(in_function.load());
            // Waits for the script's turn: the script still reads its own
            // Global1 after this call began.
            clear_script_globals(0);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(ended.load(), 20000);
        }
        worker.join();
        engine.library().remove("Helper");
        QVERIFY(go_on);
        QCOMPARE(got, line);
        QCOMPARE(machine(0).script_globals[0].int_value(), (long long)global1);
        QCOMPARE(messages(), QStringList());
    }

    // A machine that closes halts its line script on the other thread, and
    // no run starts there afterwards.
    void closed_engine_ends_the_line_script()
    {
        app().service.script_time_limit_ms = 0;  // no budget: only the close ends it
        MachineSettingsRecord& r = rec();
        r.SendLineScript = write_script("out.bas", "Do\nLoop\n");
        load_machine_script(0, ScriptOutputLine);
        ScriptEngine& engine = *machine(0).script_engine;
        std::atomic<bool> ended{false};
        bool go_on = true;
        std::thread worker([&] {
            QString line = "N1";
            go_on = run_output_line_script(0, &line);
            ended = true;
        });
        QTRY_VERIFY(engine.running());
        engine.close();
        QTRY_VERIFY(ended.load());
        worker.join();
        QVERIFY(!go_on);
        QString line = "N2";
        QVERIFY(!run_output_line_script(0, &line));
        QCOMPARE(messages(), QStringList());
    }

    void output_hook_without_ready_script_keeps_the_line()
    {
        MachineSettingsRecord& r = rec();
        r.SendLineScript = sys_->path("gone.bas");
        load_machine_script(0, ScriptOutputLine);
        r.abort2 = false;
        QString line = "N1";
        QVERIFY(run_output_line_script(0, &line));
        QCOMPARE(line, QString("N1"));
        QCOMPARE(r.global_basic_line, QString("N1"));
        QVERIFY(!r.abort2);
    }
};

QTEST_GUILESS_MAIN(TestScriptHooks)
#include "test_script_hooks.moc"
