/*
 * Each member is one blocking D-Bus call that waits at most kCallTimeoutMs. Properties are read
 * and written through the standard properties interface, and NextLine is called on the Vexaro
 * interface itself. The typed readers wrap get, so every failure comes back as an empty optional
 * or false with error_ set. open checks the service in three steps: registered, then activatable,
 * then introspected.
 */
#include "remote/vexaro_link.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>

namespace tolvane::vexaro {
namespace {

// Get and Set both name the Vexaro interface as their first argument, so only that interface's
// properties are reached.
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

}  // namespace

VexaroLink::Open VexaroLink::open(std::unique_ptr<VexaroLink>* link, QDBusConnection bus)
{
    // Cleared first, so every return other than Linked leaves *link empty.
    link->reset();
    // A disconnected bus has no interface to ask and reads as NotInstalled.
    QDBusConnectionInterface* names = bus.isConnected() ? bus.interface() : nullptr;
    if (!names)
        return Open::NotInstalled;
    const QString service = QString::fromLatin1(kService);
    // A service that is not running is started only when the bus daemon lists it among the names
    // it can activate.
    if (!names->isServiceRegistered(service).value()) {
        const QDBusReply<QStringList> activatable = bus.call(
            QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                           QStringLiteral("/org/freedesktop/DBus"),
                                           QStringLiteral("org.freedesktop.DBus"),
                                           QStringLiteral("ListActivatableNames")),
            QDBus::Block, kCallTimeoutMs);
        // A failed or timed-out list call counts as not installed as well.
        if (!activatable.isValid() || !activatable.value().contains(service))
            return Open::NotInstalled;
        // Starts it; the object is asked for below.
        names->startService(service);
    }
    // The object is there when it describes the Vexaro interface.
    const QDBusMessage reply = bus.call(
        QDBusMessage::createMethodCall(service, QString::fromLatin1(kPath),
                                       QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                       QStringLiteral("Introspect")),
        QDBus::Block, kCallTimeoutMs);
    // The first reply argument is the introspection XML. A plain substring match on the interface
    // name decides, so an error, an empty reply or another object gives NoObject.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty() ||
        !reply.arguments().first().toString().contains(QString::fromLatin1(kInterface)))
        return Open::NoObject;
    link->reset(new VexaroLink(bus));
    return Open::Linked;
}

std::optional<QVariant> VexaroLink::get(const char* property)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kService), QString::fromLatin1(kPath), kProperties, QStringLiteral("Get"));
    call << QString::fromLatin1(kInterface) << QString::fromLatin1(property);
    const QDBusReply<QDBusVariant> reply = bus_.call(call, QDBus::Block, kCallTimeoutMs);
    if (!reply.isValid()) {
        // For example, "Vexaro FileName: " followed by the bus error text. error_ is only written
        // on failure, so after a later success it still holds the earlier failure.
        error_ = QStringLiteral("Vexaro %1: %2").arg(QString::fromLatin1(property), reply.error().message());
        return std::nullopt;
    }
    return reply.value().variant();
}

std::optional<QString> VexaroLink::text(const char* property)
{
    const std::optional<QVariant> v = get(property);
    if (!v)
        return std::nullopt;
    return v->toString();
}

std::optional<int> VexaroLink::integer(const char* property)
{
    const std::optional<QVariant> v = get(property);
    if (!v)
        return std::nullopt;
    bool ok = false;
    // The ok flag tells a value that does not convert apart from a real 0. For example, "abc"
    // gives "Vexaro ControlKind: not a number".
    const int value = v->toInt(&ok);
    if (!ok) {
        error_ = QStringLiteral("Vexaro %1: not a number").arg(QString::fromLatin1(property));
        return std::nullopt;
    }
    return value;
}

std::optional<bool> VexaroLink::flag(const char* property)
{
    const std::optional<QVariant> v = get(property);
    if (!v)
        return std::nullopt;
    // toBool has no failure case, so a successful get always yields a flag.
    return v->toBool();
}

bool VexaroLink::set(const char* property, const QVariant& value)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kService), QString::fromLatin1(kPath), kProperties, QStringLiteral("Set"));
    // The value is wrapped in QDBusVariant so that it goes out as a D-Bus variant, which Set
    // takes.
    call << QString::fromLatin1(kInterface) << QString::fromLatin1(property)
         << QVariant::fromValue(QDBusVariant(value));
    const QDBusMessage reply = bus_.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        error_ = QStringLiteral("Vexaro %1: %2").arg(QString::fromLatin1(property), reply.errorMessage());
        return false;
    }
    return true;
}

bool VexaroLink::next_line()
{
    const QDBusMessage reply = bus_.call(
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kInterface), QStringLiteral("NextLine")),
        QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        error_ = QStringLiteral("Vexaro NextLine: ") + reply.errorMessage();
        return false;
    }
    return true;
}

}  // namespace tolvane::vexaro
