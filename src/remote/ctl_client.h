#pragma once
// The D-Bus side of `tolvane ctl`: calls on the running Tolvane's /Control
// object, and the waits for its signals (the end of a transfer, status
// changes for watch), each ending with an exit code (ctl_command.h).

#include <QDBusConnection>
#include <QDBusMessage>
#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QVariantList>

namespace tolvane {

class CtlClient : public QObject {
    Q_OBJECT
public:
    CtlClient(QDBusConnection connection, bool json);

    // 0 when the service is there; otherwise prints why and returns the exit code.
    int check_service();
    // Calls a method of /Control; on an error prints it and returns its exit
    // code, else 0 with the reply in *reply.
    int call(const QString& method, const QVariantList& arguments, QDBusMessage* reply = nullptr);

    // Listens to the signals; call before the command whose end is awaited.
    bool listen();
    // Runs until the transfer `kind` of `machine` has ended (0 or CtlFailed),
    // the service is gone, or timeout_s seconds have passed (0: no limit).
    int wait_transfer(const QString& machine, const QString& kind, int timeout_s);
    // Prints every status change and transfer end until the service is gone.
    int watch();

    // Prints an error (standard error; with --json also as JSON on standard output).
    void print_error(const QString& name, const QString& message);

private Q_SLOTS:
    void machine_changed(const QString& machine, const QString& mode, const QString& state,
                         const QString& status, const QString& file, double progress);
    void transfer_finished(const QString& machine, const QString& kind, bool ok,
                           const QString& text);
    void service_gone();

private:
    void finish(int code);

    QDBusConnection connection_;
    bool json_;
    bool watching_ = false;
    QString wait_machine_;
    QString wait_kind_;
    bool seen_busy_ = false;  // the awaited machine was seen busy since the wait began
    QEventLoop loop_;
};

}  // namespace tolvane
