#pragma once
// The test's own office: a headless LibreOffice Calc started on a pipe of
// its own with a profile in a temporary folder, and the test's view of it
// through the office API (opening a new spreadsheet, reading cells back,
// closing documents, ending the office).

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class TestOffice {
public:
    TestOffice();
    ~TestOffice();

    // The office program, or empty when it is not installed.
    static QString program();

    // Starts the office listening on `pipe` and waits until it answers;
    // false with `error` set when it does not come up.
    bool start(const QString& pipe, QString* error);
    QString connection() const { return QStringLiteral("pipe,name=") + pipe_; }

    // Opens a new, empty spreadsheet document and makes it the current one.
    bool new_spreadsheet(QString* error);
    // Closes every open document.
    void close_documents();

    // The cell of the active sheet of the current document by 1-based row
    // and column: its text as shown, its formula text and its background.
    QString cell_text(int row, int column);
    QString cell_formula(int row, int column);
    double cell_number(int row, int column);
    int cell_background(int row, int column);

    // Stops (SIGSTOP) and resumes (SIGCONT) the office process.
    void pause(bool paused);

    // Ends the office: terminates its desktop, then kills it if needed.
    void stop();

private:
    struct Link;
    QString pipe_;
    QTemporaryDir profile_;
    QProcess process_;
    std::unique_ptr<Link> link_;
};
