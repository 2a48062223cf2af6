#pragma once
// One connection to a running office suite (LibreOffice) over its UNO remote
// bridge, and the active sheet of the spreadsheet document it shows. The
// session never starts an office: it attaches to one that listens on the
// connection description given (soffice --accept="pipe,name=tolvane;urp;").
//
// Threads: every call of one session is made on one thread, its owner's
// (office_thread.h). A call waiting for the office cannot be freed from
// another thread. The session knows nothing of scripts or machines.

#include <QString>
#include <memory>

namespace tolvane {

enum class OfficeAttach : unsigned char {
    Attached,      // the active sheet is held
    NoOffice,      // no office listens on the connection
    NoDocument,    // the office shows no spreadsheet document
    NoSheet,       // the document has no active sheet
};

// A call that could not be completed: the office went away, the document was
// closed, or the cell is outside the sheet.
struct OfficeError {
    enum Kind : unsigned char { ConnectionLost, OutOfRange } kind;
    QString message;
};

class OfficeSession {
public:
    OfficeSession();
    ~OfficeSession();
    OfficeSession(const OfficeSession&) = delete;
    OfficeSession& operator=(const OfficeSession&) = delete;

    // Connects (when no bridge is held) and takes the active sheet of the
    // office's current document. Throws OfficeError only when the office
    // fails while answering; an office that is not there is NoOffice.
    OfficeAttach attach(const QString& connection);
    bool attached() const;
    // Drops the sheet, the document and the office connection.
    void release();

    // Cells by 0-based column and row of the held sheet; attached() first.
    // A number in `text` is stored as a number and text starting with "="
    // as a formula, as if the text were typed into the cell.
    void set_cell_text(int column, int row, const QString& text);
    // The cell's value: its text, or for a number (or a formula giving one)
    // the number, with `*is_number` set.
    QString cell_value(int column, int row, double* number, bool* is_number);
    // The cell's background; rgb < 0 gives no background colour.
    void set_cell_background(int column, int row, int rgb);

private:
    struct State;
    std::unique_ptr<State> d_;
};

}  // namespace tolvane
