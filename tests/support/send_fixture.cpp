/*
 * Builds the machine table directly in the application state, without dnc.ini or start_system.
 * Each machine gets a scripted serial port whose events are wired as the port layer would wire
 * them. A test can then move a machine onto a POSIX port on a pseudo-terminal, either directly or
 * through the COM mapping in dnc.ini. The destructor tears the table down and only then detaches
 * the view.
 */
#include "support/send_fixture.h"

#include "actions/install_engines.h"
#include "port/port_layer.h"
#include "port/posix_serial_port.h"
#include "comm/receive_engine.h"
#include "comm/send_engine.h"
#include "core/app_state.h"
#include "core/engine_hooks.h"
#include "core/machine_table.h"
#include "core/profile_file.h"

#include <QCoreApplication>

namespace tolvane::test {
namespace {

// Received bytes go to ComPortRxChar together with the port itself, and CTS changes go to
// VaComm1Cts with the machine index. The port is also tagged with that same index.
void connect_events(SerialPort& port, int i)
{
    SerialPort* p = &port;
    SerialPortEvents events;
    events.received = [p](const QByteArray& bytes) { ComPortRxChar(*p, bytes); };
    events.cts_changed = [i](bool) { VaComm1Cts(i); };
    port.set_events(std::move(events));
    port.set_tag(i);
}

}  // namespace

SendFixture::SendFixture(int machines)
{
    // The engines are installed once per process; later fixtures reuse them.
    static bool installed = false;
    if (!installed) {
        install_engines();
        installed = true;
    }
    AppState& a = app();
    a.view = &app_view_;
    a.user_data_path = data_dir();
    a.multi_machine = machines > 1;
    a.machine_count = machines;
    a.machine_names.clear();
    for (int i = 0; i < machines; ++i)
        a.machine_names.append(QStringLiteral("M%1").arg(i + 1));
    a.selected_machine = 0;
    a.settings_dialog_ready = true;
    a.machine_file_tab = 1;
    a.usb_adapter_class = 1;
    a.use_remote_app = false;
    create_all_machines();
    reset_all_run_states();
    // Every record gets the same plain settings: ASCII punch format, XON/XOFF, 9600 8N1, and
    // reading from the temporary folder with the .nc extension.
    for (int i = 0; i < machines; ++i) {
        MachineSettingsRecord& r = rec(i);
        r.punch_format = PunchAscii;
        r.EOB_type = 0;
        r.comm_handshake = HandshakeXonXoff;
        r.send_char_or_line = 0;
        r.comm_baud_rate = 9600;
        r.comm_data_bits = 8;
        r.comm_parity = QLatin1Char('N');
        r.comm_stop_bits = 1;
        r.DefaultReadDirectory = data_dir();
        r.DefaultExtension = QStringLiteral(".nc");
        auto port = std::make_shared<ScriptedSerialPort>();
        connect_events(*port, i);
        port->open();
        machine(i).port = port;
        scripted_.push_back(port);
    }
}

SendFixture::~SendFixture()
{
    destroy_machine_table();
    // Delivers the events queued during teardown while app().view still points at this fixture's
    // view.
    QCoreApplication::processEvents();
    app().view = nullptr;
}

MachineSettingsRecord& SendFixture::rec(int i) { return machine_record(i); }

HeadlessMachineView& SendFixture::view(int i)
{
    return *static_cast<HeadlessMachineView*>(machine_view(i));
}

ScriptedSerialPort* SendFixture::scripted(int i)
{
    // Compares the machine's current port with the one made here, so after use_pty or
    // use_com_port_on_pty the answer is null.
    return machine(i).port.get() == scripted_[size_t(i)].get() ? scripted_[size_t(i)].get()
                                                                : nullptr;
}

PtyPair& SendFixture::use_pty(int i, int baud)
{
    // ptys_ keeps each pair, and so its master, open for the fixture's lifetime. The returned
    // reference stays valid as the vector grows because the vector holds pointers.
    ptys_.push_back(std::make_unique<PtyPair>());
    PtyPair& pty = *ptys_.back();
    auto port = std::make_shared<PosixSerialPort>();
    SerialSettings s = port->settings();
    s.device_name = pty.slave_path();
    s.baud_rate = baud;
    port->set_settings(s);
    rec(i).comm_baud_rate = baud;
    connect_events(*port, i);
    port->open();
    machine(i).port = port;
    return pty;
}

PtyPair& SendFixture::use_com_port_on_pty(int i)
{
    ptys_.push_back(std::make_unique<PtyPair>());
    PtyPair& pty = *ptys_.back();
    ProfileFile ini(dnc_ini_path());
    ini.write_string(QStringLiteral("Tolvane"), QStringLiteral("ComPort%1").arg(i + 1),
                     pty.slave_path());
    rec(i).comm_port = i + 1;
    // The old port is closed before make_machine_port builds the new one from the record's COM
    // number and the ini entry just written.
    if (machine(i).port)
        machine(i).port->close();
    machine(i).port = make_machine_port(i);
    return pty;
}

void SendFixture::set_lines(const QStringList& lines, int i) { view(i).set_lines(lines); }

QString SendFixture::status(int i)
{
    QCoreApplication::processEvents();
    return view(i).status();
}

QString shown_bytes(const QByteArray& bytes)
{
    QString out;
    for (char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 32 && c < 127)
            out += QChar(c);
        else
            out += QStringLiteral("<%1>").arg(c);
    }
    return out;
}

}  // namespace tolvane::test
