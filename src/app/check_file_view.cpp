/*
 * Compares a machine's editor text with the first file selected in the file list and reports the
 * result in message boxes. When they differ, a modal question offers Run Compare. That either
 * starts the compare program on a written copy of the editor text and the file, or opens a
 * non-modal side-by-side table built from diff_lines. check_file_clicked stops at the first check
 * that fails, before any comparison runs.
 */
#include "app/check_file_view.h"

#include "app/translated_text.h"
#include "core/app_state.h"
#include "core/app_view.h"
#include "core/machine_table.h"
#include "core/machine_view.h"
#include "core/messages.h"
#include "core/status.h"
#include "core/text_table.h"
#include "editor/check_file.h"
#include "editor/line_diff.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tolvane {
namespace {

// A machine without a view counts as an empty editor, which check_file_clicked reports as having
// no text.
QStringList editor_lines(int current_machine)
{
    const MachineView* view = machine_view(current_machine);
    return view ? view->lines() : QStringList();
}

}  // namespace

CheckFileDialog::CheckFileDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TCompareForm"));
    keyed_title(this, "T_CHECK_FILE");
    auto* label = keyed_label("T_FILES_ARE_DIFFERENT");
    // The question's label is made eight points larger than the dialog font, and bold.
    QFont big = label->font();
    big.setPointSize(big.pointSize() + 8);
    big.setBold(true);
    label->setFont(big);
    label->setAlignment(Qt::AlignCenter);
    auto* buttons = new QDialogButtonBox;
    // Run Compare is the default button, so Enter accepts the dialog.
    QPushButton* run = buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
    keyed_text(run, "T_RUN_COMPARE");
    run->setDefault(true);
    keyed_text(buttons->addButton(QString(), QDialogButtonBox::RejectRole), "T_CANCEL");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(buttons);
}

DifferenceView::DifferenceView(const QString& left_title, const QStringList& left,
                               const QString& right_title, const QStringList& right, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("DifferenceView"));
    keyed_title(this, "T_CHECK_FILE_DIFFERENCES");
    // run_compare creates the view with new and shows it without exec, so it frees itself when
    // closed.
    setAttribute(Qt::WA_DeleteOnClose);
    // Each row pairs a left and a right line index; -1 means that side has no line in the row, so
    // its number and text cells stay empty.
    const QList<DiffRow> rows = diff_lines(left, right);
    table_ = new QTableWidget(int(rows.size()), 4, this);
    table_->setHorizontalHeaderLabels({text_of("T_LINE"), left_title, text_of("T_LINE"), right_title});
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    const QColor changed(255, 236, 179);
    const QColor removed(255, 205, 210);
    const QColor added(200, 230, 201);
    for (int r = 0; r < rows.size(); ++r) {
        const DiffRow& row = rows[r];
        QColor colour;
        switch (row.kind) {
        case DiffRow::Same: break;
        case DiffRow::Changed: colour = changed; break;
        case DiffRow::LeftOnly: colour = removed; break;
        case DiffRow::RightOnly: colour = added; break;
        }
        // Every Changed, LeftOnly or RightOnly row counts as one difference for the summary.
        if (row.kind != DiffRow::Same)
            ++differences_;
        // Line numbers are shown from 1, so index 0 reads "1".
        const QString cells[4] = {
            row.left >= 0 ? QString::number(row.left + 1) : QString(),
            row.left >= 0 ? left[row.left] : QString(),
            row.right >= 0 ? QString::number(row.right + 1) : QString(),
            row.right >= 0 ? right[row.right] : QString()};
        for (int c = 0; c < 4; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            if (colour.isValid())
                item->setBackground(colour);
            table_->setItem(r, c, item);
        }
    }
    table_->resizeColumnToContents(0);
    table_->resizeColumnToContents(2);
    // With no differing rows the line texts match, so the summary says only the line ends differ;
    // otherwise the count fills the text, such as 3 for three marked rows.
    auto* summary = new QLabel(differences_ == 0
                                   ? text_of("T_ONLY_LINE_ENDS_DIFFER")
                                   : text_of("T_LINES_DIFFER").arg(differences_));
    summary->setObjectName("DifferenceSummary");
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close);
    keyed_text(close->button(QDialogButtonBox::Close), "T_CLOSE");
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summary);
    layout->addWidget(table_, 1);
    layout->addWidget(close);
    resize(1000, 600);
    // Start at the first difference.
    for (int r = 0; r < rows.size(); ++r)
        if (rows[r].kind != DiffRow::Same) {
            // The first differing row is centred in the table and selected.
            table_->scrollToItem(table_->item(r, 1), QAbstractItemView::PositionAtCenter);
            table_->selectRow(r);
            break;
        }
}

void run_compare(int current_machine, const QString& file, QWidget* parent)
{
    const QStringList lines = editor_lines(current_machine);
    bool configured = false;
    const QString setting = compare_program_setting();
    // `configured` tells whether a setting named a program. A named program that cannot be found
    // stops here with a message naming the setting, rather than falling back to the built-in view.
    const QString program = compare_program(setting, &configured);
    if (configured && program.isEmpty()) {
        show_message(text_of("T_COMPARE_PROGRAM_NOT_FOUND"), setting, MsgOk);
        return;
    }
    const QString name = machine_exists(current_machine) ? machine_record(current_machine).nc_filename
                                                          : QString();
    if (program.isEmpty()) {
        QFile f(file);
        QStringList file_lines;
        // If the file cannot be opened, the right side of the view stays empty.
        if (f.open(QIODevice::ReadOnly))
            file_lines = text_file_lines(f.readAll());
        // The left title is "Editor" alone when the machine has no file name, else, for example,
        // "Editor: part.nc".
        const QString left = QFileInfo(name).fileName().isEmpty()
                                 ? text_of("T_EDITOR")
                                 : text_of("T_EDITOR") + QStringLiteral(": ") + QFileInfo(name).fileName();
        auto* view = new DifferenceView(left, lines, QFileInfo(file).fileName(), file_lines, parent);
        view->show();
        return;
    }
    // The external program reads files, so the editor text is written to a copy named after the
    // machine's file, or "editor.nc". An empty path back means the copy could not be written.
    const QString copy = write_editor_copy(lines, name.isEmpty() ? QStringLiteral("editor.nc") : name);
    if (copy.isEmpty()) {
        show_message(text_of("T_CHECK_FILE"), text_of("T_CANT_WRITE_EDITOR_COPY"), MsgOk);
        return;
    }
    // The copy goes first and the selected file second, the same left and right order as the
    // built-in view.
    run_program(program, {copy, file}, QString());
}

void check_file_clicked(int current_machine, QWidget* parent)
{
    if (!machine_exists(current_machine))
        return;
    // Only the first selected file takes part; a folder in that place counts as no file selected.
    const QStringList selected = app().view ? app().view->selected_files() : QStringList();
    if (selected.isEmpty() || QFileInfo(selected.first()).isDir()) {
        show_message(text_of("T_NO_FILE_SELECTED"), QString(), MsgOk);
        return;
    }
    const QStringList lines = editor_lines(current_machine);
    if (lines.isEmpty()) {
        show_message(text_of("T_NO_TEXT_IN_EDITOR"), QString(), MsgOk);
        return;
    }
    const QString file = selected.first();
    const CheckFileResult result = compare_editor_with_file(lines, file);
    if (result.outcome == CheckFileOutcome::FileUnreadable) {
        show_message(text_of("T_CANT_FIND"), file, MsgOk);
        return;
    }
    if (!result.different()) {
        show_message(text_of("T_FILES_ARE_SAME"), QString(), MsgOk);
        return;
    }
    // The difference is noted for the machine before the question, so it is recorded even if the
    // operator cancels.
    note(current_machine, text_of("T_FILES_DIFFER"));
    CheckFileDialog dialog(parent);
    // exec blocks until the question closes; only Run Compare goes on to the comparison.
    if (dialog.exec() == QDialog::Accepted)
        run_compare(current_machine, file, parent);
}

}  // namespace tolvane
