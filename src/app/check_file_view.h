#pragma once
// File > Check File in the window: compares the current machine's editor
// with the file selected in the file list, says whether they are the same,
// and for different files offers the compare program (the one configured
// with [Tolvane] CompareProgram, or meld, kompare or kdiff3) or, without
// one, a side-by-side view of the differences.

#include <QDialog>
#include <QStringList>

class QTableWidget;

namespace tolvane {

// The "Check File" question for different files: Run Compare or Cancel.
class CheckFileDialog : public QDialog {
    Q_OBJECT
public:
    explicit CheckFileDialog(QWidget* parent = nullptr);
};

// The built-in side-by-side view: editor lines on the left, the file's on
// the right, changed rows marked.
class DifferenceView : public QDialog {
    Q_OBJECT
public:
    DifferenceView(const QString& left_title, const QStringList& left, const QString& right_title,
                   const QStringList& right, QWidget* parent = nullptr);
    QTableWidget* table() const { return table_; }
    int difference_rows() const { return differences_; }

private:
    QTableWidget* table_ = nullptr;
    int differences_ = 0;
};

void check_file_clicked(int current_machine, QWidget* parent);

// Run Compare: the compare program with the editor's copy and the file, or
// the built-in view when there is no program.
void run_compare(int current_machine, const QString& file, QWidget* parent);

}  // namespace tolvane
