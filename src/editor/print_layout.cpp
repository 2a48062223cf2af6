/*
 * Derives the pixel geometry of a printed listing from the page size and column count, splits a
 * line count into pages of column slots, and builds header text. print_layout works out dpi from
 * the page's pixel and millimetre widths and sizes the pen, font, line height, margin, rows and
 * column width from it. paginate reads such a layout and fills each page's columns in turn until
 * the lines run out.
 */
#include "editor/print_layout.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>

namespace tolvane {

// E.g. line_height 55.0 puts row 3 at y 165.
int PrintLayout::row_y(int row) const { return int(std::lround(row * line_height)); }

int print_font_points(int columns)
{
    switch (columns) {
    case 2: return 10;
    case 3: return 8;
    case 4: return 6;
    default: return 11;
    }
}

PrintLayout print_layout(int page_width_px, int page_height_px, double page_width_mm, int columns,
                         int margin)
{
    PrintLayout l;
    l.columns = columns >= 1 && columns <= 4 ? columns : 1;
    l.page_width = page_width_px;
    l.page_height = page_height_px;
    // E.g. 4960 px over 210 mm: 210 / 25.4 = 8.268 in, so about 599.9, rounded to 600. A width in
    // mm that is not positive falls back to 600.
    l.dpi = page_width_mm > 0 ? int(std::lround(page_width_px / (page_width_mm / 25.4))) : 600;
    // The pen is 0.5% of the dpi: 3 px at 600 dpi.
    l.pen_width = int(std::lround(l.dpi * 0.005));
    l.font_points = print_font_points(l.columns);
    // Points to pixels with 10% added spacing: 11 pt at 600 dpi gives 11 * 600 / 72 * 1.1 = 100.83
    // px.
    l.line_height = l.font_points * double(l.dpi) / 72.0 * 1.1;
    // With margin 0 and that line height, x0 = round(2 * 100.83) = 202.
    l.x0 = int(std::lround((margin + 2) * l.line_height));
    // At least one text row, whatever the page.
    l.lines_per_page = std::max(3, int(std::lround(page_height_px / l.line_height - 4)));
    // Integer division; the leftover pixels stay unused at the right edge.
    l.column_width = (page_width_px - l.x0) / l.columns;
    return l;
}

QString print_part_name(const QStringList& lines, bool* found)
{
    if (found)
        *found = false;
    for (qsizetype i = 0; i < lines.size() && i < 9; ++i) {
        const QString& line = lines[i];
        const qsizetype pn = line.indexOf(QLatin1String("PN"));
        // "(" and "PN" may stand anywhere in the line, in any order.
        if (!line.contains('(') || pn < 0)
            continue;
        QString name = line;
        if (name.endsWith(')'))
            name.chop(1);
        if (found)
            *found = true;
        // E.g. "(PN1234)": pn is 1, the final ")" is chopped, and mid(3) gives "1234".
        return name.mid(pn + 2);
    }
    return QString();
}

QList<PrintPage> paginate(int line_count, const PrintLayout& layout, bool part_name)
{
    QList<PrintPage> pages;
    const int last_row = layout.lines_per_page + 1;
    int line = 0;
    while (line < line_count) {
        PrintPage page;
        for (int c = 0; c < layout.columns; ++c) {
            PrintColumnSlot slot;
            slot.first_row = c == 0 && part_name ? 5 : 3;
            slot.first_line = line;
            // A column takes rows first_row through last_row inclusive, limited to the lines left.
            // With L = 66, that is 65 lines from row 3 or 63 from row 5. Once lines run out, later
            // columns get count 0 at line_count.
            slot.count = std::max(0, std::min(line_count - line, last_row - slot.first_row + 1));
            line += slot.count;
            page << slot;
        }
        pages << page;
    }
    return pages;
}

QString print_header(const QString& name, int page, const QString& day_date_time, qint64 total)
{
    QString text = QStringLiteral("File:") + name + QStringLiteral("  Page ") + QString::number(page);
    // Only page 1 carries the stamp and the character total.
    if (page == 1)
        text += ' ' + day_date_time + QStringLiteral(" Chars=") + QString::number(total);
    return text;
}

QString print_stamp()
{
    static const char* const days[] = {"Sunday", "Monday", "Tuesday", "Wednesday",
                                       "Thursday", "Friday", "Saturday"};
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale = QLocale::system();
    // Qt numbers days 1 (Monday) to 7 (Sunday); % 7 turns Sunday into index 0 of the table.
    return QLatin1String(days[now.date().dayOfWeek() % 7]) + ' ' +
           locale.toString(now.date(), QLocale::ShortFormat) + ' ' +
           locale.toString(now.time(), QLocale::LongFormat);
}

}  // namespace tolvane
