// Renumbering: the word-spacing rule, the rules for one line, runs over a
// program (numbers, steps, skipped lines), input that must not break it, and
// the Renumber command on a machine's editor.

#include "core/machine_table.h"
#include "core/word_spacing.h"
#include "editor/renumber.h"
#include "support/headless_system.h"
#include "support/pty_pair.h"

#include <QTest>

using namespace tolvane;
using namespace tolvane::test;

// Declared as a metatype so that QTest columns and QFETCH can hold this enum.
Q_DECLARE_METATYPE(RenumberLineResult)

namespace {

// The common settings: start 10, step 10, comments in ( ), the switches off.
// `changes` is a comma-separated list: spaces, comments (IncludeComments),
// existing, step0, nocomments (StartCommentChar empty).
RenumberSettings settings_with(const QString& changes)
{
    // Every row starts from these values, so each token only switches one thing on or off.
    RenumberSettings s;
    s.start = 10;
    s.increment = 10;
    s.start_comment = "(";
    s.end_comment = ")";
    for (const QString& c : changes.split(',', Qt::SkipEmptyParts)) {
        if (c == "spaces")
            s.add_spaces = true;
        else if (c == "comments")
            s.include_comments = true;
        else if (c == "existing")
            s.existing_only = true;
        else if (c == "step0")
            s.increment = 0;
        else if (c == "nocomments")
            s.start_comment.clear();
        else
            qFatal("unknown setting %s", qPrintable(c));
    }
    return s;
}

// Short names that keep the data rows readable.
constexpr auto Skipped = RenumberLineResult::Skipped;
constexpr auto Rewritten = RenumberLineResult::Rewritten;
constexpr auto Numbered = RenumberLineResult::Numbered;

}  // namespace

class RenumberTest : public QObject {
    Q_OBJECT

    std::unique_ptr<HeadlessSystem> system_;
    std::unique_ptr<PtyPair> pty_;

    // Builds a fresh system and pseudo-terminal for each test. Port 1 is mapped to the pty's
    // slave, and machine "Mill" starts at 10 with step 10; the extra keys override or add keys.
    void start_machine(const QMap<QString, QString>& extra_keys = {})
    {
        system_ = std::make_unique<HeadlessSystem>();
        pty_ = std::make_unique<PtyPair>();
        QMap<QString, QString> keys{{"CommPort", "1"},
                                    {"RenumberStart", "10"},
                                    {"RenumberIncrement", "10"}};
        for (auto it = extra_keys.begin(); it != extra_keys.end(); ++it)
            keys[it.key()] = it.value();
        QVERIFY(system_->write_ini({{"ComPort1", pty_->slave_path()}}, {{"Mill", keys}}));
        QVERIFY(system_->start());
        // Processes pending events once, so the start has run its event work before the test
        // touches the view.
        QCoreApplication::processEvents();
    }
    // View 0 belongs to the first machine, Mill.
    RecordingMachineView& frame() { return *system_->view(0); }

private Q_SLOTS:
    // Runs after every test function. The system is released first, while the pseudo-terminal it
    // was given still exists.
    void cleanup()
    {
        system_.reset();
        pty_.reset();
    }

    void word_spaces_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("spaced");
        // A blank goes before an upper-case ASCII letter that follows a non-letter and lies
        // outside parentheses. Blanks already there are kept as they are.
        QTest::newRow("between words") << "N10G1X5.Y2" << "N10 G1 X5. Y2";
        QTest::newRow("blanks kept") << "N10 G1  X5" << "N10 G1  X5";
        QTest::newRow("lower case gets none") << "g1x5.y2" << "g1x5.y2";
        QTest::newRow("after a letter none") << "GX" << "GX";
        QTest::newRow("inside parentheses none") << "N10(X1Y2)G1X1" << "N10(X1Y2)G1 X1";
        // Parentheses are not counted: the first ")" ends the comment, so "1B" gets its blank.
        QTest::newRow("parentheses do not nest") << "((A)1B" << "((A)1 B";
        QTest::newRow("unclosed parenthesis") << "G1(X1Y2" << "G1(X1Y2";
        QTest::newRow("digit at the end") << "X1." << "X1.";
        QTest::newRow("empty") << "" << "";
        // The Ä gets no blank before it, but the Y after "2" still does.
        QTest::newRow("non-ASCII letters get none") << "X1Ä2Y" << "X1Ä2 Y";
    }
    void word_spaces()
    {
        QFETCH(QString, text);
        QFETCH(QString, spaced);
        QCOMPARE(add_word_spaces(text), spaced);
    }

    void line_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("changes");
        QTest::addColumn<QString>("after");  // the line written back (before when skipped)
        QTest::addColumn<RenumberLineResult>("result");

        // Without the spaces setting, the blanks of the old line are dropped when it is rebuilt.
        QTest::newRow("old number replaced") << "N5 G01 X10" << "" << "N10G01X10" << Numbered;
        QTest::newRow("spaces") << "N5 G01 X10" << "spaces" << "N10 G01 X10" << Numbered;
        QTest::newRow("spaces between glued words") << "N5G01X10" << "spaces" << "N10 G01 X10"
                                                    << Numbered;
        QTest::newRow("number added") << "G01 X10" << "" << "N10G01X10" << Numbered;
        QTest::newRow("leading blanks and tabs") << " \t N5 G01" << "" << "N10G01" << Numbered;
        // Lines with %, O, :, $, IF or NB at the start are left alone and take no number.
        QTest::newRow("percent") << "%" << "" << "%" << Skipped;
        QTest::newRow("program number") << "O1000" << "" << "O1000" << Skipped;
        QTest::newRow("colon program number") << ":1000" << "" << ":1000" << Skipped;
        QTest::newRow("path") << "$PATH" << "" << "$PATH" << Skipped;
        QTest::newRow("IF") << "IF [#1 EQ 0] GOTO 5" << "" << "IF [#1 EQ 0] GOTO 5" << Skipped;
        QTest::newRow("NB") << "NB1 G01" << "" << "NB1 G01" << Skipped;
        // Only an N followed by a number-like part counts as the old number, so the letters of
        // NEXT and END stay and the new number goes in front of them.
        QTest::newRow("NEXT keeps its letters") << "NEXT" << "" << "N10NEXT" << Numbered;
        QTest::newRow("END keeps its letters") << "END1" << "" << "N10END1" << Numbered;
        QTest::newRow("NEXT after a number") << "N5 NEXT" << "" << "N10NEXT" << Numbered;
        // The block-delete slash stays first, and the number goes after it.
        QTest::newRow("block delete") << "/G01 X10" << "" << "/N10G01X10" << Numbered;
        QTest::newRow("block delete, old number") << "/N5 G01" << "" << "/N10G01" << Numbered;
        QTest::newRow("block delete, blank after the slash") << "/ N5 G01" << "" << "/N10G01"
                                                             << Numbered;
        QTest::newRow("block delete, step 0") << "/N5 G01" << "step0" << "/G01" << Numbered;
        QTest::newRow("comment line") << "(ROUGHING)" << "" << "(ROUGHING)" << Skipped;
        QTest::newRow("comment line, blank after it") << "(ROUGHING) " << "" << "(ROUGHING) "
                                                      << Skipped;
        QTest::newRow("comment line included") << "(ROUGHING)" << "comments" << "N10(ROUGHING)"
                                               << Numbered;
        // Without IncludeComments, a comment in mid-line moves to the end and the old number is
        // dropped with no new one. Both blanks that were around the comment stay.
        QTest::newRow("comment moves to the end, number dropped")
            << "N5 G01 (ROUGH) X10" << "" << "G01  X10(ROUGH)" << Rewritten;
        // Nothing moves here, but the line still counts as rewritten rather than skipped.
        QTest::newRow("comment at the end stays") << "G01 X10 (ROUGH)" << "" << "G01 X10 (ROUGH)"
                                                  << Rewritten;
        QTest::newRow("comment included") << "N5 G01 (ROUGH) X10" << "comments"
                                          << "N10G01X10(ROUGH)" << Numbered;
        QTest::newRow("comment included, spaces")
            << "N5 G01 (ROUGH) X10" << "comments,spaces" << "N10 G01  X10 (ROUGH)" << Numbered;
        QTest::newRow("unclosed comment runs to the end")
            << "N5 G01 (ROUGH X1" << "comments" << "N10G01(ROUGH X1" << Numbered;
        QTest::newRow("end delimiter first: no comment")
            << "N5 G01 X10) (C)" << "comments" << "N10G01X10)(C)" << Numbered;
        QTest::newRow("step 0 removes the number") << "N5 G01" << "step0" << "G01" << Numbered;
        QTest::newRow("existing only, no number") << "G01 X10" << "existing" << "G01 X10"
                                                  << Skipped;
        QTest::newRow("existing only, numbered") << "N5 X10" << "existing" << "N10X10" << Numbered;
        // With ExistingOnly and the comment not included, the line is skipped unchanged, unlike
        // the rewrite that happens without ExistingOnly.
        QTest::newRow("existing only, comment") << "N5 G01 (C)" << "existing" << "N5 G01 (C)"
                                                << Skipped;
        // Step 0 still removes the number even though ExistingOnly would otherwise skip the line.
        QTest::newRow("existing only, comment, step 0")
            << "N5 G01 (C)" << "existing,step0" << "G01(C)" << Numbered;
        QTest::newRow("existing only, comment included")
            << "N5 G01 (C)" << "existing,comments" << "N10G01(C)" << Numbered;
        QTest::newRow("blanks only") << "    " << "" << "    " << Skipped;
        QTest::newRow("empty") << "" << "" << "" << Skipped;
        // With no comment mark, the blank inside the parentheses is removed like any other.
        QTest::newRow("no comment handling") << "N5 G01 (A B)" << "nocomments" << "N10G01(AB)"
                                             << Numbered;
        // Parentheses still block the added blanks when comments are not handled.
        QTest::newRow("no comment handling, spaces")
            << "N5 G1 (X1Y2)X3" << "nocomments,spaces" << "N10 G1 (X1Y2)X3" << Numbered;
        // The old number's digits are dropped as text, so a number far past any integer range does
        // no harm.
        QTest::newRow("huge old number") << "N99999999999999999999999999 G01" << "" << "N10G01"
                                         << Numbered;
        QTest::newRow("N without digits") << "N G01" << "" << "N10G01" << Numbered;
        QTest::newRow("N with blanks before its digits") << "N 5 G01" << "" << "N10G01"
                                                         << Numbered;
        // A sign and a decimal point belong to the old number, and are removed with it.
        QTest::newRow("N with sign and point") << "N-5.3 X1" << "" << "N10X1" << Numbered;
        QTest::newRow("N followed by a letter") << "NX5" << "" << "N10X5" << Numbered;
        QTest::newRow("N alone") << "N" << "" << "N10" << Numbered;
        // Lower-case n is not an N word, so with ExistingOnly this line is skipped.
        QTest::newRow("lower-case n is no N word") << "n5 g1" << "existing" << "n5 g1" << Skipped;
        QTest::newRow("non-ASCII text") << "N5 G01 (ÜBERSCHRIFT ✓) Ä1" << "comments"
                                        << "N10G01Ä1(ÜBERSCHRIFT ✓)" << Numbered;
        QTest::newRow("characters outside the BMP") << "N5 G01 😀X1" << "spaces"
                                                    << "N10 G01 😀X1" << Numbered;
    }
    void line()
    {
        QFETCH(QString, before);
        QFETCH(QString, changes);
        QFETCH(QString, after);
        QFETCH(RenumberLineResult, result);
        QString out = before;
        // out starts as the input line, so a skipped line must leave it unchanged for the check
        // below to pass.
        QCOMPARE(renumber_line(before, settings_with(changes), 10, &out), result);
        QCOMPARE(out, after);
    }

    void program_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("increment");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("numbered");

        // Only "G01 X10", "N99 G02 Y5" and "M30" take numbers (10, 20, 30). The %, O, comment and
        // empty lines keep their text and use no number.
        const QStringList program{"%", "O1000", "(FACE)", "G01 X10", "", "N99 G02 Y5", "M30", "%"};
        QTest::newRow("skipped lines use no number")
            << program << 10 << 10
            << QStringList{"%", "O1000", "(FACE)", "N10G01X10", "", "N20G02Y5", "N30M30", "%"} << 3;
        // Out-of-range settings are brought into range: a start above 1000 becomes 1000, a
        // negative start 0, a negative step 5, and a step above 100 becomes 100 (so 250 gives 10,
        // 110).
        QTest::newRow("start above 1000 runs from 1000")
            << QStringList{"G1", "G2"} << 2000 << 10 << QStringList{"N1000G1", "N1010G2"} << 2;
        QTest::newRow("negative start runs from 0")
            << QStringList{"G1", "G2"} << -7 << 10 << QStringList{"N0G1", "N10G2"} << 2;
        QTest::newRow("negative step runs in fives")
            << QStringList{"G1", "G2"} << 10 << -3 << QStringList{"N10G1", "N15G2"} << 2;
        QTest::newRow("step above 100 runs in hundreds")
            << QStringList{"G1", "G2"} << 10 << 250 << QStringList{"N10G1", "N110G2"} << 2;
        QTest::newRow("step 0 removes every number")
            << QStringList{"N5 G1", "N10 G2"} << 10 << 0 << QStringList{"G1", "G2"} << 2;
        // The first line is only rewritten to move its comment, so the next line still gets the
        // first number, 10.
        QTest::newRow("a moved comment uses no number")
            << QStringList{"N5 G01 (C) X1", "G01"} << 10 << 10 << QStringList{"G01  X1(C)", "N10G01"}
            << 1;
        QTest::newRow("empty program") << QStringList{} << 10 << 10 << QStringList{} << 0;
    }
    void program()
    {
        QFETCH(QStringList, before);
        QFETCH(int, start);
        QFETCH(int, increment);
        QFETCH(QStringList, after);
        QFETCH(int, numbered);
        RenumberSettings s = settings_with("");
        s.start = start;
        s.increment = increment;
        QStringList lines = before;
        // The lines are changed in place, and the result counts only the lines that took a number.
        const RenumberResult r = renumber_lines(lines, s);
        QCOMPARE(lines, after);
        QCOMPARE(r.numbered, numbered);
    }

    void numbers_past_the_int_range()
    {
        // 30 million lines are not needed: the counter is 64-bit, so a number
        // past 2^31 comes out whole.
        QString out;
        // 5000000000 is above 2^31 − 1 = 2147483647.
        QCOMPARE(renumber_line("G1", settings_with(""), 5000000000LL, &out), Numbered);
        QCOMPARE(out, QString("N5000000000G1"));
    }

    void bad_input_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("changes");
        // 4 characters × 2^19 = 2^21, the same length as the other long rows.
        const QString words = QString("X1Y2").repeated(1 << 19);  // 2 M characters
        QTest::newRow("megabytes of words, spaces") << "N5 " + words << "spaces";
        QTest::newRow("megabytes of words, comments") << words + "(" + words << "comments";
        QTest::newRow("megabytes of parentheses") << QString("(").repeated(1 << 21)
                                                  << "spaces,comments";
        QTest::newRow("megabytes of N") << QString("N").repeated(1 << 21) << "";
        QTest::newRow("megabytes of number characters") << "N" + QString("9").repeated(1 << 21)
                                                        << "";
        QTest::newRow("control characters") << QString("N5\x01\x02G1\x7f\x1b") << "spaces";
        QTest::newRow("lone surrogates") << QString("N5 G1") + QChar(0xD800) + "X1" + QChar(0xDC00)
                                         << "spaces";
    }
    void bad_input()
    {
        QFETCH(QString, line);
        QFETCH(QString, changes);
        QString out;
        const RenumberLineResult r = renumber_line(line, settings_with(changes), 10, &out);
        // The checks only ask that the line was numbered and starts with N10; the rows test that
        // such input is handled at all and in passing time.
        QVERIFY(r != Skipped);
        QVERIFY(out.startsWith("N10"));
    }

    // The command on a machine: the editor's lines, the caret, the modified
    // flags of the record and the editor.
    void command()
    {
        // AddSpaces is on, so the numbered lines get blanks between their words.
        start_machine({{"AddSpaces", "1"}});
        frame().set_lines({"%", "O1000", "G01 X10", "N7G02Y5", "%"});
        frame().move_caret_to_line(3);
        frame().set_modified(false);
        // Both flags are cleared first, so that only the command can set them.
        machine_record(0).memo_modified = false;

        const RenumberResult r = renumber(0);
        QCOMPARE(r.numbered, 2);
        // The old N7 is replaced by the second number, N20. % and O1000 are kept and use no
        // number.
        QCOMPARE(frame().lines(), (QStringList{"%", "O1000", "N10 G01 X10", "N20 G02 Y5", "%"}));
        QCOMPARE(frame().caret_line(), 0);
        QVERIFY(machine_record(0).memo_modified);
        QVERIFY(frame().modified());
    }

    void command_that_changes_nothing_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty editor") << QStringList{};
        // The rows hold no line that could change, so neither the text nor either modified flag
        // may change.
        QTest::newRow("nothing eligible") << QStringList{"%", "O1000", "(NOTE)", "%"};
    }
    void command_that_changes_nothing()
    {
        QFETCH(QStringList, lines);
        start_machine();
        frame().set_lines(lines);
        frame().set_modified(false);
        machine_record(0).memo_modified = false;
        renumber(0);
        QCOMPARE(frame().lines(), lines);
        QVERIFY(!machine_record(0).memo_modified);
        QVERIFY(!frame().modified());
    }

    void command_moving_comments_marks_modified()
    {
        // No line takes a number, but a line changed: closing must ask.
        start_machine({{"ExistingOnly", "0"}});
        frame().set_lines({"N5 G01 (ROUGH) X10"});
        machine_record(0).memo_modified = false;
        const RenumberResult r = renumber(0);
        QCOMPARE(r.numbered, 0);
        QCOMPARE(frame().lines(), QStringList{"G01  X10(ROUGH)"});
        QVERIFY(machine_record(0).memo_modified);
    }

    void command_fills_in_the_end_delimiter()
    {
        // The end comment mark is set empty and the start mark is a semicolon, so the comment runs
        // to the end of the line and stays there.
        start_machine({{"StartCommentChar", ";"}, {"EndCommentChar", ""}, {"IncludeComments", "1"}});
        // The record's field is cleared directly, so the check below does not depend on how
        // loading treated the empty key.
        machine_record(0).EndCommentChar.clear();  // whatever the load made of it
        frame().set_lines({"N5 G01 ;FACE"});
        renumber(0);
        QCOMPARE(frame().lines(), QStringList{"N10G01;FACE"});
        // After the run, the command has stored ")" as the record's end comment mark.
        QCOMPARE(machine_record(0).EndCommentChar, QString(")"));
    }

    void command_refused_while_sending()
    {
        start_machine();
        frame().set_lines({"G01 X10"});
        machine_record(0).memo_modified = false;
        // The sending flag is set only around the call, and it is cleared before any check can end
        // the test.
        machine_record(0).punching = true;
        const RenumberResult r = renumber(0);
        machine_record(0).punching = false;
        QVERIFY(r.refused);
        QCOMPARE(frame().lines(), QStringList{"G01 X10"});
        QVERIFY(!machine_record(0).memo_modified);
        // Processes pending events before the view's status texts are searched.
        QCoreApplication::processEvents();
        QVERIFY(!frame().statuses.filter("Cannot Renumber While Sending").isEmpty());
    }

    void command_takes_the_machine_settings()
    {
        // The loaded keys steer the run: start, step, existing only.
        start_machine({{"RenumberStart", "100"}, {"RenumberIncrement", "2"}, {"ExistingOnly", "1"}});
        frame().set_lines({"N1 G0", "G1", "N3 G2"});
        renumber(0);
        // N1 becomes N100 and N3 becomes N102, while G1 has no number and ExistingOnly leaves it
        // as it is.
        QCOMPARE(frame().lines(), (QStringList{"N100G0", "G1", "N102G2"}));
    }
};

QTEST_GUILESS_MAIN(RenumberTest)
#include "test_renumber.moc"
