#pragma once
// The page layout of a printed program: one to four columns of lines under a
// header row, sized from the page in printer pixels. Rows are counted from 1;
// row r stands at y = round(r * line_height).

#include <QList>
#include <QString>
#include <QStringList>

namespace tolvane {

struct PrintLayout {
    int columns = 1;
    int dpi = 0;
    int pen_width = 0;
    int font_points = 11;
    double line_height = 0;  // h, in pixels
    int x0 = 0;              // left margin
    int lines_per_page = 0;  // L: text rows run through row L + 1
    int column_width = 0;
    int page_width = 0;
    int page_height = 0;
    int row_y(int row) const;
    int column_x(int column) const { return column * column_width + x0; }  // column from 0
    int separator_x(int j) const { return j * column_width - 5 + x0; }     // j from 1
};

// 1 -> 11 pt, 2 -> 10, 3 -> 8, 4 -> 6; other counts are taken as 1.
int print_font_points(int columns);
PrintLayout print_layout(int page_width_px, int page_height_px, double page_width_mm,
                         int columns, int margin);

// The part name: of the first nine lines, the first holding "(" and "PN"
// gives the rest after "PN", a final ")" dropped. *found tells whether
// there was one (the name may be empty).
QString print_part_name(const QStringList& lines, bool* found);

// Where the lines go: per page, per column, the first source line and the
// first row. The first column starts at row 3 (row 5 with a part name),
// further columns of a page at row 3; every column runs through row L + 1.
struct PrintColumnSlot {
    int first_line = 0;
    int count = 0;
    int first_row = 3;
};
using PrintPage = QList<PrintColumnSlot>;  // always `columns` slots
QList<PrintPage> paginate(int line_count, const PrintLayout& layout, bool part_name);

// The header of a page: page 1 carries the day, date, time and the total.
QString print_header(const QString& name, int page, const QString& day_date_time, qint64 total);
// "Sunday" ... "Saturday" (fixed English), the short date and long time of
// the system's locale.
QString print_stamp();

}  // namespace tolvane
