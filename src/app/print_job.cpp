/*
 * Prints a program's lines with QPainter onto a QPrinter, page by page. read_print_file fills a
 * PrintSource from a file. print_with_dialog asks for the column count through PrintColumnsDialog,
 * chooses the default printer or a PDF file, and passes both on to print_lines. print_lines takes
 * its geometry from print_layout and its page split from paginate. On each page it draws the
 * header, the optional part name, the column separators and each slot's lines, and print_line
 * draws one line either in black or in runs that share a highlight code.
 */
#include "app/print_job.h"

#include "app/translated_text.h"
#include "core/app_state.h"
#include "core/app_view.h"
#include "core/messages.h"
#include "core/text_table.h"
#include "editor/check_file.h"
#include "editor/highlight.h"
#include "editor/print_layout.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPrinter>
#include <QLocale>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>

namespace tolvane {
namespace {

QColor palette_colour(int index, const QColor& zero)
{
    // Index 0 stands for the caller's default colour; other indices take palette_rgb with the
    // alpha forced to opaque.
    return index == 0 ? zero : QColor::fromRgb(QRgb(0xFF000000u | palette_rgb(index)));
}

// One line at row `row` from x: plain, or in runs of equal attribute codes.
void print_line(QPainter& painter, const PrintLayout& layout, int x, int row, const QString& line,
                const PrintSource& source, const QFont& font)
{
    if (line.isEmpty())
        return;
    const int top = layout.row_y(row);
    // The row height is rounded to whole device pixels because QRect takes integers.
    const int height = int(std::lround(layout.line_height));
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip;
    // Without colour, the whole line is drawn once in black across the page width.
    if (!source.colour) {
        painter.setPen(Qt::black);
        painter.drawText(QRect(x, top, layout.page_width, height), flags, line);
        return;
    }
    // codes may be shorter than the line; positions past its end count as code 0, so a trailing
    // uncoded tail prints as one plain run.
    const QVector<std::uint16_t> codes = compute_highlight(source.machine, line);
    QFont bold = font;
    bold.setBold(true);
    qsizetype i = 0;
    while (i < line.size()) {
        const int code = i < codes.size() ? codes[i] : 0;
        qsizetype j = i + 1;
        while (j < line.size() && (j < codes.size() ? codes[j] : 0) == code)
            ++j;
        const QString run = line.mid(i, j - i);
        painter.setFont(code_bold(code) ? bold : font);
        // The width is measured in the run's own font, since bold is wider, so the next run starts
        // right where this one ends.
        const int width = painter.fontMetrics().horizontalAdvance(run);
        const int back = code_back_index(code);
        // Background index 0 leaves the paper unpainted.
        if (back != 0)
            painter.fillRect(QRect(x, top, width, height), palette_colour(back, Qt::white));
        painter.setPen(palette_colour(code_text_index(code), Qt::black));
        painter.drawText(QRect(x, top, width, height), flags, run);
        x += width;
        i = j;
    }
    // The base font is restored because the last run may have left bold set.
    painter.setFont(font);
}

}  // namespace

bool read_print_file(const QString& path, PrintSource* source, QString* error)
{
    QFile file(path);
    // The isFile check makes a folder or missing path fail with the same message as an unreadable
    // file.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = text_of("T_CANT_READ") + ' ' + path;
        return false;
    }
    const QByteArray bytes = file.readAll();
    source->lines = text_file_lines(bytes);
    // total is the file's byte count, which the page header receives.
    source->total = bytes.size();
    return true;
}

int print_lines(QPrinter& printer, const PrintSource& source, int columns, int margin,
                QString* error)
{
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setDocName(source.name);
    // With the full page, the painter's origin is the paper corner and the layout alone supplies
    // the margins.
    printer.setFullPage(true);
    QPainter painter;
    if (!painter.begin(&printer)) {
        if (error)
            *error = text_of("T_PRINT_JOB_NOT_STARTED");
        // -1 keeps a failure apart from a page count.
        return -1;
    }
    const QRect page = printer.pageLayout().fullRectPixels(printer.resolution());
    const double width_mm = printer.pageLayout().fullRect(QPageLayout::Millimeter).width();
    // The layout gets both the page size in device pixels and the paper width in millimetres.
    const PrintLayout layout = print_layout(page.width(), page.height(), width_mm, columns, margin);

    QFont font(QStringLiteral("Arial"), layout.font_points);
    QFont header_font(QStringLiteral("Arial"), 10);
    QFont part_font(QStringLiteral("Arial"), 14);
    painter.setBrush(Qt::NoBrush);
    QPen pen(Qt::black);
    pen.setWidth(std::max(1, layout.pen_width));

    bool has_part = false;
    // has_part decides whether the part name is drawn two rows high from row 2 on each page, and
    // paginate is told it too.
    const QString part = print_part_name(source.lines, &has_part);
    const QList<PrintPage> pages = paginate(int(source.lines.size()), layout, has_part);
    // The stamp is taken once so that every page shows the same one.
    const QString stamp = print_stamp();
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip;
    const int row_height = int(std::lround(layout.line_height));
    for (int p = 0; p < pages.size(); ++p) {
        // begin() already opened the first page, so newPage is called only between pages.
        if (p > 0)
            printer.newPage();
        painter.setPen(Qt::black);
        painter.setFont(header_font);
        painter.drawText(QRect(layout.x0, layout.row_y(1), layout.page_width, row_height), flags,
                         print_header(source.name, p + 1, stamp, source.total));
        if (has_part) {
            painter.setFont(part_font);
            painter.drawText(QRect(layout.x0, layout.row_y(2), layout.page_width, row_height * 2),
                             flags, part);
        }
        painter.setPen(pen);
        // Separators sit between columns, from 1 to columns - 1, and run the full page height, so
        // a single column draws none.
        for (int j = 1; j < layout.columns; ++j)
            painter.drawLine(layout.separator_x(j), 0, layout.separator_x(j), layout.page_height);
        painter.setFont(font);
        const PrintPage& slots = pages[p];
        for (int c = 0; c < slots.size(); ++c) {
            const PrintColumnSlot& slot = slots[c];
            // Line first_line + k of the source goes to row first_row + k in column c.
            for (int k = 0; k < slot.count; ++k)
                print_line(painter, layout, layout.column_x(c), slot.first_row + k,
                           source.lines[slot.first_line + k], source, font);
        }
    }
    painter.end();
    return int(pages.size());
}

PrintColumnsDialog::PrintColumnsDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TPrint_Columns"));
    keyed_title(this, "T_PRINT_COLUMNS");
    auto* group = with_text(new QGroupBox, "T_NUMBER_OF_COLUMNS", QStringLiteral(":"));
    auto* row = new QHBoxLayout(group);
    // The four buttons share the group box as parent, so Qt keeps at most one checked.
    for (int i = 0; i < 4; ++i) {
        radios_[i] = new QRadioButton(QString::number(i + 1));
        row->addWidget(radios_[i]);
    }
    radios_[0]->setChecked(true);
    auto* buttons = new QDialogButtonBox;
    QPushButton* print = buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
    keyed_text(print, "T_PRINT");
    print->setDefault(true);
    keyed_text(buttons->addButton(QString(), QDialogButtonBox::RejectRole), "T_CANCEL");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);
}

int PrintColumnsDialog::get_columns() const
{
    // Buttons 4 down to 2 are checked in turn; if none is set, the result is 1, which covers the
    // first button.
    for (int i = 3; i > 0; --i)
        if (radios_[i]->isChecked())
            return i + 1;
    return 1;
}

void PrintColumnsDialog::set_columns(int columns)
{
    if (columns >= 1 && columns <= 4)
        radios_[columns - 1]->setChecked(true);
}

void print_with_dialog(QWidget* parent, PrintSource source, const QString& pdf_file)
{
    PrintColumnsDialog dialog(parent);
    // The session's last column count is preselected.
    dialog.set_columns(app().print_columns);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const int columns = dialog.get_columns();
    app().print_columns = columns;  // the close writes it as PrintColumns

    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    // A PDF is written when the caller names a file or when defaultPrinter returns a null entry
    // because no printer exists.
    const bool to_pdf = !pdf_file.isEmpty() || info.isNull();
    QString pdf = pdf_file;
    if (to_pdf && pdf.isEmpty()) {
        // The suggested PDF name is the program name without its extension, or "program" when that
        // is empty.
        QString suggested = QFileInfo(source.name).completeBaseName();
        if (suggested.isEmpty())
            suggested = QStringLiteral("program");
        pdf = save_file_dialog(QStringLiteral("PDF"), QStringLiteral("pdf"),
                               app().view ? app().view->file_list_folder() : QString(), true,
                               suggested + QStringLiteral(".pdf"));
        if (pdf.isEmpty())
            return;  // no printer and no file chosen: nothing to do
    }
    QPrinter printer(QPrinter::HighResolution);
    if (to_pdf) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setResolution(600);
        // The page is Letter under the US imperial measurement system and A4 otherwise.
        printer.setPageSize(QPageSize(QLocale::system().measurementSystem() == QLocale::ImperialUSSystem
                                          ? QPageSize::Letter
                                          : QPageSize::A4));
    } else {
        printer.setPrinterName(info.printerName());
    }
    QString error;
    // Only a printer that would not start produces a message; the page count is not used.
    if (print_lines(printer, source, columns, app().print_margin, &error) < 0)
        show_message(text_of("T_PRINT"), error, MsgOk);
}

}  // namespace tolvane
