#pragma once
// A private D-Bus bus for tests: a dbus-daemon of its own (session
// configuration), so tests never touch the desktop's bus and run where
// there is none. Processes the test starts reach it through
// DBUS_SESSION_BUS_ADDRESS (set by export_address()).

#include <QDBusConnection>
#include <QProcess>
#include <QString>

namespace tolvane::test {

class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool ok() const { return !address_.isEmpty(); }
    QString error() const { return error_; }
    QString address() const { return address_; }
    // A new connection to the bus under `name` (each name is one connection).
    QDBusConnection connect(const QString& name) const;
    // Sets DBUS_SESSION_BUS_ADDRESS of this process (and so of the programs
    // it starts) to the private bus.
    void export_address() const;

private:
    QProcess daemon_;
    QString address_;
    QString error_;
};

}  // namespace tolvane::test
