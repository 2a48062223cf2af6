/*
 * Implements the D-Bus client behind the ctl command. check_service confirms the service is on the
 * bus, and call sends one blocking method call to the control object, turning any D-Bus error into
 * an exit code. listen subscribes to the MachineChanged and TransferFinished signals and to the
 * service's unregistration. wait_transfer and watch then run the private event loop_; the slots,
 * the timeout and service_gone end it through finish, and the code passed to finish becomes their
 * return value. Errors always go to standard error, and with json_ set they also go to standard
 * output as a JSON object.
 */
#include "remote/ctl_client.h"

#include "remote/automation_names.h"
#include "remote/ctl_command.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTime>
#include <QTimer>

#include <cstdio>

namespace tolvane {

using namespace automation;

namespace {

void print_out(const QString& text)
{
    // Flushing after every line lets a script reading a pipe see each watch event as it is
    // printed, not when the buffer fills.
    std::fputs((text + '\n').toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

void print_json(const QJsonObject& object)
{
    print_out(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

// The service's own no-machine, busy and invalid-args errors get their own codes. The bus errors
// that mean Tolvane cannot be reached map to CtlUnreachable, with ServiceUnknown matched by
// prefix. Any other name gives CtlFailed.
int exit_code_of(const QString& error_name)
{
    if (error_name == QLatin1String(kErrorNoMachine))
        return CtlNoMachine;
    if (error_name == QLatin1String(kErrorBusy))
        return CtlBusy;
    if (error_name.startsWith(QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown"))
        || error_name == QLatin1String("org.freedesktop.DBus.Error.NoReply")
        || error_name == QLatin1String("org.freedesktop.DBus.Error.Disconnected")
        || error_name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return CtlUnreachable;
    if (error_name == QLatin1String(kErrorInvalidArgs))
        return CtlUsage;
    return CtlFailed;
}

}  // namespace

CtlClient::CtlClient(QDBusConnection connection, bool json)
    : connection_(std::move(connection)), json_(json)
{
}

void CtlClient::print_error(const QString& name, const QString& message)
{
    std::fputs(("tolvane ctl: " + message + '\n').toLocal8Bit().constData(), stderr);
    if (json_)
        print_json({{"error", name}, {"message", message}});
}

int CtlClient::check_service()
{
    if (!connection_.isConnected()) {
        print_error(QStringLiteral("unreachable"),
                    QStringLiteral("no D-Bus bus: ") + connection_.lastError().message());
        return CtlUnreachable;
    }
    // An invalid reply means the bus query itself failed; it is treated like a false answer, as
    // unreachable.
    const QDBusReply<bool> there =
        connection_.interface()->isServiceRegistered(QString::fromLatin1(kService));
    if (!there.isValid() || !there.value()) {
        print_error(QStringLiteral("unreachable"),
                    QStringLiteral("Tolvane is not running (no %1 on the bus)")
                        .arg(QString::fromLatin1(kService)));
        return CtlUnreachable;
    }
    return CtlOk;
}

int CtlClient::call(const QString& method, const QVariantList& arguments, QDBusMessage* reply)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        QString::fromLatin1(kService), QString::fromLatin1(kControlPath),
        QString::fromLatin1(kControlInterface), method);
    message.setArguments(arguments);
    // Waits at most 60000 ms. A call that times out comes back as an ErrorMessage named NoReply,
    // which exit_code_of turns into CtlUnreachable.
    const QDBusMessage answer = connection_.call(message, QDBus::Block, 60000);
    if (answer.type() == QDBusMessage::ErrorMessage) {
        print_error(answer.errorName(), answer.errorMessage());
        return exit_code_of(answer.errorName());
    }
    // reply may be null when the caller needs only the exit code, as with Reset or Note.
    if (reply)
        *reply = answer;
    return CtlOk;
}

bool CtlClient::listen()
{
    const QString service = QString::fromLatin1(kService);
    const QString path = QString::fromLatin1(kControlPath);
    const QString interface = QString::fromLatin1(kControlInterface);
    // The watcher is parented to this client, so it lives as long as the client does; its
    // unregistration signal ends any running loop through service_gone.
    auto* watcher = new QDBusServiceWatcher(service, connection_,
                                            QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, &CtlClient::service_gone);
    // QDBusConnection::connect takes the slot as a signature string whose argument types must
    // match the signal's. The result is true only when both subscriptions succeed.
    return connection_.connect(service, path, interface, QStringLiteral("MachineChanged"), this,
                               SLOT(machine_changed(QString, QString, QString, QString, QString, double)))
           && connection_.connect(service, path, interface, QStringLiteral("TransferFinished"), this,
                                  SLOT(transfer_finished(QString, QString, bool, QString)));
}

void CtlClient::finish(int code) { loop_.exit(code); }

// Machine and kind are stored before the loop runs so that the slots can filter incoming signals.
// For example, timeout_s 30 arms a 30000 ms single-shot timer. With 0 no timer is armed, and only
// a matching signal or the service going away ends the wait.
int CtlClient::wait_transfer(const QString& machine, const QString& kind, int timeout_s)
{
    wait_machine_ = machine;
    wait_kind_ = kind;
    if (timeout_s > 0)
        QTimer::singleShot(timeout_s * 1000, this, [this, machine, kind] {
            print_error(QStringLiteral("timeout"),
                        QStringLiteral("%1: the %2 has not ended in time").arg(machine, kind));
            finish(CtlTimeout);
        });
    return loop_.exec();
}

int CtlClient::watch()
{
    // With watching_ set, both slots print every event instead of filtering. No timer is armed
    // here, so while watching only service_gone calls finish, with CtlUnreachable.
    watching_ = true;
    return loop_.exec();
}

void CtlClient::machine_changed(const QString& machine, const QString& mode, const QString& state,
                                const QString& status, const QString& file, double progress)
{
    if (watching_) {
        if (json_)
            print_json({{"event", "status"}, {"machine", machine}, {"mode", mode},
                        {"state", state}, {"status", status}, {"file", file},
                        {"progress", progress}});
        else
            print_out(QStringLiteral("%1 %2: %3 [%4]")
                          .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), machine,
                               status, state));
        return;
    }
    // Only a receive wait uses status changes; the end of a send is seen only through
    // transfer_finished.
    if (wait_kind_ != QLatin1String("receive") || machine.compare(wait_machine_, Qt::CaseInsensitive) != 0)
        return;
    // A reception that was reset before it brought a program has ended too.
    // Changes sent before the reception began (they arrive behind the
    // call's answer) still show the machine idle: only an idle machine that
    // was seen busy since then has ended its reception.
    if (state != QLatin1String("idle")) {
        // Any state other than "idle" counts as busy. A later idle change with no TransferFinished
        // before it then means the reception was dropped.
        seen_busy_ = true;
        return;
    }
    // An idle change before any busy one predates the reception and is ignored. A TransferFinished
    // that arrives first has already ended the loop.
    if (seen_busy_) {
        print_error(QStringLiteral("failed"),
                    QStringLiteral("%1: the reception ended without a program (%2)").arg(machine, status));
        finish(CtlFailed);
    }
}

void CtlClient::transfer_finished(const QString& machine, const QString& kind, bool ok,
                                  const QString& text)
{
    if (watching_) {
        if (json_)
            print_json({{"event", "transfer"}, {"machine", machine}, {"kind", kind}, {"ok", ok},
                        {"text", text}});
        else
            print_out(QStringLiteral("%1 %2: %3 %4: %5")
                          .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), machine,
                               kind, ok ? QStringLiteral("ended") : QStringLiteral("failed"), text));
        return;
    }
    // kind must match exactly; run_ctl passes "send" or "receive", the same words the signal is
    // expected to carry.
    if (kind != wait_kind_ || machine.compare(wait_machine_, Qt::CaseInsensitive) != 0)
        return;
    // In JSON mode both success and failure print this object, which has no "error" key, unlike
    // print_error's. In text mode standard output gets only the success line, and a failure always
    // goes to standard error.
    if (json_)
        print_json({{"machine", machine}, {"kind", kind}, {"ok", ok}, {"text", text}});
    else if (ok)
        print_out(machine + QStringLiteral(": ") + text);
    if (!ok)
        std::fputs(("tolvane ctl: " + machine + ": " + text + '\n').toLocal8Bit().constData(), stderr);
    finish(ok ? CtlOk : CtlFailed);
}

void CtlClient::service_gone()
{
    print_error(QStringLiteral("unreachable"), QStringLiteral("Tolvane has gone away"));
    finish(CtlUnreachable);
}

}  // namespace tolvane
