#pragma once
// The Machines dialog: the machine list with Up and Down, Add (a copy of the
// selected machine, or a new one when none is selected), Rename, Delete and
// Close. Add, Rename and Delete take effect at once; a new order when the
// dialog closes.

#include <QDialog>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace tolvane {

class MachineListDialog : public QDialog {
    Q_OBJECT
public:
    explicit MachineListDialog(QWidget* parent = nullptr);

    // Fills the list from the machine names, clears the edits.
    void refill();
    QListWidget* list() const { return list_; }
    QLineEdit* add_edit() const { return add_name_; }
    QLineEdit* rename_edit() const { return rename_; }

    void add_clicked();
    void rename_clicked();
    void delete_clicked();
    void move_selected(int step);
    // Applies a new order (the dialog's close does it).
    bool apply_order();

    void done(int result) override;

private:
    void item_clicked(int row);
    void report(const struct MachineListResult& result);

    QListWidget* list_ = nullptr;
    QLineEdit* add_name_ = nullptr;
    QLineEdit* rename_ = nullptr;
    int last_clicked_ = -1;
    bool reordered_ = false;
};

}  // namespace tolvane
