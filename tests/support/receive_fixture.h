#pragma once
// A headless system with one machine for the receive engine's tests. The
// machine's port is either a pseudo-terminal (the test plays the control on
// the master side) or the scripted back end (exact batches, recorded writes).
// Either way the port layer makes the port and connects its events.

#include "comm/machine_engine.h"
#include "port/port_layer.h"
#include "comm/receive_engine.h"
#include "port/scripted_serial_port.h"
#include "core/machine_table.h"
#include "support/headless_system.h"
#include "support/pty_pair.h"

#include <QMap>
#include <QTest>

#include <atomic>
#include <thread>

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
        // The port layer makes the machine's port; the scripted back end
        // takes the device's place when asked.
        if (kind == Port::Scripted)
            set_serial_port_factory([] { return std::make_shared<ScriptedSerialPort>(); });
        const bool started = sys.start();
        set_serial_port_factory({});
        if (!started || !machine(0).port || !machine(0).port->is_open())
            return false;
        if (kind == Port::Scripted)
            scripted = dynamic_cast<ScriptedSerialPort*>(machine(0).port.get());
        return true;
    }

    // Writes to the control's side while the main thread goes on with its
    // events (the receive event waits for the main thread to take its lines).
    bool write(const QByteArray& bytes, int timeout_ms = 30000)
    {
        std::atomic<int> result{-1};
        std::thread writer([&] { result = pty.write(bytes, timeout_ms) ? 1 : 0; });
        QTest::qWaitFor([&] { return result >= 0; }, timeout_ms + 5000);
        writer.join();
        return result == 1;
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
