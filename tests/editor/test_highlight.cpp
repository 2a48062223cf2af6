// Address highlighting: the attribute codes of lines for a table of rules
// and comment marks, the palette names, and the rules read from dnc.ini.

#include "core/profile_file.h"
#include "editor/highlight.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tolvane;

namespace {

// Rule 1 X red, rule 2 Z blue bold, comments lime.
HighlightSettings common_rules(bool editor_bold)
{
    // Attribute codes are text colour × 100 + 10 for bold + background index, so X gives 100, Z
    // (blue, bold) gives 410 and comments (lime) give 200.
    HighlightSettings s;
    s.use_color_highlight = true;
    s.editor_bold = editor_bold;
    // The arguments after the letter are the text colour index (1, red), bold, and the background
    // index (0).
    s.rules[0] = make_address_rule("X", 1, false, 0);
    s.rules[1] = make_address_rule("Z", 4, true, 0);
    // The comment rule has its own slot, kCommentRule, in the same rules array as the address
    // rules.
    s.rules[kCommentRule] = make_comment_rule(2, false, 0);
    return s;
}

// "0*4 100*7" -> four codes 0, seven codes 100.
QVector<std::uint16_t> runs(const QString& pattern)
{
    // Each blank-separated run is "code*count". A run without a "*" counts once, so "0 100*3"
    // gives four codes.
    QVector<std::uint16_t> codes;
    for (const QString& run : pattern.split(' ', Qt::SkipEmptyParts)) {
        const QStringList parts = run.split('*');
        for (int i = 0; i < parts.value(1, "1").toInt(); ++i)
            codes << std::uint16_t(parts[0].toInt());
    }
    return codes;
}

}  // namespace

class HighlightTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void line_codes_data();
    void line_codes();
    void palette_names();
    void rules_from_the_settings_file();
};

void HighlightTest::line_codes_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("editor_bold");
    QTest::addColumn<QString>("start_comment");
    QTest::addColumn<QString>("expected");
    // "G01 " gives four 0s. The X address takes "X-12.5" and the blank after it (7 characters, up
    // to the next letter), and "Z3" takes 410.
    QTest::newRow("address runs to the next letter")
        << "G01 X-12.5 Z3" << false << "(" << "0*4 100*7 410*2";
    // The ten characters of "(ROUGH X2)" all take the comment code, so the X inside the comment is
    // not highlighted as an address.
    QTest::newRow("comment coloured whole, its X not")
        << "G01 X1 (ROUGH X2)" << false << "(" << "0*4 100*3 200*10";
    QTest::newRow("lower-case letters are not addresses") << "G01 x1" << false << "(" << "0*6";
    // When the editor is bold, characters that match no rule get 10 (bold on black), while X keeps
    // its own non-bold 100.
    QTest::newRow("editor bold gives 10 to the rest") << "G01 X1" << true << "(" << "10*4 100*2";
    QTest::newRow("adjacent addresses") << "X1Z2" << false << "(" << "100*2 410*2";
    QTest::newRow("comment unclosed ends with the line") << "(NOTE X1" << false << "(" << "200*8";
    // A comment mark of two characters never matches, so the parentheses and everything between
    // them stay at code 0.
    QTest::newRow("two-character comment mark never matches")
        << "G1 (A)" << false << "((" << "0*6";
    // With no comment mark the "(" is plain text, and the X address runs on through the ")".
    QTest::newRow("no comment mark") << "(X1)" << false << "" << "0 100*3";
    QTest::newRow("empty line") << "" << false << "(" << "";
}

void HighlightTest::line_codes()
{
    QFETCH(QString, line);
    QFETCH(bool, editor_bold);
    QFETCH(QString, start_comment);
    QFETCH(QString, expected);
    // The end comment mark is ")" in every row, and only the start mark varies.
    QCOMPARE(compute_highlight(line, common_rules(editor_bold), start_comment, ")"), runs(expected));
}

void HighlightTest::palette_names()
{
    const struct { const char* name; int index; } cases[] = {
        {"clBlack", 0}, {"clRed", 1}, {"clLime", 2}, {"clYellow", 3}, {"clBlue", 4},
        {"clFuchsia", 5}, {"clAqua", 6}, {"clWhite", 7}, {"clMaroon", 0}, {"", 0}};
    for (const auto& c : cases)
        QCOMPARE(palette_index(c.name), c.index);
    // The colour comes back as 0xRRGGBB: blue is 0x0000FF.
    QCOMPARE(palette_rgb(4), 0x0000FFu);
    // Attribute code parts: red, bold, on blue.
    QCOMPARE(code_text_index(114), 1);
    QVERIFY(code_bold(114));
    QCOMPARE(code_back_index(114), 4);
    // A code below 10 holds only a background, so code 4 still gives background 4.
    QCOMPARE(code_back_index(4), 4);
}

void HighlightTest::rules_from_the_settings_file()
{
    QTemporaryDir dir;
    ProfileFile ini(dir.filePath("dnc.ini"));
    const QList<QPair<QString, QString>> keys = {
        {"UseColorHighlight", "1"}, {"Address1", "x1"},       {"Color1", "clRed"},
        {"Address2", "Z"},          {"Color2", "clBlue"},     {"Bold2", "1"},
        {"BackColor2", "clYellow"}, {"Address3", "T"},        {"Color3", "clMaroon"},
        {"CommentColor", "clLime"}, {"CommentBold", "1"}};
    // Every key goes into the Tolvane section, where read_highlight_settings reads them back.
    for (const auto& [key, value] : keys)
        QVERIFY(ini.write_string("Tolvane", key, value));
    const HighlightSettings s = read_highlight_settings(ini);
    QVERIFY(s.use_color_highlight);
    // "X1" is a letter and a digit: it matches every X.
    QCOMPARE(s.rules[0].text_type, 3);
    // The address is stored upper-cased ("x1" becomes "X1"), with its digit kept as the number 1.
    QCOMPARE(s.rules[0].address_string, QString("X1"));
    QCOMPARE(s.rules[0].address_number, 1.0f);
    QCOMPARE(compute_highlight("X25", s, "(", ")"), runs("100*3"));
    // 413 = blue (4) × 100 + bold 10 + yellow background (3).
    QCOMPARE(s.rules[1].code(), 413);
    QCOMPARE(s.rules[2].code(), 0);  // an unknown colour is black
    // 210 = lime (2) × 100 + bold 10, with no background.
    QCOMPARE(s.rules[kCommentRule].code(), 210);

    // Highlighting off: the rules read before stay.
    QVERIFY(ini.write_string("Tolvane", "UseColorHighlight", "0"));
    QVERIFY(ini.write_string("Tolvane", "Color1", "clAqua"));
    // The earlier settings are passed in as the base. With highlighting off, the new clAqua is not
    // applied, and rule 0 keeps its red 100.
    const HighlightSettings off = read_highlight_settings(ini, s);
    QVERIFY(!off.use_color_highlight);
    QCOMPARE(off.rules[0].code(), 100);
}

QTEST_GUILESS_MAIN(HighlightTest)
#include "test_highlight.moc"
