/*
 * Owns the automation objects and publishes them on D-Bus. The constructor creates the shared
 * status board and transfer watch and registers the D-Bus types. start then builds the line sender
 * and the three objects, registers them at their paths and takes the service name; on any failure
 * it undoes its registrations and returns a message. An empty return means running, and only then
 * does the destructor unregister the name and objects before dropping the line sender.
 */
#include "remote/automation_service.h"

#include "remote/automation_control.h"
#include "remote/automation_events.h"
#include "remote/automation_line_sender.h"
#include "remote/automation_names.h"
#include "remote/automation_status_board.h"
#include "remote/automation_tolvanex.h"
#include "remote/automation_transfer_watch.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMetaType>
#include <QDBusVariant>

namespace tolvane::automation {

void register_automation_types()
{
    // Introspection leaves out every method whose types are not registered
    // yet: the variant arguments of LoadFile, SaveFile and Note among them.
    qRegisterMetaType<QDBusVariant>();
    // MachineSummary and its list are marshalled as the return type of ListMachines.
    qDBusRegisterMetaType<MachineSummary>();
    qDBusRegisterMetaType<QList<MachineSummary>>();
}

AutomationService::AutomationService(AutomationOptions options)
    : options_(std::move(options)),
      board_(std::make_unique<StatusBoard>()),
      transfers_(std::make_unique<TransferWatch>())
{
    register_automation_types();
}

AutomationService::~AutomationService()
{
    if (running_) {
        connection_->unregisterService(QString::fromLatin1(kService));
        connection_->unregisterObject(QString::fromLatin1(kTolvanexPath));
        connection_->unregisterObject(QString::fromLatin1(kEventsPath));
        connection_->unregisterObject(QString::fromLatin1(kControlPath));
    }
    // The line thread first: it may still answer a caller.
    lines_.reset();
}

QString AutomationService::start_on_bus(bool system_bus)
{
    return start(system_bus ? QDBusConnection::systemBus() : QDBusConnection::sessionBus());
}

QString AutomationService::start(QDBusConnection connection)
{
    // Only the name Qt gives its default system connection counts as the system bus; any other
    // connection is reported as the session bus.
    const QString bus_kind = connection.name() == QLatin1String("qt_default_system_bus")
                                 ? QStringLiteral("system bus")
                                 : QStringLiteral("session bus");
    if (!connection.isConnected()) {
        const QString reason = connection.lastError().message();
        return QStringLiteral("Automation is off: no D-Bus %1%2")
            .arg(bus_kind, reason.isEmpty() ? QString() : QStringLiteral(" (") + reason + ')');
    }
    // The objects are built before registration so every path points at a live object; on a
    // failure they stay built but unregistered.
    connection_ = std::make_unique<QDBusConnection>(connection);
    lines_ = std::make_unique<LineSender>(connection);
    tolvanex_ = std::make_unique<Tolvanex>(*board_, *lines_, options_);
    events_ = std::make_unique<EventsSource>();
    control_ = std::make_unique<Control>(*board_, *transfers_, options_);

    // The && chain stops at the first failure, so no later object is registered once one fails.
    const bool registered =
        connection.registerObject(QString::fromLatin1(kTolvanexPath), tolvanex_.get(),
                                  QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)
        && connection.registerObject(QString::fromLatin1(kEventsPath), events_.get(),
                                     QDBusConnection::ExportAdaptors)
        && connection.registerObject(QString::fromLatin1(kControlPath), control_.get(),
                                     QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
    if (!registered) {
        // Control is not unregistered here: it is last in the chain, so if it failed, this call
        // never registered it.
        connection.unregisterObject(QString::fromLatin1(kTolvanexPath));
        connection.unregisterObject(QString::fromLatin1(kEventsPath));
        return QStringLiteral("Automation is off: its objects could not be registered on the %1")
            .arg(bus_kind);
    }
    QDBusConnectionInterface* bus = connection.interface();
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus ? bus->registerService(QString::fromLatin1(kService),
                                   QDBusConnectionInterface::DontQueueService,
                                   QDBusConnectionInterface::DontAllowReplacement)
            : QDBusReply<QDBusConnectionInterface::RegisterServiceReply>();
    // With DontQueueService and DontAllowReplacement, any valid answer other than
    // ServiceRegistered means another owner holds the name; all three objects are then withdrawn.
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        connection.unregisterObject(QString::fromLatin1(kTolvanexPath));
        connection.unregisterObject(QString::fromLatin1(kEventsPath));
        connection.unregisterObject(QString::fromLatin1(kControlPath));
        const QString why = reply.isValid() ? QStringLiteral("another program owns the name")
                                            : reply.error().message();
        return QStringLiteral("Automation is off: cannot take %1 on the %2 (%3)")
            .arg(QString::fromLatin1(kService), bus_kind, why);
    }
    // Set only after the name is taken, so the destructor leaves alone a connection on which start
    // failed.
    running_ = true;
    return QString();
}

}  // namespace tolvane::automation
