#pragma once
// Printing a program in one to four columns, plain or in the highlight
// colours, on the default printer or, when the computer has none, into a PDF
// file. The print column dialog asks for the columns first.

#include <QDialog>
#include <QString>
#include <QStringList>

class QPrinter;
class QRadioButton;

namespace tolvane {

struct PrintSource {
    QString name;        // shown in the header
    QStringList lines;
    qint64 total = 0;    // the characters of the text (editor) or bytes (file)
    int machine = -1;    // the machine whose highlight rules colour the lines
    bool colour = false; // print in the highlight colours
};

// The lines of a file to print (Latin-1, CR LF or LF line ends) with its size;
// false with *error when it cannot be read.
bool read_print_file(const QString& path, PrintSource* source, QString* error);

// Prints on `printer`, which the caller has set up. Returns the pages
// printed, or -1 with *error when the printer would not start.
int print_lines(QPrinter& printer, const PrintSource& source, int columns, int margin,
                QString* error);

// The print column dialog: "Print Columns", 1 to 4 columns, Print and Cancel.
class PrintColumnsDialog : public QDialog {
    Q_OBJECT
public:
    explicit PrintColumnsDialog(QWidget* parent = nullptr);
    int get_columns() const;
    void set_columns(int columns);  // 1 to 4; other values change nothing

private:
    QRadioButton* radios_[4] = {};
};

// The whole print action: asks for the columns (remembered for the session
// and the close), then prints `source` on the default printer, or into a PDF
// file the operator names when there is no printer. `pdf_file`, when not
// empty, takes the place of that question. Messages go through show_message.
void print_with_dialog(QWidget* parent, PrintSource source, const QString& pdf_file = {});

}  // namespace tolvane
