// Address highlighting speed: the milliseconds compute_highlight takes per
// 10,000 lines of a milling program, and in the NC editor with its styler on
// a 200,000-line program: loading it, drawing the first screen, jumping to
// the end (only the lines shown there are styled), scrolling back to the
// middle, and paging through.
#include "app/nc_editor.h"
#include "editor/highlight.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>

using namespace tolvane;

namespace {

// Builds a "%" line, a header, then a six-line cycle of comments, rapid moves, plunges, packed
// words, arcs and M08; the cycle stops at lines − 1 so the closing "%" makes exactly `lines`
// lines, e.g. 200000.
QStringList program(int lines)
{
    QStringList out{"%", "O1000 (BRACKET)"};
    for (int n = 0; out.size() < lines - 1; ++n) {
        switch (n % 6) {
        case 0: out << QStringLiteral("(ROUGHING PASS %1)").arg(n); break;
        case 1: out << QStringLiteral("N%1 G00 X%2.5 Y-%3.25 Z5.").arg(n * 5).arg(n % 400).arg(n % 300); break;
        case 2: out << QStringLiteral("G01 Z-2.5 F800 (PLUNGE)"); break;
        case 3: out << QStringLiteral("N%1G01X%2.125Y%3.5T0101").arg(n * 5).arg(n % 500).arg(n % 200); break;
        case 4: out << QStringLiteral("G02 X10. Y20. I5. J0 F1200"); break;
        default: out << QStringLiteral("M08"); break;
        }
    }
    out << "%";
    return out;
}

HighlightSettings settings()
{
    HighlightSettings s;
    s.use_color_highlight = true;
    s.rules[0] = make_address_rule("X", 1, false, 0);
    s.rules[1] = make_address_rule("Y", 4, true, 0);
    s.rules[2] = make_address_rule("Z", 5, false, 3);
    s.rules[3] = make_address_rule("T", 6, true, 0);
    s.rules[4] = make_address_rule("F", 2, false, 0);
    s.rules[kCommentRule] = make_comment_rule(2, false, 0);
    return s;
}

double ms(QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

}  // namespace

int main(int argc, char** argv)
{
    // The offscreen platform lets the editor be drawn without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication a(argc, argv);
    const int total = 200000;
    const QStringList lines = program(total);
    const HighlightSettings s = settings();
    set_highlight_settings(s);

    QVector<std::uint16_t> codes;
    quint64 sum = 0;
    QElapsedTimer t;
    t.start();
    // Five passes over all 200,000 lines reuse one codes buffer.
    for (int round = 0; round < 5; ++round)
        for (const QString& line : lines) {
            compute_highlight_into(codes, line, s, "(", ")");
            // Summing the first code of each line keeps the results in use.
            sum += codes.isEmpty() ? 0 : codes[0];
        }
    // Divides by the 5 rounds and by 20 blocks of 10,000 lines each.
    const double compute = ms(t) / 5 / (total / 10000.0);
    std::printf("compute_highlight: %.3f ms per 10,000 lines (checksum %llu)\n", compute,
                static_cast<unsigned long long>(sum));

    NcEditor editor;
    editor.resize(900, 700);
    editor.attach_highlight(-1);
    editor.show();
    QApplication::processEvents();
    t.restart();
    editor.set_document_lines(lines);
    std::printf("editor: load %d lines: %.1f ms\n", total, ms(t));
    t.restart();
    // grab paints the widget, forcing the visible lines to be styled within the timing.
    editor.grab();
    std::printf("editor: first screen drawn and styled: %.1f ms\n", ms(t));
    t.restart();
    // total − 30 brings the last 30 lines into view.
    editor.setFirstVisibleLine(total - 30);
    editor.grab();
    const double jump = ms(t);
    std::printf("editor: jump to the end of %d lines, drawn and styled: %.1f ms\n", total, jump);
    t.restart();
    editor.setFirstVisibleLine(total / 2);
    editor.grab();
    std::printf("editor: scroll back to the middle, drawn and styled: %.1f ms\n", ms(t));
    // Returns to the top and draws it untimed, so paging starts from a styled first screen.
    editor.setFirstVisibleLine(0);
    editor.grab();
    t.restart();
    const int pages = 50;
    // Each of the 50 pages moves 40 lines down and is drawn.
    for (int p = 1; p <= pages; ++p) {
        editor.setFirstVisibleLine(p * 40);
        editor.grab();
    }
    std::printf("editor: page down, average per page drawn: %.2f ms\n", ms(t) / pages);
    return 0;
}
