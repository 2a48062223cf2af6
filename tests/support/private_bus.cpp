/*
 * Starts a private dbus-daemon and reads the bus address it prints on its standard output.
 * Connections and the exported environment variable both use that address, and the destructor ends
 * the daemon.
 */
#include "support/private_bus.h"

#include <QElapsedTimer>

namespace tolvane::test {

PrivateBus::PrivateBus()
{
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"),
                   QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(10000)) {
        error_ = QStringLiteral("cannot start dbus-daemon: ") + daemon_.errorString();
        return;
    }
    QByteArray out;
    QElapsedTimer t;
    t.start();
    // The daemon prints its address as one line. The loop stops at the first newline, after 10 s,
    // or when the daemon has exited, so a failed start never hangs the test.
    while (!out.contains('\n') && t.elapsed() < 10000 && daemon_.state() == QProcess::Running) {
        daemon_.waitForReadyRead(200);
        out += daemon_.readAllStandardOutput();
    }
    address_ = QString::fromUtf8(out).trimmed();
    if (address_.isEmpty())
        error_ = QStringLiteral("dbus-daemon gave no address: ")
                 + QString::fromUtf8(daemon_.readAllStandardError());
}

PrivateBus::~PrivateBus()
{
    if (daemon_.state() != QProcess::NotRunning) {
        // Asks the daemon to end first and kills it only if it has not exited within 5 s.
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000)) {
            daemon_.kill();
            daemon_.waitForFinished(5000);
        }
    }
}

QDBusConnection PrivateBus::connect(const QString& name) const
{
    return QDBusConnection::connectToBus(address_, name);
}

void PrivateBus::export_address() const
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
}

}  // namespace tolvane::test
