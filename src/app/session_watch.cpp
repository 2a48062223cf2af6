/*
 * Subscribes this object to the Unlock signal on every session object of the login manager, and
 * each delivery reaches unlocked. That slot looks up this process's own session again each time
 * and emits other_session_unlocked only when the unlocked path is a different, known session.
 * running_ records whether the subscription exists, so repeated start or stop calls do nothing
 * extra and the destructor can drop it.
 */
#include "app/session_watch.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <unistd.h>

namespace tolvane {
namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");

}  // namespace

SessionWatch::SessionWatch(QObject* parent) : QObject(parent) {}

SessionWatch::~SessionWatch() { stop(); }

bool SessionWatch::start()
{
    if (running_)
        return true;
    QDBusConnection bus = QDBusConnection::systemBus();
    // When any of these checks fails, no subscription is attempted and running_ stays false.
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(kService).value())
        return false;
    // An empty object path matches the signal of every session object.
    running_ = bus.connect(kService, QString(), kSessionInterface, QStringLiteral("Unlock"), this,
                           SLOT(unlocked(QDBusMessage)));
    return running_;
}

void SessionWatch::stop()
{
    if (!running_)
        return;
    // The disconnect has to name the same service, path, interface, signal and slot as the connect
    // call, or the subscription stays in place.
    QDBusConnection::systemBus().disconnect(kService, QString(), kSessionInterface,
                                            QStringLiteral("Unlock"), this,
                                            SLOT(unlocked(QDBusMessage)));
    running_ = false;
}

QString SessionWatch::own_session_path()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        kService, QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("GetSessionByPID"));
    call << quint32(::getpid());
    // Blocks the calling thread for up to 2000 ms. An error or a timeout gives an invalid reply,
    // and so an empty path.
    const QDBusReply<QDBusObjectPath> reply = QDBusConnection::systemBus().call(call, QDBus::Block, 2000);
    return reply.isValid() ? reply.value().path() : QString();
}

void SessionWatch::unlocked(const QDBusMessage& message)
{
    const QString path = message.path();
    // A message without an object path cannot be compared with our session, so it is dropped.
    if (path.isEmpty())
        return;
    // When our own session cannot be told, no unlock counts as another's.
    const QString own = own_session_path();
    if (own.isEmpty() || path == own)
        return;
    Q_EMIT other_session_unlocked(path);
}

}  // namespace tolvane
