/*
 * A dialog that edits the list of machines shown from app().machine_names. Add, Rename and Delete
 * pass the typed name and the selected row's text to add_machine, rename_machine and
 * delete_machine. Those functions change dnc.ini at once, and on success refill() rebuilds the
 * list from the updated names. Up and Down only move rows inside the widget and set reordered_.
 * The new order is written by apply_order(), which done() calls whenever the dialog closes.
 * last_clicked_ remembers the last clicked row, so a second click on it clears the selection and
 * Add then creates a new machine instead of a copy.
 */
#include "app/settings/machine_list_dialog.h"

#include "app/settings/machine_list_ops.h"
#include "app/translated_text.h"
#include "core/app_state.h"
#include "core/app_view.h"
#include "core/messages.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvane {

MachineListDialog::MachineListDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TMachines"));
    keyed_title(this, "T_MACHINES");
    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("TntListBox1"));
    auto* up = with_text(new QPushButton, "T_UP");
    up->setObjectName(QStringLiteral("UpButton"));
    auto* down = with_text(new QPushButton, "T_DOWN");
    down->setObjectName(QStringLiteral("DownButton"));

    auto* add_group = keyed_group("T_ADD_MACHINE_NAME");
    add_name_ = new QLineEdit;
    add_name_->setObjectName(QStringLiteral("TntEdit1"));
    auto* add = with_text(new QPushButton, "T_ADD");
    add->setObjectName(QStringLiteral("AddButton"));
    // As the default button, Add is what Enter presses while the name field has focus.
    add->setDefault(true);
    auto* hint = keyed_label("T_SELECT_EXISTING_TO_COPY");
    hint->setWordWrap(true);
    auto* add_layout = new QGridLayout(add_group);
    add_layout->addWidget(add_name_, 0, 0);
    add_layout->addWidget(add, 0, 1);
    add_layout->addWidget(hint, 1, 0, 1, 2);

    auto* rename_group = keyed_group("T_EDIT_NAME");
    rename_ = new QLineEdit;
    rename_->setObjectName(QStringLiteral("TeEdit1"));
    auto* rename = with_text(new QPushButton, "T_RENAME");
    rename->setObjectName(QStringLiteral("RenameButton"));
    auto* rename_layout = new QHBoxLayout(rename_group);
    rename_layout->addWidget(rename_, 1);
    rename_layout->addWidget(rename);

    auto* delete_group = keyed_group("T_DELETE_MACHINE");
    auto* remove = with_text(new QPushButton, "T_DELETE");
    remove->setObjectName(QStringLiteral("DeleteButton"));
    auto* delete_layout = new QHBoxLayout(delete_group);
    delete_layout->addWidget(remove);
    delete_layout->addStretch(1);

    auto* close = with_text(new QPushButton, "T_CLOSE");
    close->setObjectName(QStringLiteral("CloseButton"));

    auto* left = new QVBoxLayout;
    left->addWidget(keyed_label("T_MACHINE_FORMATS"));
    auto* list_row = new QHBoxLayout;
    list_row->addWidget(list_, 1);
    auto* arrows = new QVBoxLayout;
    arrows->addStretch(1);
    arrows->addWidget(up);
    arrows->addWidget(down);
    arrows->addStretch(1);
    list_row->addLayout(arrows);
    left->addLayout(list_row, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(add_group);
    right->addWidget(rename_group);
    right->addWidget(delete_group);
    right->addStretch(1);
    auto* close_row = new QHBoxLayout;
    close_row->addStretch(1);
    close_row->addWidget(close);
    right->addLayout(close_row);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(right, 1);

    // The row of the clicked item goes to item_clicked, which selects it or, on a repeated click,
    // deselects it.
    connect(list_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { item_clicked(list_->row(item)); });
    connect(add, &QPushButton::clicked, this, &MachineListDialog::add_clicked);
    connect(rename, &QPushButton::clicked, this, &MachineListDialog::rename_clicked);
    connect(remove, &QPushButton::clicked, this, &MachineListDialog::delete_clicked);
    connect(up, &QPushButton::clicked, this, [this] { move_selected(-1); });
    connect(down, &QPushButton::clicked, this, [this] { move_selected(1); });
    // accept() ends in done(), which is where a pending reorder gets written.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

// The list comes back in the stored order. Any Up or Down move that has not been applied yet is
// dropped, because reordered_ is cleared together with the rows.
void MachineListDialog::refill()
{
    add_name_->clear();
    rename_->clear();
    reordered_ = false;
    // Reset to -1 so the first click on any row, including one that was clicked before the refill,
    // selects it instead of deselecting it.
    last_clicked_ = -1;
    list_->clear();
    list_->addItems(app().machine_names);
    list_->clearSelection();
    list_->setCurrentRow(-1);
}

// Example: a click on row 2 selects it and puts its name in the rename field. A second click on
// row 2 clears the selection and sets last_clicked_ back to -1, so a third click selects it again.
void MachineListDialog::item_clicked(int row)
{
    // A second click on the same machine deselects it (Add then makes a new
    // machine instead of a copy).
    if (row < 0 || row == last_clicked_) {
        list_->clearSelection();
        // The Clear flag empties the current index and the selection together, so selectedItems()
        // is empty and add_clicked passes no machine to copy.
        list_->setCurrentRow(-1, QItemSelectionModel::Clear);
        last_clicked_ = -1;
        return;
    }
    last_clicked_ = row;
    list_->setCurrentRow(row);
    // The rename field is prefilled with the selected name, so Rename with unchanged text calls
    // rename_machine with the same name.
    rename_->setText(list_->item(row)->text());
}

// Only a refused or failed result shows a message; a success is silent.
void MachineListDialog::report(const MachineListResult& result)
{
    if (!result.ok)
        show_message(result.title, result.message, MsgOk);
}

void MachineListDialog::add_clicked()
{
    // The name is trimmed, and a blank name returns without any message.
    const QString name = add_name_->text().trimmed();
    if (name.isEmpty())
        return;
    // value(0) yields a null pointer when nothing is selected, which becomes an empty copy_from
    // and so a machine with default settings.
    QListWidgetItem* selected = list_->selectedItems().value(0);
    const MachineListResult result = add_machine(name, selected ? selected->text() : QString());
    report(result);
    if (result.ok) {
        refill();
    }
}

void MachineListDialog::rename_clicked()
{
    // Rename needs both a selected row and a non-blank new name, otherwise nothing happens.
    QListWidgetItem* selected = list_->selectedItems().value(0);
    const QString name = rename_->text().trimmed();
    if (!selected || name.isEmpty())
        return;
    const MachineListResult result = rename_machine(selected->text(), name);
    report(result);
    if (result.ok)
        refill();
}

void MachineListDialog::delete_clicked()
{
    QListWidgetItem* selected = list_->selectedItems().value(0);
    if (!selected)
        return;
    // The machine is removed by the text shown in the row. The list is not touched until the
    // result is known.
    const MachineListResult result = delete_machine(selected->text());
    report(result);
    if (result.ok) {
        refill();
        // After a successful delete the first remaining row becomes current, while last_clicked_
        // stays -1 from refill().
        if (list_->count() > 0)
            list_->setCurrentRow(0);
    }
}

// step is -1 for Up and +1 for Down. Example: with the top row selected, Up gives to = -1, which
// is out of range, so nothing moves.
void MachineListDialog::move_selected(int step)
{
    QListWidgetItem* selected = list_->selectedItems().value(0);
    if (!selected)
        return;
    const int row = list_->row(selected);
    const int to = row + step;
    if (to < 0 || to >= list_->count())
        return;
    // takeItem removes the row and hands back its item, and insertItem puts that same item in at
    // the target index.
    list_->insertItem(to, list_->takeItem(row));
    list_->setCurrentRow(to);
    // The moved row counts as the last clicked one, so clicking it next deselects it.
    last_clicked_ = to;
    reordered_ = true;
}

// Without a move there is nothing to write, and this returns true.
bool MachineListDialog::apply_order()
{
    if (!reordered_)
        return true;
    QStringList order;
    // The new order is the rows' texts from top to bottom.
    for (int i = 0; i < list_->count(); ++i)
        order << list_->item(i)->text();
    const MachineListResult result = reorder_machines(order);
    report(result);
    // The flag is cleared even when the write fails, so the same order is not tried a second time.
    // The failure has already been shown by report().
    reordered_ = false;
    return result.ok;
}

// QDialog's accept() and reject() both end here, so Close, Escape and the title-bar close all
// apply a pending order. A failed order is reported but does not keep the dialog open.
void MachineListDialog::done(int result)
{
    apply_order();
    QDialog::done(result);
}

}  // namespace tolvane
