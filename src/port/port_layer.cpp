/*
 * Binds each machine's serial port to its settings record and to the notes and status line the
 * operator sees. make_machine_port builds a port from the factory set by set_serial_port_factory,
 * or as a DeviceSerialPort, and attaches the machine tag and event handlers. On each open,
 * configure_port, open_port and apply_handshake apply the record's framing and handshake, and
 * prepare_port then acts on whichever button flag is set. ensure_port_open and open_all_ports
 * decide which machine gets a COM number that several machines share. COM numbers map to device
 * paths through ComPort<n> keys in the ini's Tolvane section, or default to /dev/ttyS<n-1>.
 */
#include "port/port_layer.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <map>
#include <mutex>

#include "port/device_serial_port.h"
#include "port/port_handlers.h"
#include "port/port_hooks.h"
#include "port/port_return.h"
#include "port/port_texts.h"
#include "port/posix_serial_port.h"
#include "port/serial_device_info.h"
#include "port/usb_adapter.h"
#include "core/app_state.h"
#include "core/device_server_address.h"
#include "core/engine_hooks.h"
#include "core/machine_table.h"
#include "core/main_thread.h"
#include "core/messages.h"
#include "core/profile_file.h"
#include "core/status.h"

namespace tolvane {

namespace {

std::mutex g_mutex;  // guards the two below
std::function<std::shared_ptr<SerialPort>()> g_factory;
QString g_adapter_name = QStringLiteral("Unknown");

// How long a machine's teardown waits for its port's running event handlers.
// Their hand-overs to the main thread return at once while the machine is
// closing, so they end quickly.
constexpr int kHandlerFinishMs = 2000;

// Null when the index is not in the machine table or the machine has no port yet; the helpers
// below check for that before using the port.
SerialPort* port_of(int i)
{
    return machine_exists(i) ? machine(i).port.get() : nullptr;
}

bool port_is_open(int i)
{
    const SerialPort* p = port_of(i);
    return p && p->is_open();
}

// Built from the record's number alone, so comm_port 3 gives COM3 whatever device that number maps
// to.
QString com_name(int i) { return QStringLiteral("COM") + QString::number(machine_record(i).comm_port); }

// The file name part of a name whose folders may be separated by \ or /.
QString file_name_part(const QString& name)
{
    // Taking the max of the two lastIndexOf results picks the later separator of either kind. With
    // no separator both are -1, cut + 1 is 0 and the whole name is returned. Example: a/b\c.nc
    // gives c.nc.
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    return name.mid(cut + 1);
}

// The flow-control set-up of a handshake, applied right after an open.
void apply_handshake(int i)
{
    SerialPort* port = port_of(i);
    // Does nothing for a missing or closed port, so it only takes effect after a successful open.
    if (!port || !port->is_open())
        return;
    // One handshake code sets every flow-control field. Example: HandshakeRtsCts turns on RTS
    // handshaking, CTS output flow and CTS watching, and raises DTR. HandshakeDripXon turns on
    // XON/XOFF both ways and raises both DTR and RTS.
    const int handshake = machine_record(i).comm_handshake;
    SerialSettings s = port->settings();
    s.dtr_control = handshake == HandshakeDtr ? DtrControl::On : DtrControl::Off;
    s.rts_control = handshake == HandshakeRtsCts ? RtsControl::Handshake : RtsControl::Off;
    s.cts_output_flow = handshake == HandshakeRtsCts;
    s.xon_xoff = handshake == HandshakeDripXon ? XonXoffMode::Both : XonXoffMode::Off;
    port->set_settings(s);
    port->watch_cts(handshake == HandshakeRtsCts);

    // XonXoff and RtsCts raise DTR only; an unknown code raises neither line.
    switch (handshake) {
    case HandshakeXonXoff:
    case HandshakeRtsCts:
        port->set_dtr(true);
        break;
    case HandshakeNone:
    case HandshakeDripXon:
    case HandshakeDtr:
        port->set_dtr(true);
        port->set_rts(true);
        break;
    default:
        break;
    }
    if (handshake == HandshakeRtsCts)
        set_xon_lamp(i, false);  // the send waits for CTS
}

// Another machine configured on the same COM number (multi-machine mode).
bool port_shared(int i)
{
    // Always false in single-machine mode; otherwise it scans every entry and compares COM
    // numbers, not device paths.
    if (!app().multi_machine)
        return false;
    for (int j = 0; j < machine_entries(); ++j)
        if (j != i && machine_record(j).comm_port == machine_record(i).comm_port)
            return true;
    return false;
}

void show_duplicate(int i)
{
    note(i, port_text::duplicate_port() + QStringLiteral(": ") + com_name(i));
    display_comm_settings_line(i);
}

// The port's events. They run on its event thread; the port is reached
// through a weak reference, so a handler never keeps a freed port alive, and
// each handler is counted while it runs (port_handlers.h).
SerialPortEvents port_events(int i, const std::weak_ptr<SerialPort>& weak)
{
    // Each handler captures the machine index by value and the port only through the weak
    // reference.
    SerialPortEvents e;
    e.received = [i, weak](const QByteArray& bytes) {
        // The scope is taken first, so the teardown's wait_port_handlers counts this handler for
        // its whole run.
        PortHandlerScope running(i);
        const PortHooks& hooks = port_hooks();
        // Bytes are dropped when the port is already freed or no received hook is installed.
        if (const auto port = weak.lock(); port && hooks.received)
            hooks.received(*port, bytes);
    };
    e.break_received = [i] {
        PortHandlerScope running(i);
        note(i, port_text::break_detected());
    };
    e.cts_changed = [i](bool) {
        PortHandlerScope running(i);
        if (const PortHooks& hooks = port_hooks(); hooks.cts_changed)
            hooks.cts_changed(i);
    };
    // A line error spoils the read of the bytes it came with: the receive
    // event notes it and the port goes on. A device that went away leaves the
    // port closed: the status line says so until the device is back, and the
    // port opens again by itself then (or at the next port set-up).
    e.error = [i, weak](const QString& message, bool device_lost) {
        PortHandlerScope running(i);
        // A line error goes straight to the hook on the event thread; only a lost device goes on
        // to the main thread.
        if (!device_lost) {
            const PortHooks& hooks = port_hooks();
            if (const auto port = weak.lock(); port && hooks.line_error)
                hooks.line_error(*port, message);
            return;
        }
        run_on_main([i, weak] {
            const auto port = weak.lock();
            // Rechecked on the main thread because, by then, the port may have been freed,
            // replaced by a new port for the machine, or opened again; in any of those cases
            // nothing is reported.
            if (!port || !machine_exists(i) || machine(i).port != port || port->is_open())
                return;
            note(i, com_name(i) + QLatin1Char(' ') + port_text::not_connected());
            display_comm_settings_line(i);
            // The wait for the device's return is started before the device_lost hook runs.
            await_port_return(i);
            if (const PortHooks& hooks = port_hooks(); hooks.device_lost)
                hooks.device_lost(i);
        });
    };
    return e;
}

}  // namespace

QString com_port_device(int com_port)
{
    // COM numbers below 1 have no device and give an empty name.
    if (com_port < 1)
        return QString();
    const ProfileFile ini(dnc_ini_path());
    // Surrounding whitespace is trimmed, so an entry that is blank falls through to the default.
    const QString configured =
        ini.read_string(QStringLiteral("Tolvane"), QStringLiteral("ComPort") + QString::number(com_port)).trimmed();
    if (!configured.isEmpty())
        return configured;
    // Example: COM1 maps to /dev/ttyS0 and COM4 to /dev/ttyS3.
    return QStringLiteral("/dev/ttyS") + QString::number(com_port - 1);
}

void set_serial_port_factory(std::function<std::shared_ptr<SerialPort>()> factory)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_factory = std::move(factory);
}

std::shared_ptr<SerialPort> make_machine_port(int current_machine)
{
    // The factory is copied under the lock and called outside it, so the factory may take g_mutex
    // itself, for instance through usb_adapter_name, without deadlock.
    std::function<std::shared_ptr<SerialPort>()> factory;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        factory = g_factory;
    }
    std::shared_ptr<SerialPort> port = factory ? factory() : std::make_shared<DeviceSerialPort>();
    // Tag, events and priority are set before any open. The events capture the port through a
    // weak_ptr, so the port's own handlers do not keep it alive.
    port->set_tag(current_machine);
    port->set_events(port_events(current_machine, port));
    port->set_high_priority(true);
    return port;
}

void create_port(int current_machine)
{
    // Replaces any earlier port of the machine; the machine's reference to the old port is
    // released.
    machine(current_machine).port = make_machine_port(current_machine);
}

void configure_port(int current_machine)
{
    SerialPort* port = port_of(current_machine);
    if (!port)
        return;
    const MachineSettingsRecord& r = machine_record(current_machine);
    SerialSettings s = port->settings();
    // Rerun before every open, so changes to the record reach the port. An unsupported value
    // leaves the port's current value in place instead of failing.
    s.device_name = com_port_device(r.comm_port);
    if (is_supported_baud_rate(r.comm_baud_rate))
        s.baud_rate = r.comm_baud_rate;
    if (is_supported_data_bits(r.comm_data_bits))
        s.data_bits = r.comm_data_bits;
    parity_from_char(r.comm_parity, &s.parity);  // leaves it unchanged for other characters
    if (is_supported_stop_bits(r.comm_stop_bits))
        s.stop_bits = r.comm_stop_bits;
    if (r.file_type == FileBinary) {
        // A binary machine's bytes use all 8 bits: no parity, 1 stop bit,
        // whatever framing its text settings name.
        s.data_bits = 8;
        s.parity = Parity::None;
        s.stop_bits = 1;
    }
    // Buffer sizes and the zero write timeouts are the same for every machine, whatever the record
    // holds.
    s.input_buffer_size = 4096;
    s.output_buffer_size = 2048;
    s.write_timeout_constant = 0;
    s.write_timeout_multiplier = 0;
    port->set_settings(s);
}

bool open_port(int current_machine)
{
    const int i = current_machine;
    SerialPort* port = port_of(i);
    if (!port)
        return false;
    configure_port(i);
    // An open port is not reopened, but configure_port above has already passed the current
    // settings to it, and the handshake below is applied again.
    bool opened = port->is_open() || port->open();
    if (!opened)
        note(i, cannot_initialize_text(i));
    if (opened) {
        apply_handshake(i);
        if (machine_record(i).auto_dnc_flag)
            note(i, port_text::waiting_for_server_command());
        display_comm_settings_line(i);
        detect_usb_adapter(i);
    } else {
        show_port_status(i, port_text::not_connected(), false);
    }
    // Runs on both paths. After a failure it notes the reason once more and starts waiting for the
    // device's return.
    comm_ready(i);
    return opened;
}

bool prepare_port(int current_machine)
{
    const int i = current_machine;
    SerialPort* port = port_of(i);
    if (!port)
        return false;
    MachineSettingsRecord& r = machine_record(i);
    // always_init_comm forces a close, so the port is opened afresh instead of reusing the open
    // one.
    if (port->is_open() && r.always_init_comm)
        close_port(i);
    // For the DTR handshake, DTR is raised before the open as well as in apply_handshake after it.
    if (r.comm_handshake == HandshakeDtr)
        port->set_dtr(true);
    // One retry: a second open_port runs if the first leaves the port closed, and each attempt
    // writes its own notes.
    open_port(i);
    if (!port->is_open())
        open_port(i);
    if (!port->is_open())
        return false;

    // A binary machine skips the button handling, and its record's handshake becomes RTS/CTS.
    // apply_handshake has already run for this open, so the change applies from the next one.
    if (r.file_type == FileBinary) {
        r.comm_handshake = HandshakeRtsCts;
        return true;
    }
    // The flags are tested in the order Send, Clear, Receive, and only the first one set is acted
    // on. send_button_flag is not cleared here.
    if (r.send_button_flag) {
        if (const PortHooks& hooks = port_hooks(); hooks.start_send)
            hooks.start_send(i);
    } else if (r.clear_button_flag) {
        r.clear_button_flag = false;
        if (r.auto_dnc_flag)
            note(i, port_text::waiting_for_server_command());
    } else if (r.receive_button_flag) {
        r.receive_button_flag = false;
        r.end_program_flag = false;
        r.punching = false;
        note(i, port_text::waiting_for_data());
        if (r.auto_dnc_flag) {
            if (r.auto_receive_flag)
                note(i, port_text::waiting_to_receive_file() + QLatin1Char(' ') + file_name_part(r.global_filename));
            else
                note(i, port_text::waiting_for_server_command());
        }
        port->set_dtr(true);
        // For HandshakeXonXoff, this is where RTS is raised; apply_handshake raised only DTR for
        // that handshake.
        if (r.comm_handshake == HandshakeXonXoff || r.comm_handshake == HandshakeDripXon)
            port->set_rts(true);
    }
    return true;
}

void close_port(int current_machine)
{
    // The pending wait for the device's return is cancelled even when the machine has no port.
    cancel_port_return(current_machine);
    if (SerialPort* port = port_of(current_machine))
        port->close();
}

void close_all_ports()
{
    // In single-machine mode only machine 0 is closed.
    if (!app().multi_machine) {
        close_port(0);
        return;
    }
    for (int i = 0; i < machine_entries(); ++i)
        close_port(i);
}

void open_all_ports()
{
    // Does nothing in single-machine mode.
    if (!app().multi_machine)
        return;
    for (int i = 0; i < machine_entries(); ++i) {
        MachineSettingsRecord& r = machine_record(i);
        SerialPort* port = port_of(i);
        if (!port)
            continue;
        // A closed port's device path is refreshed from the ini; an open port keeps its path.
        if (!port->is_open()) {
            SerialSettings s = port->settings();
            s.device_name = com_port_device(r.comm_port);
            port->set_settings(s);
        }
        bool duplicate = false;
        // Only earlier entries are compared, so the first machine on a COM number keeps it and
        // each later one is closed and shown as a duplicate. Example: with machines 0 and 2 both
        // on COM3, machine 0 opens and machine 2 is marked duplicate.
        for (int j = 0; j < i && !duplicate; ++j)
            duplicate = machine_record(j).comm_port == r.comm_port;
        if (duplicate) {
            close_port(i);
            show_duplicate(i);
            continue;
        }
        prepare_port(i);
        // Set for every machine that was not a duplicate, whether or not its port opened.
        r.abort2 = true;
        // A port that did not open is waited for; its machine starts waiting
        // for requests when it is back.
        if (const PortHooks& hooks = port_hooks(); r.auto_dnc_flag && hooks.receive_action && port->is_open())
            hooks.receive_action(i);
        r.ok_to_close_flag = false;
    }
}

bool ensure_port_open(int current_machine)
{
    const int i = current_machine;
    if (!port_of(i))
        return false;
    const bool shared = port_shared(i);
    // For a shared number, the other machines on it are made to give it up before this machine
    // tries to open.
    if (shared) {
        // Idle machines and machines in auto serve give the port up; one in
        // the middle of a manual transfer keeps it.
        for (int j = 0; j < machine_entries(); ++j) {
            if (j == i || machine_record(j).comm_port != machine_record(i).comm_port)
                continue;
            const MachineView* v = machine_view(j);
            // A machine with no view counts as busy unless it is in auto serve.
            const bool idle = v && v->transfer_buttons_enabled();
            if (idle || machine_record(j).auto_dnc_flag) {
                close_port(j);
                show_duplicate(j);
            }
        }
    }
    // Checked after the others are closed. reset_action runs only when the port had to be opened
    // here.
    if (port_is_open(i))
        return true;
    // Closing first also cancels any pending wait for the device's return before prepare_port
    // opens again.
    close_port(i);
    prepare_port(i);
    if (!port_is_open(i)) {
        // The port status line says "Not Connected"; the note says why.
        if (shared)
            note(i, port_text::duplicate_port() + QStringLiteral(": ") + com_name(i));
        else
            note(i, cannot_initialize_text(i));
        return false;
    }
    if (const PortHooks& hooks = port_hooks(); hooks.reset_action)
        hooks.reset_action(i);
    // The result is read again after reset_action instead of returning true.
    return port_is_open(i);
}

QString handshake_name(int comm_handshake)
{
    // Short tags for the status line; an unknown code gives an empty tag.
    switch (comm_handshake) {
    case HandshakeXonXoff: return QStringLiteral("xon");
    case HandshakeNone: return QStringLiteral("none");
    case HandshakeDripXon: return QStringLiteral("hwx");
    case HandshakeDtr: return QStringLiteral("dtr");
    case HandshakeRtsCts: return QStringLiteral("cts");
    default: return QString();
    }
}

QString comm_settings_line(int current_machine)
{
    const int i = current_machine;
    const SerialPort* port = port_of(i);
    // A missing or closed port shows only Not Connected, whatever its settings.
    if (!port || !port->is_open())
        return port_text::not_connected();
    const MachineSettingsRecord& r = machine_record(i);
    const QString baud = QString::number(r.comm_baud_rate);
    // A binary machine shows only baud and COM name, since configure_port forces its framing.
    if (r.file_type == FileBinary)
        return baud + QStringLiteral(" Baud, ") + com_name(i);

    QString format;
    switch (r.punch_format) {
    case PunchAscii: format = QStringLiteral("ASCII"); break;
    case PunchIso: format = QStringLiteral("ISO"); break;
    case PunchOther:
        // For Other, the status line shows the first three characters of the translation file's
        // name, or Other when no file is set.
        format = r.CharTransFile.isEmpty() ? QStringLiteral("Other") : file_name_part(r.CharTransFile).left(3);
        break;
    default: break;
    }
    QString parity;
    // Parity is read from the port, so a parity character the record cannot map shows the value
    // the port kept. Baud, data bits and stop bits are taken from the record, even values
    // configure_port did not apply.
    switch (port->settings().parity) {
    case Parity::None: parity = QStringLiteral("None"); break;
    case Parity::Odd: parity = QStringLiteral("Odd"); break;
    case Parity::Even: parity = QStringLiteral("Even"); break;
    }
    return baud + QStringLiteral(" Baud, ") + QString::number(r.comm_data_bits) + QStringLiteral(" db, ") +
           QString::number(r.comm_stop_bits) + QStringLiteral(" sb, ") + format + QStringLiteral(", ") + parity +
           QStringLiteral(", ") + com_name(i) + QStringLiteral(", ") + handshake_name(r.comm_handshake) +
           (r.WaitForSignalChecked ? QStringLiteral(", wait") : QStringLiteral(", no wait"));
}

void display_comm_settings_line(int current_machine)
{
    const int i = current_machine;
    if (!port_is_open(i)) {
        show_port_status(i, port_text::not_connected(), false);
        return;
    }
    const MachineSettingsRecord& r = machine_record(i);
    // For the Other format with no translation file, the dialog appears every time the line is
    // displayed.
    if (r.file_type != FileBinary && r.punch_format == PunchOther && r.CharTransFile.isEmpty())
        show_message(QStringLiteral("Error"), port_text::other_needs_translation_file(), MsgOk);
    show_port_status(i, comm_settings_line(i), true);
}

QString cannot_initialize_text(int current_machine)
{
    const int i = current_machine;
    QString text = port_text::cannot_initialize_serial_port() + QStringLiteral(": ") + com_name(i);
    const SerialPort* port = port_of(i);
    if (!port)
        return text;
    const QString device = port->settings().device_name;
    // The device path is put before the error unless the error already starts with it; with no
    // error text, the path alone is shown. Example: /dev/ttyS2 with "Permission denied" gives "
    // (/dev/ttyS2: Permission denied)".
    QString reason = port->last_error();
    if (reason.isEmpty())
        reason = device;
    else if (!device.isEmpty() && !reason.startsWith(device))
        reason = device + QStringLiteral(": ") + reason;
    if (!reason.isEmpty())
        text += QStringLiteral(" (") + reason + QLatin1Char(')');
    return text;
}

void comm_ready(int current_machine)
{
    const int i = current_machine;
    if (!port_is_open(i)) {
        note(i, cannot_initialize_text(i));
        await_port_return(i);
    } else if (machine_record(i).auto_dnc_flag)
        note(i, port_text::waiting_for_server_command());
    else
        note(i, com_name(i) + QLatin1Char(' ') + port_text::ready());
}

int output_free_space(int current_machine)
{
    const SerialPort* port = port_of(current_machine);
    if (!port || !port->is_open())
        return 0;
    // Clamped at zero when the queue is larger than the reported buffer size; a missing or closed
    // port reports no free space.
    return std::max(0, port->output_buffer_size() - port->output_queue());
}

bool read_cts(int current_machine)
{
    const SerialPort* port = port_of(current_machine);
    // A missing port reads as CTS low; the XON lamp follows the value read either way.
    const bool cts = port && port->cts();
    set_xon_lamp(current_machine, cts);
    return cts;
}

void detect_usb_adapter(int current_machine)
{
    const SerialPort* port = port_of(current_machine);
    if (!port)
        return;
    const UsbAdapter adapter = classify_usb_adapter(port->device_info());
    // The app-wide adapter class and name follow whichever machine ran detection last.
    app().usb_adapter_class = adapter.adapter_class;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_adapter_name = adapter.name;
}

QString usb_adapter_name()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_adapter_name;
}

QList<int> present_com_ports(const QString& sysfs_root)
{
    QStringList entries;
    list_com_ports(entries, sysfs_root);
    QList<int> numbers;
    // Matches the COM<n> entries that list_com_ports writes; entries for unmapped devices begin
    // with their path and are skipped.
    static const QRegularExpression com(QStringLiteral("^COM(\\d+): = "));
    for (const QString& e : entries) {
        const auto m = com.match(e);
        if (m.hasMatch())
            numbers.append(m.captured(1).toInt());
    }
    return numbers;
}

void list_com_ports(QStringList& list, const QString& sysfs_root)
{
    list.clear();
    const QList<SerialDeviceInfo> devices = detect_serial_devices(sysfs_root);
    auto tty_name = [](const QString& path) {
        // Resolves links, so a link and its target compare equal; when the path cannot be
        // resolved, the given path is used.
        const QString canonical = QFileInfo(path).canonicalFilePath();
        return QFileInfo(canonical.isEmpty() ? path : canonical).fileName();
    };
    std::map<QString, const SerialDeviceInfo*> by_name;  // detected devices by kernel name
    for (const SerialDeviceInfo& d : devices)
        by_name[tty_name(d.path)] = &d;

    // COM numbers that can name a present device: the configured ones, and
    // the numbers of the standard ttyS<n-1> devices.
    std::map<int, QString> candidates;
    const ProfileFile ini(dnc_ini_path());
    static const QRegularExpression key(QStringLiteral("^ComPort(\\d+)$"), QRegularExpression::CaseInsensitiveOption);
    for (const QString& k : ini.key_names(QStringLiteral("Tolvane"))) {
        const auto m = key.match(k);
        // Keys whose number is 0 or below are ignored.
        if (m.hasMatch() && m.captured(1).toInt() >= 1)
            candidates[m.captured(1).toInt()] = QString();
    }
    static const QRegularExpression tty_s(QStringLiteral("^ttyS(\\d+)$"));
    for (const auto& [name, info] : by_name) {
        const auto m = tty_s.match(name);
        if (m.hasMatch())
            candidates[m.captured(1).toInt() + 1] = QString();
    }

    QSet<QString> mapped;
    for (auto& [n, unused] : candidates) {
        const QString path = com_port_device(n);
        const QString name = tty_name(path);
        QString description;
        // Presence is tested in order: a device-server name, a detected device, then an existing
        // path under /dev. A number that matches none of these is not listed.
        if (names_device_server(path))
            description = QStringLiteral("Network device server");  // not probed: listing never waits for the network
        else if (const auto it = by_name.find(name); it != by_name.end())
            description = it->second->description;
        else if (QFileInfo(path).exists() && !path.isEmpty() && path.startsWith(QLatin1String("/dev/")))
            description = read_serial_device_info(path, sysfs_root).description;  // e.g. a pseudo-terminal
        else
            continue;  // not present
        if (description.isEmpty())
            description = QStringLiteral("Serial Port");
        // Records the kernel names already listed under a COM number, so the final loop lists, by
        // path, only the devices no COM number reaches.
        mapped.insert(name);
        list.append(QStringLiteral("COM") + QString::number(n) + QStringLiteral(": = ") + description +
                    QStringLiteral(" (") + path + QLatin1Char(')'));
    }
    for (const SerialDeviceInfo& d : devices)
        if (!mapped.contains(tty_name(d.path)))
            list.append(d.path + QStringLiteral(": = ") + d.description);
}

void install_port_hooks()
{
    EngineHooks& hooks = engine_hooks();
    hooks.create_port = [](int i) { return make_machine_port(i); };
    // The engine hook returns nothing, so ensure_port_open's result is dropped.
    hooks.ensure_port_open = [](int i) { ensure_port_open(i); };
    hooks.close_port = [](int i) { close_port(i); };
    // The teardown waits at most kHandlerFinishMs and ignores whether the handlers finished.
    hooks.finish_port_handlers = [](int i) { wait_port_handlers(i, kHandlerFinishMs); };
    hooks.open_all_ports = [] { open_all_ports(); };
    hooks.close_all_ports = [] { close_all_ports(); };
}

}  // namespace tolvane
