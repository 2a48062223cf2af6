// The text rules of a sent line and the drip-feed helpers that need no
// machine: comment stripping, the NUL leader, trailing line breaks, the
// prepared line, LOOP fields and subprogram file names.

#include "comm/drip_feed.h"
#include "comm/send_line.h"
#include "core/machine_record.h"

#include <QtTest>

using namespace tolvane;

// Each *_data slot builds a table of named rows, and QtTest runs the slot of the same name once
// per row, fetching that row's columns and checking one call.
class TestSendLines : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void strip_comment_data();
    void strip_comment();
    void prepare_data();
    void prepare();
    void item_data();
    void item();
    void subprogram_file_name_data();
    void subprogram_file_name();
};

void TestSendLines::strip_comment_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("expected");
    // The rows expect only the first start-to-end pair to be cut, with the text before and after
    // it kept as is. "(A) N10 (B)" loses "(A)" and keeps " N10 (B)" with its leading space.
    QTest::newRow("comment at the end keeps the space") << "N10 G01 X5 (FEED)" << "(" << ")" << "N10 G01 X5 ";
    QTest::newRow("only a comment") << "(SETUP)" << "(" << ")" << "";
    QTest::newRow("first comment only") << "(A) N10 (B)" << "(" << ")" << " N10 (B)";
    QTest::newRow("end missing: nothing") << "N10 (OPEN" << "(" << ")" << "N10 (OPEN";
    // Nothing is cut here, even though a whole "(X)" follows later. An end marker that comes
    // before the start is enough to leave the line alone.
    QTest::newRow("end before start: nothing") << ") N10 (X)" << "(" << ")" << ") N10 (X)";
    // An empty end marker cuts from the start marker to the end of the line.
    QTest::newRow("no end text: to the line end") << "N10 X1 ;note" << ";" << "" << "N10 X1 ";
    QTest::newRow("several characters") << "N10 /*a*/ X1" << "/*" << "*/" << "N10  X1";
    // An empty start marker returns the line unchanged, even though ')' is present.
    QTest::newRow("empty start never matches") << "N10 (A)" << "" << ")" << "N10 (A)";
}

void TestSendLines::strip_comment()
{
    QFETCH(QString, line);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, expected);
    QCOMPARE(send_line::strip_comment(line, start, end), expected);
}

// The expected results show the steps of prepare. Trailing CR and LF are dropped, the comment is
// stripped when asked, and eight NULs go in before the first '%'. The end of block is then
// appended, unless stripping left nothing.
void TestSendLines::prepare_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("strip_comments");
    QTest::addColumn<QString>("expected");
    // The eight NULs are built as a QString, because a string literal holding NULs would end at
    // the first one.
    const QString nul8(8, QChar(0));
    QTest::newRow("end of block appended") << "N10 G1" << false << "N10 G1\r\n";
    // With stripping off, a blank line still yields the end of block.
    QTest::newRow("blank line sends the end of block") << "" << false << "\r\n";
    // The "\r\r\n" endings are all removed before the end of block is added, so the line does not
    // end with "\r\n" twice.
    QTest::newRow("trailing breaks removed") << "N10\r\r\n" << false << "N10\r\n";
    // Unlike the blank row above, a line that stripping empties comes back as an empty string with
    // no end of block.
    QTest::newRow("comment-only line vanishes") << "(ONLY)" << true << "";
    QTest::newRow("comment stripped") << "N10 X5 (FEED)" << true << "N10 X5 \r\n";
    QTest::newRow("NUL leader") << "$PART1%" << false << "$PART1" + nul8 + "%\r\n";
    QTest::newRow("NUL leader before the first percent") << "$A%B%" << false << "$A" + nul8 + "%B%\r\n";
    // The rows put no leader when '%' is the first character or when there is no '%' at all.
    QTest::newRow("no leader when % comes first") << "%$A" << false << "%$A\r\n";
    QTest::newRow("no leader without %") << "$A" << false << "$A\r\n";
}

void TestSendLines::prepare()
{
    QFETCH(QString, line);
    QFETCH(bool, strip_comments);
    QFETCH(QString, expected);
    // Only strip_comments comes from the row. The comment markers and the "\r\n" end of block are
    // the same for every row.
    send_line::LineRules rules;
    rules.strip_comments = strip_comments;
    rules.comment_start = "(";
    rules.comment_end = ")";
    rules.eob = "\r\n";
    QCOMPARE(send_line::prepare(line, rules), expected);
}

// Item reads the field at a 1-based index from comma-separated text. Spaces are removed first, so
// " 1 0 , 3" gives 10 for field 1.
void TestSendLines::item_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("expected");
    QTest::newRow("first") << "10,2" << 1 << 10.0;
    QTest::newRow("second") << "10,2" << 2 << 2.0;
    QTest::newRow("spaces removed") << " 1 0 , 3" << 1 << 10.0;
    // A field past the end, or one that is not a whole number, gives 0.0. "1x" gives 0, not 1.
    QTest::newRow("missing field") << "10" << 3 << 0.0;
    QTest::newRow("empty field") << "10" << 2 << 0.0;
    QTest::newRow("sign and decimals") << "-2.5,x" << 1 << -2.5;
    QTest::newRow("exponent") << "1e2" << 1 << 100.0;
    QTest::newRow("not a number") << "1x,2" << 1 << 0.0;
    // With 22 fields every field can still be read. With 23 fields even field 1 gives 0, so the
    // field count limits the whole text.
    QTest::newRow("22 fields still read") << "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22" << 22 << 22.0;
    QTest::newRow("23 fields give 0") << "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23" << 1 << 0.0;
}

void TestSendLines::item()
{
    QFETCH(QString, text);
    QFETCH(int, index);
    QFETCH(double, expected);
    // Item takes the index first and the text second, the reverse of the table's column order.
    QCOMPARE(Item(index, text), expected);
}

void TestSendLines::subprogram_file_name_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("expected");
    // The number is padded with zeros to four digits, so 12 becomes "0012". Longer numbers such as
    // 123456 are kept whole.
    QTest::newRow("four digits") << ".nc" << 12 << "/nc/SUB0012.nc";
    QTest::newRow("more digits") << ".nc" << 123456 << "/nc/SUB123456.nc";
    // The ".*" extension adds nothing after the number.
    QTest::newRow("any extension adds none") << ".*" << 7 << "/nc/SUB0007";
}

void TestSendLines::subprogram_file_name()
{
    QFETCH(QString, extension);
    QFETCH(int, number);
    QFETCH(QString, expected);
    // The name joins the read folder, prefix, number and extension directly. The folder already
    // ends in '/', so no second '/' appears.
    MachineSettingsRecord r;
    r.DefaultReadDirectory = "/nc/";
    r.sub_file_prefix = "SUB";
    r.DefaultExtension = extension;
    QCOMPARE(tolvane::subprogram_file_name(r, number), expected);
}

QTEST_GUILESS_MAIN(TestSendLines)
#include "test_send_lines.moc"
