#pragma once
// A headless system with one machine for the receive engine's tests. The
// machine's port is either a pseudo-terminal (the test plays the control on
// the master side) or the scripted back end (exact batches, recorded writes).

#include "comm/machine_engine.h"
#include "comm/posix_serial_port.h"
#include "comm/receive_engine.h"
#include "comm/scripted_serial_port.h"
#include "core/machine_table.h"
#include "support/headless_system.h"
#include "support/pty_pair.h"

#include <QMap>
#include <QTest>

namespace tolvane::test {

// "Key=Value;Key=Value" to a key map.
inline QMap<QString, QString> parse_keys(const QString& text)
{
    QMap<QString, QString> keys;
    for (const QString& item : text.split(';', Qt::SkipEmptyParts)) {
        const qsizetype eq = item.indexOf('=');
        keys.insert(item.left(eq), eq < 0 ? QString() : item.mid(eq + 1));
    }
    return keys;
}

// Connects a port's events to the receive engine, as the port layer does.
inline void connect_receive_events(SerialPort& port)
{
    SerialPortEvents events;
    SerialPort* p = &port;
    events.received = [p](const QByteArray& bytes) { ComPortRxChar(*p, bytes); };
    events.error = [p](const QString& message, bool lost) { ComPortRxError(*p, message, lost); };
    port.set_events(events);
}

class ReceiveFixture {
public:
    enum class Port { Pty, Scripted };

    // Starts a system whose one machine has the receive settings `keys` on
    // top of plain defaults (8N1, XON/XOFF, no end condition).
    bool start(const QMap<QString, QString>& keys, Port kind = Port::Pty)
    {
        if (!pty.ok() || !sys.ok())
            return false;
        QMap<QString, QString> machine_keys = {
            {"CommPort", "1"},         {"CommBaudRate", "115200"}, {"CommDataBits", "8"},
            {"CommParity", "N"},       {"CommStopBits", "1"},      {"CommHandshake", "0"},
            {"PunchType", "1"},        {"EndChar20", "0"},         {"EndChar34", "0"},
            {"EndSecondPercent", "0"}, {"EndOnString", "0"},       {"AutoServe", "0"},
            {"WaitForSignal", "0"},    {"StripBlankLines", "0"},   {"AfterReceiveTimer", "0"},
            {"DefaultSaveDir", sys.data_dir()}, {"DefaultDir", sys.data_dir()},
        };
        for (auto it = keys.begin(); it != keys.end(); ++it)
            machine_keys.insert(it.key(), it.value());
        const QString device = kind == Port::Pty ? pty.slave_path() : QStringLiteral("/nonexistent");
        if (!sys.write_ini({{"MultiServer", "1"}, {"ComPort1", device}, {"SaveLastMachine", "0"}},
                           {{"Mill", machine_keys}}))
            return false;
        if (!sys.start())
            return false;
        Machine& m = machine(0);
        if (kind == Port::Scripted) {
            if (m.port)
                m.port->close();
            auto port = std::make_shared<ScriptedSerialPort>();
            port->set_tag(0);
            connect_receive_events(*port);
            port->open();
            scripted = port.get();
            m.port = port;
        } else if (!m.port || !m.port->is_open()) {
            // Without a port layer in the build the test opens the device itself.
            auto port = std::make_shared<PosixSerialPort>();
            SerialSettings s;
            s.device_name = pty.slave_path();
            s.baud_rate = 115200;
            port->set_settings(s);
            port->set_tag(0);
            connect_receive_events(*port);
            if (!port->open())
                return false;
            m.port = port;
        }
        return true;
    }

    MachineSettingsRecord& rec() { return machine_record(0); }
    RecordingMachineView* view() { return sys.view(0); }
    MachineEngine* engine() { return machine_engine(0); }

    int finished_count() { return int(view()->statuses.count("Finished Receiving")); }

    HeadlessSystem sys;
    PtyPair pty;
    ScriptedSerialPort* scripted = nullptr;
};

}  // namespace tolvane::test
