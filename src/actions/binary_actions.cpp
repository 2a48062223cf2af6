#include "actions/binary_actions.h"
#include "actions/transfer_records.h"

#include "actions/frame_actions.h"
#include "comm/binary_receive.h"
#include "comm/binary_send.h"
#include "comm/binary_texts.h"
#include "comm/frame_state.h"
#include "comm/send_engine.h"
#include "core/app_state.h"
#include "core/app_view.h"
#include "core/machine_table.h"
#include "core/messages.h"
#include "core/named_transfer.h"
#include "core/status.h"
#include "port/port_layer.h"
#include "port/serial_port.h"
#include "serve/file_service.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <memory>

namespace tolvane {
namespace {

// Re-opens the machine's port for a binary transfer: no flow control of any
// kind, no parity, 8 data bits, 1 stop bit, DTR raised. False when the port
// does not open.
bool open_binary_line(int i)
{
    MachineSettingsRecord& r = machine_record(i);
    r.comm_handshake = HandshakeNone;
    close_port(i);
    if (!prepare_port(i))
        return false;
    SerialPort* port = machine(i).port.get();
    if (!port)
        return false;
    SerialSettings s = port->settings();
    s.parity = Parity::None;
    s.data_bits = 8;
    s.stop_bits = 1;
    s.xon_xoff = XonXoffMode::Off;
    s.cts_output_flow = false;
    if (s.rts_control == RtsControl::Handshake)
        s.rts_control = RtsControl::On;
    port->set_settings(s);
    port->watch_cts(false);
    port->set_dtr(true);
    return true;
}

// A second binary transfer on the machine is refused while one runs. The
// Send and Receive actions clear is_doing_binary before they hand over, so
// the running transfer itself is asked, and the flag set again for it.
bool binary_transfer_running(int i)
{
    if (!binary_send_running(i) && !binary_reception_running(i))
        return false;
    machine_record(i).is_doing_binary = true;
    return true;
}

// A name the remote app gave must lie inside the machine's request folders.
bool remote_name_allowed(int i, const QString& name)
{
    if (!name.isEmpty() && inside_request_roots(i, name))
        return true;
    note(i, outside_request_note(name));
    return false;
}

// A machine name as part of a file name: no folder separators.
QString file_name_part(QString name)
{
    name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    name = name.trimmed();
    return name.isEmpty() || name.startsWith(QLatin1Char('.')) ? QStringLiteral("Machine") + name : name;
}

// Moves the bytes of a reception that did not end normally to
// recovery/<machine> <date time>.bin in the user data folder (never over an
// earlier file). Returns where they are now: the recovery file, or the
// temporary file itself when they cannot be moved.
QString keep_partial_reception(int i, const QString& partial)
{
    QString machine_name = app().machine_names.value(i);
    if (machine_name.isEmpty())
        machine_name = machine_record(i).global_machinename;
    const QString folder = app().user_data_path + QStringLiteral("recovery/");
    if (!QDir().mkpath(folder))
        return partial;
    const QString stem = folder + file_name_part(machine_name) + QLatin1Char(' ')
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HHmmss"));
    QString path = stem + QStringLiteral(".bin");
    for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
        path = stem + QStringLiteral(" (%1).bin").arg(n);
    if (QFile::rename(partial, path))
        return path;
    // Another file system: copy, then drop the temporary file.
    if (QFile::copy(partial, path)) {
        QFile::remove(partial);
        return path;
    }
    return partial;
}

void reception_ended(int i, const BinaryReceiveResult& result)
{
    MachineSettingsRecord& r = machine_record(i);
    r.is_doing_binary = false;
    using End = BinaryReceiveResult::End;
    QString kept;
    if (result.end == End::Failed) {
        r.abort2 = true;
        r.binary_abort = true;
        note(i, result.error);
    }
    if (result.end == End::Quiet) {
        note(i, binary_text::count_note(binary_text::finished_receiving(), result.bytes));
    } else if (!result.partial_path.isEmpty()) {
        // Never under the chosen name: the bytes that came are kept apart.
        kept = keep_partial_reception(i, result.partial_path);
        note(i, QStringLiteral("Reception Incomplete:") + binary_text::count_note(QString(), result.bytes)
                    + QStringLiteral(" kept in ") + kept);
    }
    using transfer_tally::Outcome;
    end_transfer(i, TransferDirection::Receive,
                 result.end == End::Quiet       ? Outcome::Finished
                 : result.end == End::Failed    ? Outcome::Error
                                                : Outcome::Cancelled,
                 kept, result.end == End::Failed ? result.error : QString());
    r.direct_file = false;
    enable_buttons(i);
    TransferEnd end;
    end.ok = result.end == End::Quiet;
    end.text = end.ok ? QStringLiteral("Saved ") + result.saved_path
               : result.end == End::Failed ? result.error
                                           : QStringLiteral("Reception Stopped");
    report_transfer_end(i, end);
}

void send_ended(int i, const BinarySendResult& result, bool from_remote)
{
    MachineSettingsRecord& r = machine_record(i);
    using transfer_tally::Outcome;
    end_transfer(i, TransferDirection::Send,
                 result.whole ? Outcome::Finished
                              : result.error.isEmpty() ? Outcome::Cancelled : Outcome::Error,
                 QString(), result.error);
    stop_button(i);
    if (!result.error.isEmpty())
        note(i, result.error);
    if (result.whole) {
        note(i, binary_text::count_note(binary_text::finished_sending(), result.bytes));
        r.punching = false;
    }
    r.is_doing_binary = false;
    if (from_remote)
        app().remote_request_active = false;
    TransferEnd end;
    end.send = true;
    end.ok = result.whole;
    end.text = result.whole ? binary_text::finished_sending()
               : !result.error.isEmpty() ? result.error
                                         : QStringLiteral("Send Cancelled");
    report_transfer_end(i, end);
}

// The end of a binary send that could not start: the frame is ready again.
void send_not_started(int i, bool from_remote)
{
    machine_record(i).is_doing_binary = false;
    stop_button(i);
    if (from_remote)
        app().remote_request_active = false;
    // The Send action may have handed over after a pause: whoever waits for
    // the send learns it ended here.
    TransferEnd end;
    end.send = true;
    end.text = QStringLiteral("The send did not start");
    report_transfer_end(i, end);
}

}  // namespace

void binary_send(int current_machine)
{
    const int i = current_machine;
    if (!machine_exists(i))
        return;
    MachineSettingsRecord& r = machine_record(i);
    if (binary_transfer_running(i))
        return;
    r.abort2 = false;

    // A file a caller named (already checked) comes first.
    QString name = take_named_transfer_file(i);
    const bool from_remote = name.isEmpty() && app().remote_request_active;
    if (!name.isEmpty()) {
        // named by the caller
    } else if (from_remote) {
        name = r.global_filename;
        if (!remote_name_allowed(i, name)) {
            send_not_started(i, from_remote);
            return;
        }
    } else if (const AppView* view = app().view) {
        const QStringList selected = view->selected_files();
        if (selected.size() == 1)
            name = selected.first();
    }
    if (name.isEmpty()) {
        send_not_started(i, from_remote);
        note(i, binary_text::no_file_selected());
        return;
    }
    if (!QFileInfo(name).isFile()) {
        show_message(binary_text::file_not_found(), name, MsgOk);
        send_not_started(i, from_remote);
        return;
    }

    r.is_doing_binary = true;
    set_and_display_filename(i, name);
    r.direct_file = false;
    auto file = std::make_shared<QFile>(name);
    // A file that is busy for a moment gets a second try.
    if (!file->open(QIODevice::ReadOnly) && !file->open(QIODevice::ReadOnly)) {
        report_error(name + QStringLiteral(": ") + file->errorString());
        send_not_started(i, from_remote);
        return;
    }

    disable_buttons(i);
    if (!open_binary_line(i)) {
        note(i, cannot_initialize_text(i));
        send_not_started(i, from_remote);
        return;
    }
    note(i, binary_text::sending_file());
    if (app().multi_machine)
        progress_bar_visible(i, true);
    set_progress_bar(i, 0);
    r.binary_abort = false;
    begin_transfer(i, TransferDirection::Send, QStringLiteral("binary"), name);
    if (!start_binary_send(i, file, [from_remote](int m, const BinarySendResult& result) {
            send_ended(m, result, from_remote);
        })) {
        transfer_tally::drop(i);
        send_not_started(i, from_remote);
    }
}

void SendBinary1Click() { binary_send(get_current_machine()); }

void receive_binary(int current_machine)
{
    const int i = current_machine;
    if (!machine_exists(i))
        return;
    MachineSettingsRecord& r = machine_record(i);
    r.direct_file = false;
    if (binary_transfer_running(i))
        return;
    r.abort2 = false;

    QString name = take_named_transfer_file(i);
    if (!name.isEmpty()) {
        // named by the caller (already checked)
    } else if (app().remote_request_active.exchange(false)) {
        name = r.global_filename;
        if (!remote_name_allowed(i, name)) {
            enable_buttons(i);
            return;
        }
    } else {
        name = save_file_dialog(QStringLiteral("CNC"), QString(), r.DefaultSaveDirectory, false,
                                QString());
    }
    if (name.isEmpty()) {
        enable_buttons(i);
        return;
    }
    set_and_display_filename(i, name);

    const int quiet_ms = std::max(r.AutoReceiveSeconds * 1000, 2000);
    QString error;
    if (!begin_binary_reception(i, name, quiet_ms, reception_ended, &error)) {
        report_error(error);
        enable_buttons(i);
        return;
    }
    begin_transfer(i, TransferDirection::Receive, QStringLiteral("binary"), name);
    disable_buttons(i);
    r.is_doing_binary = true;
    if (!open_binary_line(i)) {
        stop_binary_reception(i);
        note(i, cannot_initialize_text(i));
        return;
    }
    note(i, binary_text::receiving_binary_file());
    note(i, binary_text::waiting_for_data());
    r.binary_abort = false;
    set_progress_bar(i, 0);
}

void ReceiveBinary1Click() { receive_binary(get_current_machine()); }

void stop_binary_transfer(int current_machine)
{
    stop_binary_reception(current_machine);
}

}  // namespace tolvane
