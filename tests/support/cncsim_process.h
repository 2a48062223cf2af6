#pragma once
// cncsim started by a test in its report mode (--expect): it prints the
// device it serves first, then one report line per event ("connected",
// "received ...", "timeout", "error ..."), and with "--script -" takes its
// actions from the test one line at a time.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace tolvane::test {

class CncsimProcess {
public:
    CncsimProcess() = default;
    ~CncsimProcess();
    CncsimProcess(const CncsimProcess&) = delete;
    CncsimProcess& operator=(const CncsimProcess&) = delete;

    // Starts cncsim with `arguments` and reads the device it serves. The
    // control is a plain pseudo-terminal: a UART-like line preloaded for the
    // test is the server's side only.
    bool start(const QStringList& arguments);
    QString device() const { return device_; }

    // Waits for a report line that starts with `prefix`; false at a
    // "timeout" or "error" report, or when cncsim has ended.
    bool wait_event(const QString& prefix, QString* line = nullptr);
    // One action for a cncsim started with "--script -".
    void act(const QString& action);

private:
    bool next_line(QString* line);

    QProcess process_;
    QString device_;
};

}  // namespace tolvane::test
