// The script library's line text and number functions: the "_S" rules as
// scripts in both languages, the number formats, the forms that act on the
// caret's line or the selected lines of a machine's editor (also from a
// script running off the main thread), and the comment delimiters taken from
// the machine selected in the main window.

#include "core/app_state.h"
#include "core/machine_table.h"
#include "script/library/comment_delimiters.h"
#include "script/library/number_formats.h"
#include "script/library/script_design_ops.h"
#include "script/library/selected_lines.h"
#include "script/script_engine.h"
#include "support/headless_system.h"
#include "support_script_runner.h"

#include <QElapsedTimer>
#include <QTest>
#include <thread>

using namespace tolvane;
using namespace tolvane::test;

// Lets ScriptLanguage serve as a QTest data column type, which addColumn<ScriptLanguage> and
// QFETCH below need.
Q_DECLARE_METATYPE(ScriptLanguage)

namespace {

// A call written with single-quoted strings, as Pascal writes it; Basic gets
// double quotes.
QString in_language(const QString& call, ScriptLanguage language)
{
    // The data rows are written with single-quoted strings, so a Pascal call passes through
    // unchanged.
    if (language == ScriptLanguage::Pascal)
        return call;
    QString basic = call;
    // Every single quote is replaced, including any inside a string, so "Front('/')" becomes
    // "Front("/")".
    basic.replace(QLatin1Char('\''), QLatin1Char('"'));
    return basic;
}

// A script that writes the value of `expression` with Out.
QString out_script(const QString& expression, ScriptLanguage language)
{
    const QString e = in_language(expression, language);
    // Pascal needs a full begin...end. program around Out, while Basic takes a bare Out statement
    // ended by a newline; for example "GetComment" becomes "Out GetComment\n" in Basic.
    return language == ScriptLanguage::Pascal ? "begin Out(" + e + "); end." : "Out " + e + "\n";
}

// A script that calls the procedure `call` (then writes "done").
QString call_script(const QString& call, ScriptLanguage language)
{
    const QString c = in_language(call, language);
    // Basic calls a procedure with the Call keyword. The trailing "done" line shows that the
    // script ran on past the call.
    return language == ScriptLanguage::Pascal ? "begin " + c + "; Out('done'); end."
                                              : "Call " + c + "\nOut \"done\"\n";
}

// Adds the same expression and expected text twice, once per language, suffixing the row name with
// ", Basic" or ", Pascal" so the names stay unique; the table's columns must be the language
// followed by two strings.
void add_language_rows(const char* name, const QString& a, const QString& b)
{
    QTest::newRow(qPrintable(QStringLiteral("%1, Basic").arg(name))) << ScriptLanguage::Basic << a << b;
    QTest::newRow(qPrintable(QStringLiteral("%1, Pascal").arg(name))) << ScriptLanguage::Pascal << a << b;
}

}  // namespace

// Test slots either run a script on their own through run_script or start a HeadlessSystem with
// machines and editors; cleanup drops that system after every row.
class LineTextTest : public QObject {
    Q_OBJECT

    std::unique_ptr<HeadlessSystem> sys_;

    // A system with the machines named, the first selected; each entry is
    // the machine's StartCommentChar and EndCommentChar ("" leaves the keys out).
    void start_system(const QList<QPair<QString, QString>>& delimiters = {{"(", ")"}})
    {
        // Any system left from an earlier call is replaced by a new one.
        sys_ = std::make_unique<HeadlessSystem>();
        QList<MachineSection> machines;
        // The application section gets one ComPortN key per machine below, numbered from 1 like
        // the machines' CommPort keys.
        QMap<QString, QString> app_keys{{"MultiServer", "1"}};
        for (int k = 0; k < delimiters.size(); ++k) {
            QMap<QString, QString> keys{{"CommPort", QString::number(k + 1)}};
            // An empty string leaves the key out, so a test can set up a machine with no delimiter
            // setting of its own.
            if (!delimiters[k].first.isEmpty())
                keys["StartCommentChar"] = delimiters[k].first;
            if (!delimiters[k].second.isEmpty())
                keys["EndCommentChar"] = delimiters[k].second;
            // Machines are named M1, M2, ... in list order, and the first one is selected.
            machines << MachineSection{QStringLiteral("M%1").arg(k + 1), keys};
            app_keys[QStringLiteral("ComPort%1").arg(k + 1)] = "/nonexistent";
        }
        // The settings are written before the system starts from them, and each step is checked.
        QVERIFY(sys_->write_ini(app_keys, machines));
        QVERIFY(sys_->start());
    }

    // m must index a machine created by start_system, counted from 0.
    HeadlessMachineView& editor(int m = 0) { return *sys_->view(m); }

    // Runs `source` as machine m's script; returns the Out lines joined with
    // "|", or "error: MESSAGE" when the run fails.
    QString run_on_machine(const QString& source, ScriptLanguage language, int m = 0)
    {
        // Each machine has its own engine, and Out is added to that engine's library only for this
        // run.
        ScriptEngine& engine = *machine(m).script_engine;
        QStringList out;
        // The lambda captures the local list by reference and appends the text of its first
        // argument, so Out must be gone from the library before this function returns.
        engine.library().add_function("Out", "S: string", HostResultKind::None,
                                      [&out](ScriptEngine&, const script::ValueList& a) {
                                          out << a[0].to_string();
                                          return script::Value();
                                      });
        // A load failure gives "load error: MESSAGE", which keeps it apart from a run failure's
        // "error: MESSAGE".
        if (!engine.load_source(source, language, "t"))
            return "load error: " + engine.load_error().message;
        const ScriptRunResult r = engine.run();
        // Out is removed before the result is read, so no library entry is left pointing at the
        // local list.
        engine.library().remove("Out");
        // Two Out calls writing "a" and "b" give "a|b". A failed run returns only its error
        // message, and anything written before the failure is dropped.
        return r.ok() ? out.join('|') : "error: " + r.error.message;
    }

private Q_SLOTS:
    // Runs once before the first test, so the design ops are registered for every row.
    void initTestCase() { register_script_design_ops(); }
    // Runs after every data row, so each row that needs a system starts a fresh one with
    // start_system.
    void cleanup() { sys_.reset(); }

    // The "_S" rules with the default delimiters "(" and ")".
    void text_rules_data()
    {
        // The column order matches what add_language_rows streams: the language, then two strings.
        QTest::addColumn<ScriptLanguage>("language");
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("expected");

        // Values: after the whole address, upper-cased, without comment and
        // spaces, read as an expression.
        add_language_rows("value", "GetValue_S('x', 'N10 G1 X12.5 Y-3 (X99)')", "12.5");
        // The value is evaluated as an expression: "1.5*2" gives 3.
        add_language_rows("value is an expression", "GetValue_S('X', 'G1 X1.5*2')", "3");
        // Spaces inside the value are dropped, so "Y 1 2" reads as 12.
        add_language_rows("value with spaces", "GetValue_S('Y', 'G1 Y 1 2')", "12");
        // In these rows a missing address, a missing value, a value found only in the comment and
        // an empty address all give -9999.9999, while an unreadable value such as "X-" gives 0.
        add_language_rows("missing address", "GetValue_S('Z', 'G1 X1')", "-9999.9999");
        add_language_rows("missing value", "GetValue_S('X', 'G1 X')", "-9999.9999");
        add_language_rows("invalid value", "GetValue_S('X', 'G1 X-')", "0");
        add_language_rows("value only in the comment", "GetValue_S('X', 'G1 (X5)')", "-9999.9999");
        add_language_rows("empty address", "GetValue_S('', 'G1 X1')", "-9999.9999");
        // A multi-letter address is matched as a whole: "M98P" reads 1234 from "M98P1234".
        add_language_rows("longer address", "GetValue_S('M98P', 'M98P1234')", "1234");

        // The address argument is upper-cased, so 'g' finds "G1"; the line itself is not, so 'X'
        // misses "x1".
        add_language_rows("has address", "HasAddress_S('g', 'N1 G1 X1')", "True");
        add_language_rows("address only in the comment", "HasAddress_S('Y', 'G1 X1 (Y2)')", "False");
        add_language_rows("line not upper-cased", "HasAddress_S('X', 'g1 x1')", "False");

        // Comments.
        add_language_rows("comment", "GetComment_S('G1 X1 (ROUGH) Y2')", "(ROUGH)");
        // A comment that is never closed runs to the end of the line.
        add_language_rows("comment to the line end", "GetComment_S('G1 (OPEN')", "(OPEN");
        add_language_rows("no comment", "GetComment_S('G1 X1')", "");
        // When an end delimiter comes before the start delimiter, the line counts as having no
        // comment: GetComment_S gives "" and StripComment_S leaves the line unchanged.
        add_language_rows("end before start", "GetComment_S(') G1 (')", "");
        // Only the comment text is removed, so the spaces on both sides of it remain: "G1 (A) X1"
        // becomes "G1  X1".
        add_language_rows("strip comment keeps spaces", "StripComment_S('G1 (A) X1')", "G1  X1");
        add_language_rows("strip: end before start", "StripComment_S(') G1 (')", ") G1 (");

        // Spacing.
        add_language_rows("strip spaces", "StripSpaces_S('G1 X 10 (A B)')", "G1X10(A B)\r\n");
        add_language_rows("strip spaces of an empty line", "StripSpaces_S('')", "");
        // A space goes before each address letter, and a comment found mid-line is moved to the
        // end with no space before it.
        add_language_rows("add spaces", "AddSpaces_S('N10G1X5.Y2')", "N10 G1 X5. Y2");
        add_language_rows("add spaces, comment moved", "AddSpaces_S('G1(A1B)X1Y2')", "G1 X1 Y2(A1B)");

        // Front_S and Rear_S put their text before or after the line exactly as given, spaces
        // included.
        add_language_rows("front", "Front_S('/', 'G1 X1')", "/G1 X1");
        add_language_rows("rear", "Rear_S(' M8', 'G1 X1')", "G1 X1 M8");

        // Removing a word.
        add_language_rows("remove", "Remove_S('X', 'G1 X10 Y5')", "G1 Y5");
        add_language_rows("remove the first word", "Remove_S('G', 'G1 X10')", "X10");
        // Removing a word also moves a comment that stood before the end of the line to the end,
        // leaving a double space behind; removing '(' drops the comment and keeps the space before
        // it.
        add_language_rows("remove, comment moved", "Remove_S('X', 'G1 X10 (A) Y5')", "G1  Y5(A)");
        add_language_rows("remove the comment", "Remove_S('(', 'G1 X1 (NOTE)')", "G1 X1 ");
        add_language_rows("remove a missing word", "Remove_S('Z', 'G1 X1 (A)')", "G1 X1 (A)");

        // Replacing, scaling, offsetting.
        add_language_rows("replace the first only", "ReplaceValue_S('X', 2, 'G1 X1.5 (X9)')", "G1 X2.0 (X9)");
        add_language_rows("replace in the comment", "ReplaceValue_S('X', 2, '(X9)')", "(X2.0)");
        // Results are rounded to four decimals: 0.1 * 3 is 0.30000000000000004 as a double and is
        // written "0.3".
        add_language_rows("scale", "Scale_S('X', 2, 'G1 X1.25')", "G1 X2.5");
        add_language_rows("scale rounds to four decimals", "Scale_S('X', 3, 'G1 X0.1')", "G1 X0.3");
        // A whole-number result gets a trailing point ("X10."), whether or not the old value had
        // one.
        add_language_rows("scale a whole number", "Scale_S('X', 2, 'G1 X5')", "G1 X10.");
        add_language_rows("scale a value with a point", "Scale_S('X', 2, 'G1 X2. Y1')", "G1 X4. Y1");
        // The sign is kept as part of the value: -.5 + 1 gives 0.5.
        add_language_rows("offset a signed value", "Offset_S('Z', 1, 'G1 Z-.5')", "G1 Z0.5");
        // A zero value, a scale factor of 0, and a value that follows a second comment each leave
        // the line unchanged in these rows.
        add_language_rows("scale a zero value", "Scale_S('X', 2, 'G1 X0')", "G1 X0");
        add_language_rows("scale by 0", "Scale_S('X', 0, 'G1 X1/2')", "G1 X1/2");
        add_language_rows("scale, second comment", "Scale_S('X', 2, 'G1 (A) X1 (B)')", "G1 (A) X1 (B)");
        add_language_rows("offset, missing address", "Offset_S('Y', 1, 'G1 X10')", "G1 X10");
        add_language_rows("offset with comment", "Offset_S('X', 0.5, 'G1 X10 (A)')", "G1 X10.5 (A)");
        // When the comment stands before the changed value, it is moved to the end: "G1 (A) X10"
        // offset by -1 becomes "G1  X9.(A)".
        add_language_rows("offset, comment moved", "Offset_S('X', -1, 'G1 (A) X10')", "G1  X9.(A)");

        // Conditional change.
        add_language_rows("change when equal", "ChangeV_S('F', 100, 250, 0, 'G1 X5 F100')", "G1 X5 F250.");
        add_language_rows("change always", "ChangeV_S('F', 100, 250, 1, 'G1 X5 F100')", "G1 X5 F250.");
        add_language_rows("no change when not equal", "ChangeV_S('F', 100, 250, 0, 'G1 F120')", "G1 F120");
        add_language_rows("change when less", "ChangeV_S('F', 100, 80, 2, 'G1 F120')", "G1 F120");
        add_language_rows("change when greater", "ChangeV_S('F', 100, 80, 3, 'G1 F120')", "G1 F80.");
        // Mode 301 writes the new value 1.5 as "1500", with three implied decimals as the row name
        // says.
        add_language_rows("three implied decimals", "ChangeV_S('X', 0, 1.5, 301, 'G1 X2.')", "G1 X1500");
        // Mode 405 writes the found value 1.5 as "15000" instead of the new value 0.
        add_language_rows("found value rewritten", "ChangeV_S('X', 0, 0, 405, 'G1 X1.5')", "G1 X15000");
        // Mode 901 writes 7.6 rounded to "8" with no decimal point; an unknown mode such as 7
        // changes nothing.
        add_language_rows("no implied decimals", "ChangeV_S('X', 0, 7.6, 901, 'G1 X2')", "G1 X8");
        add_language_rows("unknown mode", "ChangeV_S('X', 0, 1, 7, 'G1 X2')", "G1 X2");
        add_language_rows("comment moved to the end", "ChangeV_S('X', 2, 3, 0, 'G1 (A) X2')", "G1  X3.(A)");
        // Mode 4 finds and changes a value inside the comment.
        add_language_rows("mode 4 changes the comment", "ChangeV_S('X', 0, 3, 4, 'G1 (X2)')", "G1 (X3.)");
        add_language_rows("whole address", "ChangeV_S('M98P', 0, 200, 1, 'M98P100')", "M98P200.");

        // Rotation about the origin.
        add_language_rows("rotate", "Rotate_S(90, 'G1 X10 Y0')", "G1 X0.0 Y10.0");
        // A missing Y or J word is appended straight after the last word with no space; I5 as a
        // centre becomes I0.0 and J5.0.
        add_language_rows("rotate appends Y", "Rotate_S(90, 'G1 X10')", "G1 X0.0Y10.0");
        add_language_rows("rotate a line starting with X", "Rotate_S(90, 'X10')", "X0.0Y10.0");
        add_language_rows("rotate an arc centre", "Rotate_S(90, 'G2 X10 I5')", "G2 X0.0 I0.0Y10.0J5.0");
        add_language_rows("rotate by 180 keeps the comment", "Rotate_S(180, 'G1 X1 Y2 (P)')", "G1 X-1.0 Y-2.0 (P)");
        // An angle of 0, or a line that holds only a comment, leaves the text unchanged.
        add_language_rows("rotate by 0", "Rotate_S(0, 'G1 X10')", "G1 X10");
        add_language_rows("rotate a comment", "Rotate_S(90, '(ONLY A COMMENT)')", "(ONLY A COMMENT)");

        add_language_rows("format number", "FormatNumber(100.5)", "100.5");
    }
    // The row's expression is written out with Out and run on its own. Load and finish are checked
    // first, so a failing row reports where the error is.
    void text_rules()
    {
        QFETCH(ScriptLanguage, language);
        QFETCH(QString, expression);
        QFETCH(QString, expected);
        const ScriptOutcome r = run_script(out_script(expression, language), language);
        QVERIFY2(r.loaded, qPrintable(error_place(r.error)));
        QVERIFY2(r.status == ScriptRunStatus::Finished, qPrintable(error_place(r.error)));
        QCOMPARE(r.output, expected);
    }

    // A scaled or offset value that is no plain number ends the script.
    void value_text_errors_data()
    {
        // message is compared with the run error's text alone; the position is checked separately.
        QTest::addColumn<ScriptLanguage>("language");
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("message");
        // Scaling "1/2" by 2 fails here, although scaling it by 0 in text_rules leaves it
        // unchanged. "X" followed by a space has an empty value, which also fails.
        add_language_rows("scale a fraction", "Scale_S('X', 2, 'G1 X1/2')", "'1/2' is not a valid floating point value");
        add_language_rows("offset an empty value", "Offset_S('X', 1, 'G1 X Y2')", "'' is not a valid floating point value");
    }
    void value_text_errors()
    {
        QFETCH(ScriptLanguage, language);
        QFETCH(QString, expression);
        QFETCH(QString, message);
        const ScriptOutcome r = run_script(out_script(expression, language), language);
        QVERIFY(r.loaded);
        QCOMPARE(r.status, ScriptRunStatus::Failed);
        QCOMPARE(r.error.message, message);
        QCOMPARE(r.error.line, 1);
    }

    // The library's format functions are called directly, with no script involved.
    void number_formats_data()
    {
        QTest::addColumn<QString>("format");  // "number", "general" or "implied N"
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("number 12.5") << "number" << 12.5 << "12.5";
        QTest::newRow("number 100") << "number" << 100.0 << "100.0";
        // "number" rounds to four decimals (1.23456 gives 1.2346), rounds half up (1.00005 gives
        // 1.0001) and always keeps at least one decimal (100 gives "100.0").
        QTest::newRow("number rounded") << "number" << 1.23456 << "1.2346";
        QTest::newRow("number negative") << "number" << -0.25 << "-0.25";
        QTest::newRow("number 0") << "number" << 0.0 << "0.0";
        QTest::newRow("number 0.05") << "number" << 0.05 << "0.05";
        QTest::newRow("number half up") << "number" << 1.00005 << "1.0001";
        // A value that rounds to zero is written without a minus sign.
        QTest::newRow("number rounds to minus zero") << "number" << -0.00001 << "0.0";
        // "general" ends a whole number with a point ("10.", "0.") and gives 0.1 + 0.2 as "0.3",
        // not its full double digits.
        QTest::newRow("general 10") << "general" << 10.0 << "10.";
        QTest::newRow("general 0.5") << "general" << 0.5 << "0.5";
        QTest::newRow("general -2.25") << "general" << -2.25 << "-2.25";
        QTest::newRow("general 0") << "general" << 0.0 << "0.";
        QTest::newRow("general 15 digits") << "general" << 0.1 + 0.2 << "0.3";
        QTest::newRow("general small") << "general" << 0.00001 << "0.00001";
        // Below 0.00001 the exponent form is used, also ending with a point: "1E-6.".
        QTest::newRow("general tiny") << "general" << 0.000001 << "1E-6.";
        // "implied N" multiplies by 10^N, rounds, and writes no point: 1.5 with N = 3 gives
        // "1500", 0.25 with N = 2 gives "025" with its leading zero, and 2.5 with N = 0 gives "3".
        QTest::newRow("implied 3") << "implied 3" << 1.5 << "1500";
        QTest::newRow("implied 2") << "implied 2" << 0.25 << "025";
        QTest::newRow("implied 2 negative") << "implied 2" << -0.25 << "-025";
        QTest::newRow("implied 0") << "implied 0" << 7.6 << "8";
        QTest::newRow("implied 0 half") << "implied 0" << 2.5 << "3";
        // 1.005 has no exact double and times 100 falls just under 100.5, yet the expected result
        // is "101", as for the decimal as written.
        QTest::newRow("implied 2 as written") << "implied 2" << 1.005 << "101";
    }
    void number_formats()
    {
        QFETCH(QString, format);
        QFETCH(double, value);
        QFETCH(QString, expected);
        // For "implied N", the text after the space gives N.
        if (format == "number")
            QCOMPARE(format_number(value), expected);
        else if (format == "general")
            QCOMPARE(format_general(value), expected);
        else
            QCOMPARE(format_implied_decimals(value, format.section(' ', 1).toInt()), expected);
    }

    // The forms without "_S" on a machine's editor: the selected lines, or
    // the caret's line when nothing is selected.
    void selected_lines_data()
    {
        QTest::addColumn<ScriptLanguage>("language");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("selection");  // "first-last" (1-based) or "caret N"
        QTest::addColumn<QString>("lines");      // the editor after, "|" between lines
        QTest::addColumn<QString>("selected");   // the selection after, "first-last" or "none"

        // The editor holds: G1 X1 (A) | G1 X2 | G1 X3 | M30
        for (const ScriptLanguage language : {ScriptLanguage::Basic, ScriptLanguage::Pascal}) {
            // Used only to build the row names, which end in ", Basic" or ", Pascal".
            const char* lang = language == ScriptLanguage::Basic ? "Basic" : "Pascal";
            // Starts a row with the language already streamed; each caller streams the other four
            // columns in order.
            auto row = [&](const char* name) -> QTestData& {
                return QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(name, lang))) << language;
            };
            // Each selected line is changed and the selection stays as it was.
            row("front") << "Front('/')" << "2-3" << "G1 X1 (A)|/G1 X2|/G1 X3|M30" << "2-3";
            // With no selection only the caret's line changes, and there is still no selection
            // afterwards.
            row("rear on the caret line") << "Rear(' M8')" << "caret 2" << "G1 X1 (A)|G1 X2 M8|G1 X3|M30" << "none";
            row("remove") << "Remove('X')" << "1-2" << "G1 (A)|G1|G1 X3|M30" << "1-2";
            // Unlike StripSpaces_S, the editor form adds no CR LF, so the line count stays the
            // same.
            row("strip spaces adds no lines") << "StripSpaces()" << "1-3" << "G1X1(A)|G1X2|G1X3|M30" << "1-3";
            // "M30" already has no word to split, so the text and the modified flag stay
            // unchanged.
            row("add spaces") << "AddSpaces()" << "4-4" << "G1 X1 (A)|G1 X2|G1 X3|M30" << "4-4";
            row("strip comment") << "StripComment()" << "caret 1" << "G1 X1 |G1 X2|G1 X3|M30" << "none";
            // Across all four lines, mode 0 changes only the line whose X equals 2.
            row("change") << "ChangeV('X', 2, 5, 0)" << "1-4" << "G1 X1 (A)|G1 X5.|G1 X3|M30" << "1-4";
            row("offset") << "Offset('X', 0.5)" << "1-3" << "G1 X1.5 (A)|G1 X2.5|G1 X3.5|M30" << "1-3";
            row("scale") << "Scale('X', 10)" << "2-3" << "G1 X1 (A)|G1 X20.|G1 X30.|M30" << "2-3";
            row("replace value") << "ReplaceValue('X', 7)" << "caret 3" << "G1 X1 (A)|G1 X2|G1 X7.0|M30" << "none";
            row("rotate") << "Rotate(90)" << "2-2" << "G1 X1 (A)|G1 X0.0Y2.0|G1 X3|M30" << "2-2";
            row("a line break makes a line") << "Front('%' + Chr(13) + Chr(10))" << "1-1"
                                              << "%|G1 X1 (A)|G1 X2|G1 X3|M30" << "1-1";
            row("selection grows with new lines") << "Rear(Chr(10) + 'M1')" << "2-3"
                                                  << "G1 X1 (A)|G1 X2|M1|G1 X3|M1|M30" << "2-5";
            // "1" in "G1 X1 (A)" is followed by no value.
            row("a value that is no number changes nothing") << "Scale('1', 2)" << "1-4"
                                                             << "G1 X1 (A)|G1 X2|G1 X3|M30" << "1-4";
        }
    }
    // Loads the four-line editor, sets the caret or selection, runs the call as the first
    // machine's script, then checks the output, the text, the modified flag, the selection and the
    // recorded line operation.
    void selected_lines()
    {
        QFETCH(ScriptLanguage, language);
        QFETCH(QString, call);
        QFETCH(QString, selection);
        QFETCH(QString, lines);
        QFETCH(QString, selected);
        // Each row starts its own system, which cleanup drops afterwards.
        start_system();
        HeadlessMachineView& view = editor();
        view.set_lines({"G1 X1 (A)", "G1 X2", "G1 X3", "M30"});
        // "caret N" moves the caret to 0-based line N-1 with nothing selected; "a-b" selects lines
        // a-1 to b-1.
        if (selection.startsWith("caret "))
            view.move_caret_to_line(selection.mid(6).toInt() - 1);
        else
            view.select_lines(selection.section('-', 0, 0).toInt() - 1, selection.section('-', 1).toInt() - 1);
        // Kept so the modified flag can be checked against whether the text actually changed.
        const QStringList before = view.lines();

        const QString out = run_on_machine(call_script(call, language), language);
        // Only the Scale('1', 2) row expects the run to fail, and its expected text shows that no
        // line was changed, not even the first selected one.
        if (call.startsWith("Scale('1'"))
            QCOMPARE(out, QString("error: '' is not a valid floating point value"));
        else
            QCOMPARE(out, QString("done"));
        QCOMPARE(view.lines().join('|'), lines);
        // The flag must be set exactly when the text differs; AddSpaces on "M30" leaves it clear.
        QCOMPARE(view.modified(), view.lines() != before);
        // A start line below 0 means nothing is selected; otherwise the range is reported 1-based,
        // like the selection column.
        const QString now = view.selection_start_line() < 0
                                ? QString("none")
                                : QStringLiteral("%1-%2").arg(view.selection_start_line() + 1).arg(view.selection_end_line() + 1);
        QCOMPARE(now, selected);
        // After every call, including the failing one, the recorded line-operation code is back to
        // None.
        QCOMPARE(selected_line_operation_record().code, LineOperationCode::None);
    }

    // GetValue, HasAddress and GetComment read the caret's line.
    void caret_line_data()
    {
        QTest::addColumn<ScriptLanguage>("language");
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("expected");
        // The address is matched case-insensitively, so 'y' reads -3 from the caret's line "G1
        // X12.5 Y-3 (FACE)".
        add_language_rows("value", "GetValue('y')", "-3");
        add_language_rows("has address", "HasAddress('X')", "True");
        // Called with no parentheses, as a function without arguments.
        add_language_rows("comment", "GetComment", "(FACE)");
    }
    void caret_line()
    {
        QFETCH(ScriptLanguage, language);
        QFETCH(QString, expression);
        QFETCH(QString, expected);
        start_system();
        // The caret goes on line index 1, the line that has a Y word and a comment.
        editor().set_lines({"G0 Z5", "G1 X12.5 Y-3 (FACE)", "M30"});
        editor().move_caret_to_line(1);
        QCOMPARE(run_on_machine(out_script(expression, language), language), expected);
        // With an empty document there is no caret line, and GetComment writes an empty line, so
        // the output is "".
        editor().clear_document();
        QCOMPARE(run_on_machine(out_script("GetComment", language), language), QString());
    }

    // A script on a thread of its own reaches the editor through the main
    // thread, which goes on handling events meanwhile.
    void selected_lines_off_the_main_thread()
    {
        // The worker thread calls the editor forms, which per the comment above reach the editor
        // through the main thread.
        start_system();
        editor().set_lines({"X1", "X2", "X3"});
        editor().select_lines(0, 2);
        QString out;
        std::atomic<bool> done{false};
        // The run happens entirely on the worker thread; out is written there and read only after
        // join.
        std::thread worker([&] {
            // Scale(3) changes all three selected lines. GetValue_S then reads 4 from "X4 (Z",
            // where the unclosed comment hides nothing before it.
            out = run_on_machine("Call Scale(\"X\", 3)\nOut GetValue_S(\"X\", \"X4 (Z\")\n", ScriptLanguage::Basic);
            // Set last, so the loop below stops only after out has been written.
            done = true;
        });
        QElapsedTimer waited;
        waited.start();
        // The main thread keeps processing events in 20 ms slices so the worker's editor requests
        // are served, giving up after 20 s.
        while (!done && waited.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // join must come before out is read, since the worker writes it.
        worker.join();
        QCOMPARE(out, QString("4"));
        // 1, 2 and 3 scaled by 3 are whole numbers, so each gets a trailing point.
        QCOMPARE(editor().lines(), QStringList({"X3.", "X6.", "X9."}));
    }

    // The delimiters come from the machine selected in the main window, not
    // the script's machine; an empty setting keeps the delimiter in force.
    void delimiters_of_the_selected_machine()
    {
        // M1 uses parentheses and M2 uses brackets; M1 starts out selected.
        start_system({{"(", ")"}, {"[", "]"}});
        // Runs on machine 0 with machine 0 selected, so only "(A)" counts as a comment.
        QCOMPARE(run_on_machine(out_script("GetComment_S('G1 (A) [B]')", ScriptLanguage::Pascal),
                                ScriptLanguage::Pascal),
                 QString("(A)"));
        // Scripts still run on machine 0, but the brackets now apply because M2 is selected.
        select_machine(1);
        QCOMPARE(run_on_machine(out_script("GetComment_S('G1 (A) [B]')", ScriptLanguage::Basic),
                                ScriptLanguage::Basic),
                 QString("[B]"));
        // With the start character cleared, "[" stays in force and "}" becomes the new end, so
        // "[B}" is stripped.
        machine_record(1).StartCommentChar.clear();
        machine_record(1).EndCommentChar = "}";
        QCOMPARE(run_on_machine(out_script("StripComment_S('G1 [B} X1')", ScriptLanguage::Basic),
                                ScriptLanguage::Basic),
                 QString("G1  X1"));
        // Once the record is set back, refreshing must pick up the parentheses again.
        machine_record(1).StartCommentChar = "(";
        machine_record(1).EndCommentChar = ")";
        QCOMPARE(refresh_comment_delimiters(0).start, QString("("));
        QCOMPARE(comment_delimiters_in_force().end, QString(")"));
    }
};

// Generates main(), which runs every private slot of LineTextTest.
QTEST_MAIN(LineTextTest)
#include "test_line_text.moc"
