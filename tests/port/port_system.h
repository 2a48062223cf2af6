#pragma once
// A headless system for the port tests: its COM ports are pseudo-terminals,
// or scripted ports when the test asks for them.

#include <QCoreApplication>
#include <QMap>
#include <QString>

#include <memory>
#include <vector>

#include "port/port_layer.h"
#include "port/scripted_serial_port.h"
#include "core/machine_table.h"
#include "support/headless_system.h"
#include "support/pty_pair.h"

namespace tolvane::test {

inline void settle()
{
    for (int k = 0; k < 3; ++k)
        QCoreApplication::processEvents();
}

inline QMap<QString, QString> machine_keys(int com_port, int handshake = 0)
{
    return {{"CommPort", QString::number(com_port)},
            {"CommBaudRate", "9600"},
            {"CommParity", "NONE"},
            {"CommDataBits", "8"},
            {"CommStopBits", "1"},
            {"CommHandshake", QString::number(handshake)},
            {"WaitForSignal", "1"},
            {"PunchType", "1"}};
}

// A headless system whose COM ports are pseudo-terminals, or scripted ports
// when the test asks for them.
class PortSystem {
public:
    ~PortSystem()
    {
        sys.stop();
        set_serial_port_factory({});
    }

    // Maps COM n to a fresh pseudo-terminal; returns the pair.
    PtyPair& pty_for_com(int n)
    {
        ptys.push_back(std::make_unique<PtyPair>());
        app_keys["ComPort" + QString::number(n)] = ptys.back()->slave_path();
        return *ptys.back();
    }
    void use_scripted_ports()
    {
        set_serial_port_factory([this] {
            auto port = std::make_shared<ScriptedSerialPort>();
            scripted.push_back(port);
            return std::shared_ptr<SerialPort>(port);
        });
    }
    void add_machine(const QString& name, const QMap<QString, QString>& keys) { machines.append({name, keys}); }
    bool start(bool multi = false)
    {
        app_keys["MultiServer"] = multi ? "1" : "0";
        if (!sys.write_ini(app_keys, machines) || !sys.start())
            return false;
        settle();
        return true;
    }

    // The scripted port machine i uses now.
    ScriptedSerialPort* port(int i) { return dynamic_cast<ScriptedSerialPort*>(machine(i).port.get()); }
    bool open(int i) { return machine(i).port && machine(i).port->is_open(); }
    QStringList statuses(int i) { settle(); return sys.view(i)->statuses; }
    QString port_status(int i) { settle(); return sys.view(i)->port_status(); }

    HeadlessSystem sys;
    QMap<QString, QString> app_keys;
    QList<MachineSection> machines;
    std::vector<std::unique_ptr<PtyPair>> ptys;
    std::vector<std::shared_ptr<ScriptedSerialPort>> scripted;
};


}  // namespace tolvane::test
