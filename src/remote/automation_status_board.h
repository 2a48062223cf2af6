#pragma once
// What each machine's frame shows, kept for other programs: the status text,
// the progress, and a summary (name, mode, activity, status, file,
// progress). Tells whenever a machine's status text or file name changes.
// Main thread.

#include <QMetaType>
#include <QObject>
#include <QString>
#include <vector>

class QDBusArgument;

namespace tolvane::automation {

// One machine as `tolvane ctl machines` lists it (D-Bus type (sssssd)).
struct MachineSummary {
    QString name;
    QString mode;    // "manual" or "auto serve", after "binary " or "mazatrol " for those kinds
    QString state;   // "idle", "ready" (auto serve waits for a request), "sending",
                     // "waiting" (a send waits for the control's start), "receiving"
    QString status;  // the frame's status text
    QString file;    // the machine's file name
    double progress = 0;
};

QDBusArgument& operator<<(QDBusArgument& arg, const MachineSummary& m);
const QDBusArgument& operator>>(const QDBusArgument& arg, MachineSummary& m);

class StatusBoard : public QObject {
    Q_OBJECT
public:
    explicit StatusBoard(QObject* parent = nullptr);
    ~StatusBoard() override;

    QString status(int current_machine) const;
    double progress(int current_machine) const;
    MachineSummary summary(int current_machine) const;
    // Shows `text` as the machine's status label as it is, without the
    // prefix of the machine's kind.
    void show_status(int current_machine, const QString& text);

Q_SIGNALS:
    // The machine's status text or file name has changed.
    void machine_changed(int current_machine);

private:
    void shown(int current_machine, int field, const QString& text, double percent);

    struct Shown {
        QString status;
        double progress = 0;
    };
    std::vector<Shown> shown_;
    int observer_ = 0;
};

QString machine_mode(int current_machine);
QString machine_state(int current_machine);

}  // namespace tolvane::automation

Q_DECLARE_METATYPE(tolvane::automation::MachineSummary)
