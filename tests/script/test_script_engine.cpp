// The engine around the interpreter: script files and their language, host
// functions and properties, halting from another thread, and the limits that
// turn runaway scripts into script errors.

#include "script/script_engine.h"

#include <QTemporaryDir>
#include <QtTest>
#include <future>
#include <thread>

using namespace tolvane;
using script::Value;
using script::ValueList;

namespace {

// Collects Out(S) lines of one engine.
struct Collector {
    // Each Out call appends its argument here in call order, so a test can join the lines with '|'
    // and compare the output of one or more runs in a single check.
    QStringList lines;
    // Out is registered on this engine's own library, so only scripts run by e reach it; the
    // lambda captures this, so the Collector must outlive every run of e.
    explicit Collector(ScriptEngine& e)
    {
        e.library().add_function(QStringLiteral("Out"), QStringLiteral("S: string"), HostResultKind::None,
                                 [this](ScriptEngine&, const ValueList& a) {
                                     // a[0] exists because the description declares exactly one
                                     // string parameter, and declared string parameters reach the
                                     // host function as String values.
                                     lines << a[0].string_value();
                                     return Value();
                                 });
    }
};

// On an open failure QVERIFY records the failure and returns from this helper only; the calling
// test goes on and fails later at its own checks.
void write_file(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The file is closed when f leaves scope, so the bytes are on disk before the caller loads the
    // path.
    f.write(bytes);
}

}  // namespace

// QtTest runs each private slot once, and a slot with a matching _data slot once per data row.
class TestScriptEngine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void identity();
    void language_for_data();
    void language_for();
    void load_file_data();
    void load_file();
    void failed_load_replaces_the_script();
    void huge_file_is_refused();
    void param_descriptions_data();
    void param_descriptions();
    void arguments_convert_to_declared_types();
    void results_and_properties();
    void host_faults_and_names();
    void engine_library_before_shared();
    void halt_running_loop_data();
    void halt_running_loop();
    void halt_wakes_a_waiting_host_function();
    void no_second_run_or_load_while_running();
    void each_run_starts_with_fresh_variables();
    void limits_data();
    void limits();
};

// The constructor's number becomes both tag() and the suffix of name(): tag 5 gives "Scripter5".
// With nothing loaded, run() reports NotReady rather than Failed.
void TestScriptEngine::identity()
{
    ScriptEngine e(5);
    QCOMPARE(e.tag(), 5);
    QCOMPARE(e.name(), QStringLiteral("Scripter5"));
    QVERIFY(!e.ready());
    QCOMPARE(e.run().status, ScriptRunStatus::NotReady);
}

// The extension decides for .bas, .vbs and .pas whatever the source says. Only .pcu reads a
// marker, only on the first line, and without one it is Basic.
void TestScriptEngine::language_for_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("pascal");
    QTest::newRow("bas") << "a.bas" << "{$LANGUAGE PASCAL}" << false;
    QTest::newRow("vbs upper case") << "A.VBS" << "" << false;
    QTest::newRow("pas") << "x.pas" << "' LANGUAGE BASIC" << true;
    QTest::newRow("pcu pascal marker") << "x.pcu" << "{$LANGUAGE PASCAL}\nbegin end." << true;
    // Leading blanks, lower case, doubled spaces and a trailing CRLF still count as the Pascal
    // marker.
    QTest::newRow("pcu marker any case and blanks") << "x.pcu" << "  {$language  Pascal }\r\n" << true;
    QTest::newRow("pcu basic marker") << "x.pcu" << "' LANGUAGE BASIC\nx = 1" << false;
    QTest::newRow("pcu without marker") << "x.pcu" << "x = 1" << false;
    // The marker on the second line is ignored, so this file stays Basic.
    QTest::newRow("marker only on the first line") << "x.pcu" << "x = 1\n{$LANGUAGE PASCAL}" << false;
}

void TestScriptEngine::language_for()
{
    QFETCH(QString, file);
    QFETCH(QString, source);
    QFETCH(bool, pascal);
    // language_for is static and needs no engine; only whether Pascal was picked is compared.
    QCOMPARE(ScriptEngine::language_for(file, source) == ScriptLanguage::Pascal, pascal);
}

// Rows with an empty error must load and print output; rows with an error must fail with exactly
// that text after the folder.
void TestScriptEngine::load_file_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("error");  // load error text without the folder; empty when it loads

    QTest::newRow("basic file") << "line.bas" << QByteArray("Out \"G1 \" & 2 * 5\r\n") << "G1 10" << "";
    QTest::newRow("pascal file") << "line.pas" << QByteArray("begin Out('P' + IntToStr(3)); end.") << "P3" << "";
    QTest::newRow("pcu names pascal") << "s.pcu" << QByteArray("{$LANGUAGE PASCAL}\nbegin Out('pas') end.") << "pas" << "";
    QTest::newRow("pcu basic by default") << "s.pcu" << QByteArray("Out \"bas\"") << "bas" << "";
    // The byte order mark must not reach the script, and the bytes after it must produce the
    // single character the row expects.
    QTest::newRow("utf-8 with byte order mark") << "u.bas" << QByteArray("\xEF\xBB\xBFOut \"\xC2\xB0\"") << QString(QChar(0xB0)) << "";
    // Without a byte order mark the single byte still loads and must produce the same character as
    // the row above.
    QTest::newRow("ansi file") << "a.bas" << QByteArray("Out \"\xB0\"") << QString(QChar(0xB0)) << "";
    // Column 6 is where "Out" starts in "If x Out 1" (I=1, f=2, blank=3, x=4, blank=5, O=6), the
    // place the missing 'Then' is reported.
    QTest::newRow("compile error") << "bad.bas" << QByteArray("x = 1\nIf x Out 1\n")
                                   << "" << "bad.bas (line 2, column 6): Expected 'Then'";
}

void TestScriptEngine::load_file()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, output);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    write_file(path, content);
    ScriptEngine e(0);
    Collector out(e);
    const bool loaded = e.load_file(path);
    if (!error.isEmpty()) {
        QVERIFY(!loaded);
        QVERIFY(!e.ready());
        // text() is the full path followed by the place and message, so the expectation joins
        // dir.path(), '/' and the row's error.
        QCOMPARE(e.load_error().text(), dir.path() + QLatin1Char('/') + error);
        QCOMPARE(e.load_error().place_and_message(), error.section(QLatin1String(" ("), 1).remove(QLatin1Char(')')));
        // A failed load leaves nothing to run, so the test stops here.
        return;
    }
    QVERIFY2(loaded, qPrintable(e.load_error().text()));
    QVERIFY(e.ready());
    // file_name() keeps the path exactly as passed to load_file.
    QCOMPARE(e.file_name(), path);
    const ScriptRunResult r = e.run();
    QVERIFY2(r.ok(), qPrintable(r.error.text()));
    QCOMPARE(out.lines.join(QLatin1Char('|')), output);
}

void TestScriptEngine::failed_load_replaces_the_script()
{
    QTemporaryDir dir;
    write_file(dir.filePath("good.bas"), "x = 1");
    ScriptEngine e(0);
    QVERIFY(e.load_file(dir.filePath("good.bas")));
    QVERIFY(!e.load_file(dir.filePath("missing.bas")));
    QVERIFY(!e.ready());
    QCOMPARE(e.load_error().file, dir.filePath("missing.bas"));
    QCOMPARE(e.load_error().line, 0);
    QVERIFY2(e.load_error().message.startsWith(QLatin1String("Cannot open the file")), qPrintable(e.load_error().message));
    QCOMPARE(e.run().status, ScriptRunStatus::NotReady);
}

void TestScriptEngine::huge_file_is_refused()
{
    QTemporaryDir dir;
    QByteArray big;
    // 2000 lines of 10 bytes each make 20000 bytes.
    for (int i = 0; i < 2000; ++i) big += "x = x + 1\n";
    write_file(dir.filePath("big.bas"), big);
    ScriptEngine e(0);
    ScriptLimits limits;
    // 10000 is below the file's 20000 bytes, so the load is refused and the message quotes the
    // real size.
    limits.max_source_bytes = 10000;
    e.set_limits(limits);
    QVERIFY(!e.load_file(dir.filePath("big.bas")));
    QCOMPARE(e.load_error().message, QStringLiteral("The file is too large for a script (20000 bytes)"));
    // A limit equal to the file size lets it load, so the size check refuses only sizes above the
    // limit.
    limits.max_source_bytes = 20000;
    e.set_limits(limits);
    QVERIFY(e.load_file(dir.filePath("big.bas")));
}

void TestScriptEngine::param_descriptions_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("parsed");  // name:type codes (0 string 1 integer 2 double 3 boolean 4 variant)
    QTest::newRow("two") << "Address: string; Value: Double" << true << "Address:0 Value:2";
    QTest::newRow("five") << "Address: string; OldValue: Double; NewValue: Double; NumFormat: Integer; S: string"
                          << true << "Address:0 OldValue:2 NewValue:2 NumFormat:1 S:0";
    // Comma-separated names share the type after them, and type names match in any case
    // ("integer", "Double").
    QTest::newRow("grouped names") << "A, B: integer; V: Variant; F: Boolean" << true << "A:1 B:1 V:4 F:3";
    // An empty description and "-" both mean a function with no parameters.
    QTest::newRow("none") << "" << true << "";
    QTest::newRow("dash") << "-" << true << "";
    QTest::newRow("unknown type") << "X: Foo" << false << "";
    QTest::newRow("no type") << "X" << false << "";
    // An empty part between two semicolons makes the whole description invalid.
    QTest::newRow("empty part") << "A: string;; B: string" << false << "";
}

void TestScriptEngine::param_descriptions()
{
    QFETCH(QString, description);
    QFETCH(bool, valid);
    QFETCH(QString, parsed);
    std::vector<HostParam> params;
    QString error;
    // The parser and add_function must agree: an invalid description gives error text and no
    // parameters, and add_function then refuses the function.
    QCOMPARE(parse_param_description(description, &params, &error), valid);
    QCOMPARE(error.isEmpty(), valid);
    QStringList got;
    for (const HostParam& p : params) got << QStringLiteral("%1:%2").arg(p.name).arg(int(p.type));
    QCOMPARE(got.join(QLatin1Char(' ')), parsed);
    HostLibrary lib;
    QCOMPARE(lib.add_function(QStringLiteral("F"), description, HostResultKind::None,
                              [](ScriptEngine&, const ValueList&) { return Value(); }),
             valid);
    // Looking up "f" finds "F", so function names match regardless of case.
    QCOMPARE(lib.function(QStringLiteral("f")) != nullptr, valid);
}

// Each argument is converted to its declared type before the host function sees it: 12 becomes
// "12", "7" becomes 7, "2.5" becomes 2.5 and 1 becomes True, while the Variant keeps the script's
// own type.
void TestScriptEngine::arguments_convert_to_declared_types()
{
    ScriptEngine e(0);
    ValueList seen;
    e.library().add_function(QStringLiteral("Take"), QStringLiteral("S: string; I: Integer; D: Double; B: Boolean; V: Variant"),
                             HostResultKind::None, [&seen](ScriptEngine&, const ValueList& a) {
                                 seen = a;
                                 return Value();
                             });
    QVERIFY(e.load_source(QStringLiteral("Take 12, \"7\", \"2.5\", 1, \"v\""), ScriptLanguage::Basic));
    QVERIFY(e.run().ok());
    QCOMPARE(seen.size(), std::size_t(5));
    QCOMPARE(seen[0].type(), script::ValueType::String);
    QCOMPARE(seen[0].string_value(), QStringLiteral("12"));
    QCOMPARE(seen[1].type(), script::ValueType::Integer);
    QCOMPARE(seen[1].int_value(), 7LL);
    QCOMPARE(seen[2].type(), script::ValueType::Double);
    QCOMPARE(seen[2].double_value(), 2.5);
    QCOMPARE(seen[3].type(), script::ValueType::Boolean);
    QCOMPARE(seen[3].bool_value(), true);
    QCOMPARE(seen[4].type(), script::ValueType::String);

    QVERIFY(e.load_source(QStringLiteral("begin Take(1.5, 2.5, 3, 'False', 4.5); end."), ScriptLanguage::Pascal));
    QVERIFY(e.run().ok());
    // A Double passed to a string parameter arrives as its text, "1.5".
    QCOMPARE(seen[0].string_value(), QStringLiteral("1.5"));
    QCOMPARE(seen[1].int_value(), 2LL);  // rounds half to even
    QCOMPARE(seen[3].bool_value(), false);
    // The Variant parameter keeps 4.5 as a Double instead of converting it.
    QCOMPARE(seen[4].type(), script::ValueType::Double);

    // 3000000000 does not fit the Integer parameter, and the run fails with Overflow instead of
    // passing a cut-down value.
    QVERIFY(e.load_source(QStringLiteral("Take \"a\", 3000000000, 1, 1, 1"), ScriptLanguage::Basic));
    ScriptRunResult r = e.run();
    QCOMPARE(r.status, ScriptRunStatus::Failed);
    QCOMPARE(r.error.message, QStringLiteral("Overflow"));
    QVERIFY(e.load_source(QStringLiteral("Take \"a\", 1, \"abc\", 1, 1"), ScriptLanguage::Basic));
    r = e.run();
    QCOMPARE(r.error.message, QStringLiteral("Type mismatch: 'abc'"));
    QCOMPARE(r.error.line, 1);
    QCOMPARE(r.error.column, 1);
}

void TestScriptEngine::results_and_properties()
{
    ScriptEngine e(7);
    Collector out(e);
    Value global = Value(0);
    QString folder = QStringLiteral("/data/");
    HostLibrary& lib = e.library();
    // Count declares an Integer result but returns 2.7; the engine converts the result, so the
    // script prints 3.
    lib.add_function(QStringLiteral("Count"), QString(), HostResultKind::Integer,
                     [](ScriptEngine&, const ValueList&) { return Value(2.7); });
    // With "-" as its description Line takes no arguments: Line() loads in Basic, while Line(1) in
    // Pascal is refused at load time.
    lib.add_function(QStringLiteral("Line"), QStringLiteral("-"), HostResultKind::Variant,
                     [](ScriptEngine&, const ValueList&) { return Value(QStringLiteral("N10 G1")); });
    // The host function receives the engine running the script, so this engine's tag 7 reaches the
    // output.
    lib.add_function(QStringLiteral("Machine"), QString(), HostResultKind::Integer,
                     [](ScriptEngine& engine, const ValueList&) { return Value(engine.tag()); });
    lib.add_function(QStringLiteral("Clear"), QString(), HostResultKind::None,
                     [](ScriptEngine&, const ValueList&) { return Value(); });
    // Reads and writes go through lambdas over a local of the test, so the value lives across
    // runs: two runs of Global1 = Global1 + 1 leave 2.
    lib.add_property(QStringLiteral("Global1"), HostParamType::Variant,
                     [&global](ScriptEngine&) { return global; },
                     [&global](ScriptEngine&, const Value& v) { global = v; });
    // The setter stores the string form of whatever the script assigns, so DefaultSaveDir = 42
    // leaves folder as "42".
    lib.add_property(QStringLiteral("DefaultSaveDir"), HostParamType::String,
                     [&folder](ScriptEngine&) { return Value(folder); },
                     [&folder](ScriptEngine&, const Value& v) { folder = v.string_value(); });
    // A property added without a setter is read-only, and assigning to it is refused when loading,
    // not when running.
    lib.add_property(QStringLiteral("IsFirstLine"), HostParamType::Boolean,
                     [](ScriptEngine&) { return Value(true); });

    QVERIFY2(e.load_source(QStringLiteral("Out Count & \",\" & Line() & \",\" & Machine & \",\" & IsFirstLine\n"
                                          "Global1 = Global1 + 1\nDefaultSaveDir = 42\nOut DefaultSaveDir"),
                           ScriptLanguage::Basic),
             qPrintable(e.load_error().text()));
    QVERIFY(e.run().ok());
    QVERIFY(e.run().ok());
    // Both runs print the same two lines, so host functions and properties behave the same on
    // every run.
    QCOMPARE(out.lines.join(QLatin1Char('|')), QStringLiteral("3,N10 G1,7,True|42|3,N10 G1,7,True|42"));
    QCOMPARE(global.int_value(), 2LL);  // host state outlives the runs
    QCOMPARE(folder, QStringLiteral("42"));

    // Read-only properties, value use of a procedure and wrong argument counts are all caught by
    // load_source, before any run.
    QVERIFY(!e.load_source(QStringLiteral("IsFirstLine = False"), ScriptLanguage::Basic));
    QCOMPARE(e.load_error().message, QStringLiteral("Property 'IsFirstLine' is read-only"));
    QVERIFY(!e.load_source(QStringLiteral("x = Clear"), ScriptLanguage::Basic));
    QCOMPARE(e.load_error().message, QStringLiteral("'Clear' is a procedure and returns no value"));
    QVERIFY(!e.load_source(QStringLiteral("begin Out(Line(1)); end."), ScriptLanguage::Pascal));
    QCOMPARE(e.load_error().message, QStringLiteral("Wrong number of arguments for 'Line': 1 given, 0 expected"));
    // A Pascal assignment to a Variant property stores the string unchanged, and reading it back
    // gives "x".
    QVERIFY(e.load_source(QStringLiteral("begin Global1 := 'x'; Out(Global1); end."), ScriptLanguage::Pascal));
    QVERIFY(e.run().ok());
    QCOMPARE(out.lines.last(), QStringLiteral("x"));
}

// A host function reports an error through script::fault; the run fails with that message at the
// calling statement's place, column 3 after two leading blanks, and the lower-case call still
// finds WriteToFile.
void TestScriptEngine::host_faults_and_names()
{
    ScriptEngine e(0);
    e.library().add_function(QStringLiteral("WriteToFile"), QStringLiteral("S: string"), HostResultKind::None,
                             [](ScriptEngine&, const ValueList&) -> Value { script::fault(QStringLiteral("The script file is not open")); });
    QVERIFY(e.load_source(QStringLiteral("x = 1\n  writetofile \"a\"\n"), ScriptLanguage::Basic));
    const ScriptRunResult r = e.run();
    QCOMPARE(r.status, ScriptRunStatus::Failed);
    QCOMPARE(r.error.text(), QStringLiteral("line 2, column 3: The script file is not open"));
}

// An entry in an engine's own library wins over the same name in the shared library, matched
// regardless of case, and an engine without its own entry uses the shared one.
void TestScriptEngine::engine_library_before_shared()
{
    HostLibrary::shared().add_function(QStringLiteral("WhoAmI"), QString(), HostResultKind::Variant,
                                       [](ScriptEngine&, const ValueList&) { return Value(QStringLiteral("shared")); });
    ScriptEngine plain(0), own(1);
    Collector a(plain), b(own);
    own.library().add_function(QStringLiteral("whoami"), QString(), HostResultKind::Variant,
                               [](ScriptEngine&, const ValueList&) { return Value(QStringLiteral("own")); });
    QVERIFY(plain.load_source(QStringLiteral("Out WhoAmI"), ScriptLanguage::Basic));
    QVERIFY(own.load_source(QStringLiteral("Out WhoAmI"), ScriptLanguage::Basic));
    QVERIFY(plain.run().ok());
    QVERIFY(own.run().ok());
    // The shared library is used beyond this test, so the entry added above is removed before the
    // checks.
    HostLibrary::shared().remove(QStringLiteral("WhoAmI"));
    QCOMPARE(a.lines, QStringList{QStringLiteral("shared")});
    QCOMPARE(b.lines, QStringList{QStringLiteral("own")});
}

// The rows cover a loop with a body, an empty For with a huge bound, a Pascal while and an empty
// repeat inside a procedure, so the halt must be noticed in each kind of loop.
void TestScriptEngine::halt_running_loop_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("pascal");
    QTest::newRow("basic do loop") << "n = 0\nDo\n  n = n + 1\nLoop" << false;
    QTest::newRow("basic empty for") << "For i = 1 To 2000000000000: Next" << false;
    QTest::newRow("pascal while") << "var n: Integer; begin while True do n := n + 1; end." << true;
    QTest::newRow("pascal repeat in a procedure") << "procedure P; begin repeat until False; end; begin P; end." << true;
}

void TestScriptEngine::halt_running_loop()
{
    QFETCH(QString, source);
    QFETCH(bool, pascal);
    ScriptEngine e(0);
    QVERIFY(e.load_source(source, pascal ? ScriptLanguage::Pascal : ScriptLanguage::Basic));
    // run() blocks until the script ends, so it runs on another thread; running() is polled first
    // so that halt() arrives after the run has begun.
    std::future<ScriptRunResult> run = std::async(std::launch::async, [&e] { return e.run(); });
    QTRY_VERIFY_WITH_TIMEOUT(e.running(), 10000);
    e.halt();
    QVERIFY(run.wait_for(std::chrono::seconds(30)) == std::future_status::ready);
    QCOMPARE(run.get().status, ScriptRunStatus::Halted);
    // running() is already false once the run's future is ready.
    QVERIFY(!e.running());
    // The engine runs again after a halt.
    QVERIFY(e.load_source(QStringLiteral("x = 1"), ScriptLanguage::Basic));
    QVERIFY(e.run().ok());
}

// sleep_unless_halted returns false when a halt ends the sleep early; woke_early records that
// result.
void TestScriptEngine::halt_wakes_a_waiting_host_function()
{
    ScriptEngine e(0);
    std::atomic<bool> woke_early{false};
    e.library().add_function(QStringLiteral("Wait"), QStringLiteral("Milliseconds: Integer"), HostResultKind::None,
                             [&woke_early](ScriptEngine& engine, const ValueList& a) {
                                 woke_early = !engine.sleep_unless_halted(a[0].to_int32());
                                 return Value();
                             });
    QVERIFY(e.load_source(QStringLiteral("Wait 600000\nx = 1"), ScriptLanguage::Basic));
    std::future<ScriptRunResult> run = std::async(std::launch::async, [&e] { return e.run(); });
    QTRY_VERIFY_WITH_TIMEOUT(e.running(), 10000);
    e.halt();
    // The script asks for a 600000 ms wait, far longer than this 60-second wait, so a ready future
    // shows that the halt cut the sleep short.
    QVERIFY(run.wait_for(std::chrono::seconds(60)) == std::future_status::ready);
    QCOMPARE(run.get().status, ScriptRunStatus::Halted);
    QVERIFY(woke_early.load());
}

void TestScriptEngine::no_second_run_or_load_while_running()
{
    ScriptEngine e(0);
    ScriptRunResult inner;
    bool inner_load = true;
    std::atomic<bool> go{false};
    // Again calls run and load_source from inside the running script, on the run's own thread.
    e.library().add_function(QStringLiteral("Again"), QString(), HostResultKind::None,
                             [&](ScriptEngine& engine, const ValueList&) {
                                 inner = engine.run();
                                 inner_load = engine.load_source(QStringLiteral("y = 2"), ScriptLanguage::Basic);
                                 return Value();
                             });
    e.library().add_function(QStringLiteral("Hold"), QString(), HostResultKind::None,
                             [&](ScriptEngine& engine, const ValueList&) {
                                 // Hold keeps the script running in 5 ms sleeps until the test
                                 // sets go or a halt ends a sleep, so the test thread can try its
                                 // own run and load while the engine is busy.
                                 while (!go.load() && engine.sleep_unless_halted(5)) {}
                                 return Value();
                             });
    QVERIFY(e.load_source(QStringLiteral("Again\nHold"), ScriptLanguage::Basic));
    std::future<ScriptRunResult> run = std::async(std::launch::async, [&e] { return e.run(); });
    QTRY_VERIFY_WITH_TIMEOUT(e.running(), 10000);
    // A run from another thread fails with a busy message, while the nested run inside Again gets
    // a different one, checked below.
    const ScriptRunResult other = e.run();
    QCOMPARE(other.status, ScriptRunStatus::Failed);
    QCOMPARE(other.error.message, QStringLiteral("The script engine is busy running a script"));
    QVERIFY(!e.load_source(QStringLiteral("z = 3"), ScriptLanguage::Basic));
    go = true;
    QVERIFY(run.wait_for(std::chrono::seconds(30)) == std::future_status::ready);
    QVERIFY(run.get().ok());
    QCOMPARE(inner.status, ScriptRunStatus::Failed);
    QCOMPARE(inner.error.message, QStringLiteral("The script is already running"));
    QVERIFY(!inner_load);
    QCOMPARE(e.load_error().message, QStringLiteral("Cannot load a script while the engine runs one"));
    // Both refused loads left the running script in place, so the engine is still ready after the
    // run.
    QVERIFY(e.ready());  // the running script stayed loaded
}

// Script variables start empty on each run: x = x + 1 prints 1 both times, unlike the host
// properties above.
void TestScriptEngine::each_run_starts_with_fresh_variables()
{
    ScriptEngine e(0);
    Collector out(e);
    QVERIFY(e.load_source(QStringLiteral("x = x + 1: Out x"), ScriptLanguage::Basic));
    QVERIFY(e.run().ok());
    QVERIFY(e.run().ok());
    QCOMPARE(out.lines, (QStringList{QStringLiteral("1"), QStringLiteral("1")}));
}

void TestScriptEngine::limits_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("pascal");
    QTest::addColumn<QString>("message");
    // Doubling "ab" gives lengths 2, 4, 8 and so on up to 1024 after nine passes, past the limit
    // of 1000 that limits() sets.
    QTest::newRow("doubling a string") << "s = \"ab\"\nDo\n  s = s & s\nLoop" << false << "Out of string space";
    // Space(5000) alone is above the 1000 limit, so the check applies inside built-in string
    // functions too.
    QTest::newRow("string function") << "s = Space(5000)" << false << "Out of string space";
    // The 900 spaces are under the limit, but replacing each with "xx" would make 1800 characters,
    // so growth inside Replace is checked.
    QTest::newRow("replace growing") << "s = Replace(Space(900), \" \", \"xx\")" << false << "Out of string space";
    // 100000000 elements is far above the 1000000 that limits() allows.
    QTest::newRow("huge array") << "Dim a(100000000)" << false << "Out of memory: array too large";
    // Two dimensions of 2000000 each multiply to 4000000000000 elements, far above the limit.
    QTest::newRow("huge pascal array") << "var a: array[1..2000000, 1..2000000] of Integer; begin end." << true
                                       << "Out of memory: array too large";
    // An empty endless loop reaches the 100000-statement budget set in limits().
    QTest::newRow("statement budget") << "Do: Loop" << false << "Statement limit exceeded";
    // P calls itself with no end, so the nesting depth, not the statement budget, must stop it.
    QTest::newRow("recursion") << "procedure P(n: Integer); begin P(n + 1); end; begin P(0); end." << true
                               << "Out of stack space (calls nested too deeply)";
}

void TestScriptEngine::limits()
{
    QFETCH(QString, source);
    QFETCH(bool, pascal);
    QFETCH(QString, message);
    ScriptEngine e(0);
    ScriptLimits limits;
    limits.max_string_length = 1000;
    limits.max_array_elements = 1000000;
    limits.max_statements = 100000;
    e.set_limits(limits);
    QVERIFY2(e.load_source(source, pascal ? ScriptLanguage::Pascal : ScriptLanguage::Basic),
             qPrintable(e.load_error().text()));
    // Run on a thread of its own, as the port event threads do.
    ScriptRunResult r;
    // join() returns only after the thread has finished, so r is complete before it is checked.
    std::thread([&] { r = e.run(); }).join();
    QCOMPARE(r.status, ScriptRunStatus::Failed);
    QCOMPARE(r.error.message, message);
    // Only a positive line is checked, because each row stops at a different place.
    QVERIFY(r.error.line > 0);
}

// QTEST_GUILESS_MAIN runs the slots without a GUI application, and the .moc include supplies the
// Q_OBJECT code for the class declared in this file.
QTEST_GUILESS_MAIN(TestScriptEngine)
#include "test_script_engine.moc"
