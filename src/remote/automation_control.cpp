/*
 * Exposes machine control over D-Bus. Methods look up a machine by name, check that it is idle,
 * resolve the caller's file and start transfers through the same button handlers the interface
 * uses. Failures go back through fail() as D-Bus error replies. State changes and transfer ends
 * from StatusBoard, TransferWatch and the global transfer-end hook are re-emitted as
 * MachineChanged and TransferFinished. save_reception_as_ holds a target path per machine from a
 * successful Receive until reception_finished saves the editor contents there and removes the
 * entry.
 */
#include "remote/automation_control.h"

#include "actions/auto_serve.h"
#include "actions/frame_actions.h"
#include "actions/receive_action.h"
#include "actions/send_action.h"
#include "actions/signal_stop.h"
#include "core/machine_table.h"
#include "core/transfer_tally.h"
#include "journal/journal.h"
#include "journal/journal_store.h"
#include "core/named_transfer.h"
#include "core/status.h"
#include "mazatrol/mazatrol_file.h"
#include "mazatrol/mazatrol_session.h"
#include "port/port_layer.h"
#include "port/serial_port.h"
#include "remote/automation_file_names.h"
#include "remote/automation_machine_names.h"
#include "remote/automation_names.h"
#include "remote/automation_transfer_watch.h"
#include "serve/editor_file.h"
#include "serve/file_service.h"

#include <QDBusMetaType>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace tolvane::automation {

Control::Control(StatusBoard& board, TransferWatch& transfers, AutomationOptions options,
                 QObject* parent)
    : QObject(parent), board_(board), options_(std::move(options))
{
    // Registers the element type that LastTransfers returns so it can be marshalled over D-Bus.
    qDBusRegisterMetaType<QList<QVariantMap>>();
    connect(&board, &StatusBoard::machine_changed, this, &Control::machine_changed);
    connect(&transfers, &TransferWatch::send_finished, this, &Control::send_finished);
    connect(&transfers, &TransferWatch::reception_finished, this, &Control::reception_finished);
    // The hook is chained: the previous handler runs first, and the QPointer skips this object
    // once it has been deleted.
    previous_end_ = transfer_end_hook();
    QPointer<Control> self(this);
    transfer_end_hook() = [self, previous = previous_end_](int i, const TransferEnd& end) {
        if (previous)
            previous(i, end);
        if (self)
            self->file_transfer_ended(i, end);
    };
}

// Puts back the hook seen at construction, dropping the wrapper that refers to this object.
Control::~Control() { transfer_end_hook() = previous_end_; }

namespace {

bool is_file_machine(const MachineSettingsRecord& r)
{
    return r.file_type == FileBinary || r.file_type == FileMazatrol || r.file_type == FileMazatrolT1;
}

bool is_mazatrol_machine(const MachineSettingsRecord& r)
{
    return r.file_type == FileMazatrol || r.file_type == FileMazatrolT1;
}

// Why a Mazatrol program file cannot be sent in the layout in use; empty
// when it can.
QString mazatrol_file_fault(const MachineSettingsRecord& r, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
    const QByteArray bytes = file.readAll();
    const mazatrol::Layout layout = read_mazatrol_settings().layout;
    const mazatrol::FileDescription d = mazatrol::describe_program_file(bytes, layout, r.file_type);
    if (!d.ok)
        return (d.info.isEmpty() ? QStringLiteral("The file is empty") : d.info) + QStringLiteral(": ") + path;
    const QString fault = mazatrol::check_program_file(bytes, layout);
    return fault.isEmpty() ? QString() : fault + QStringLiteral(": ") + path;
}

}  // namespace

void Control::fail(const char* name, const QString& message)
{
    // Outside a D-Bus call, nothing is reported and the caller only sees the early return.
    if (calledFromDBus())
        sendErrorReply(QString::fromLatin1(name), message);
}

int Control::named_machine(const QString& name)
{
    const int i = find_machine(name);
    if (i < 0)
        fail(kErrorNoMachine, QStringLiteral("No machine named \"%1\"").arg(name));
    return i;
}

bool Control::idle(int current_machine)
{
    const MachineSettingsRecord& r = machine_record(current_machine);
    // A Mazatrol reception holds its file from the Receive on, even before
    // the first block and between blocks.
    const bool mazatrol_armed = (r.file_type == FileMazatrol || r.file_type == FileMazatrolT1) && r.receiving_flag;
    // Any running transfer, or an armed Mazatrol reception, makes the machine busy and produces a
    // busy error.
    if (!transfer_running(current_machine, r.auto_dnc_flag) && !mazatrol_armed)
        return true;
    fail(kErrorBusy, QStringLiteral("%1 is busy (%2)")
                         .arg(machine_name(current_machine), machine_state(current_machine)));
    return false;
}

QList<MachineSummary> Control::ListMachines()
{
    QList<MachineSummary> list;
    for (int i = 0; i < machine_total(); ++i)
        if (machine_exists(i))
            list << board_.summary(i);
    return list;
}

void Control::Send(const QString& machine, const QString& file)
{
    const transfer_tally::OriginScope origin(TransferOrigin::Ctl);
    const int i = named_machine(machine);
    if (i < 0 || !idle(i))
        return;
    MachineSettingsRecord& r = machine_record(i);
    const CallerFile f = caller_file(i, file, NameUse::Read, options_.confine_paths);
    if (f.path.isEmpty())
        return fail(f.error_name, f.error);
    if (!QFileInfo(f.path).isFile())
        return fail(kErrorNotFound, QStringLiteral("Can't find Filename ") + f.path);
    // Binary and Mazatrol machines send a named file. Other machines load the file into the editor
    // and send its lines.
    if (is_file_machine(r))
        return send_file_machine(i, f.path);
    if (!load_file_into_editor(i, f.path))
        return fail(kErrorFailed, QStringLiteral("Cannot read ") + f.path);
    const MachineView* v = machine_view(i);
    // An editor holding a single empty line counts as empty, as does one with no lines.
    if (!v || v->line_count() == 0 || (v->line_count() == 1 && v->line(0).isEmpty()))
        return fail(kErrorFailed, QStringLiteral("Nothing to send: %1 is empty").arg(f.path));
    if (r.auto_dnc_flag) {
        // As auto serve answers a Get request: the send, then the next wait.
        r.global_filename = f.path;
        r.receive_or_send = RequestSend;
        set_receive_or_send(i);
    } else {
        SendButtonClick(i);
    }
    // Any of these flags means the send began or is pending. Otherwise the error tells a port that
    // failed to open apart from other causes.
    const bool started = r.punching || r.waiting_for_xon_to_punch || r.waiting_for_cts_to_punch
                         || r.send_button_flag;
    if (started)
        return;
    const Machine& m = tolvane::machine(i);
    if (!m.port || !m.port->is_open())
        return fail(kErrorFailed, cannot_initialize_text(i));
    fail(kErrorFailed, QStringLiteral("The send did not start"));
}

void Control::Receive(const QString& machine, const QString& file)
{
    const transfer_tally::OriginScope origin(TransferOrigin::Ctl);
    const int i = named_machine(machine);
    if (i < 0 || !idle(i))
        return;
    MachineSettingsRecord& r = machine_record(i);
    QString path;
    // Without a file, a line machine's reception stays in the editor and is not saved.
    if (!file.isEmpty()) {
        const CallerFile f = caller_file(i, file, NameUse::Save, options_.confine_paths);
        if (f.path.isEmpty())
            return fail(f.error_name, f.error);
        path = f.path;
    }
    if (is_file_machine(r))
        return receive_file_machine(i, path);
    ReceiveButtonClick(i);
    if (!r.receiving_flag && !r.is_doing_binary) {
        const Machine& m = tolvane::machine(i);
        if (!m.port || !m.port->is_open())
            return fail(kErrorFailed, cannot_initialize_text(i));
        return fail(kErrorFailed, QStringLiteral("The reception did not start"));
    }
    // The path is recorded only after the reception has started; reception_finished consumes it.
    if (path.isEmpty())
        save_reception_as_.erase(i);
    else
        save_reception_as_[i] = path;
}

void Control::send_file_machine(int i, const QString& path)
{
    MachineSettingsRecord& r = machine_record(i);
    if (is_mazatrol_machine(r)) {
        // Checked here too, so the caller learns why a file is refused.
        if (const QString fault = mazatrol_file_fault(r, path); !fault.isEmpty())
            return fail(kErrorFailed, fault);
    }
    // The file must be registered before SendButtonClick, which picks it up when starting.
    set_named_transfer_file(i, path);
    SendButtonClick(i);
    // Taking the name back once the transfer has begun keeps it from being reused by a later
    // transfer.
    if (r.punching || r.is_doing_binary)
        return (void)take_named_transfer_file(i);  // not left for a later transfer
    if (r.send_button_flag) {
        // The port is being set up again: the transfer starts after a pause
        // and takes the file then.
        hold_named_transfer_file(i);
        return;
    }
    take_named_transfer_file(i);
    const Machine& m = tolvane::machine(i);
    if (!m.port || !m.port->is_open())
        return fail(kErrorFailed, cannot_initialize_text(i));
    fail(kErrorFailed, QStringLiteral("The send did not start"));
}

void Control::receive_file_machine(int i, const QString& path)
{
    MachineSettingsRecord& r = machine_record(i);
    // No dialog on behalf of a caller: the name comes with the call.
    if (path.isEmpty())
        return fail(kErrorInvalidArgs, QStringLiteral("%1 is a %2 machine: name the FILE its reception is "
                                                      "saved under")
                                           .arg(machine_name(i),
                                                is_mazatrol_machine(r) ? QStringLiteral("Mazatrol")
                                                                       : QStringLiteral("Binary")));
    // A file machine saves through the named transfer file, so no pending editor save may remain.
    save_reception_as_.erase(i);
    set_named_transfer_file(i, path);
    ReceiveButtonClick(i);
    take_named_transfer_file(i);
    // A Mazatrol reception counts as started once armed; a binary one only while receiving.
    const bool started = is_mazatrol_machine(r) ? r.receiving_flag : r.is_doing_binary;
    if (started)
        return;
    const Machine& m = tolvane::machine(i);
    const bool port_failed = !m.port || !m.port->is_open();
    // A reception whose file is open but whose line is not: nothing stays armed.
    if (is_mazatrol_machine(r))
        reset_action(i);
    if (port_failed)
        return fail(kErrorFailed, cannot_initialize_text(i));
    fail(kErrorFailed, QStringLiteral("The reception did not start: %1").arg(board_.status(i)));
}

void Control::file_transfer_ended(int current_machine, const TransferEnd& end)
{
    if (!machine_exists(current_machine))
        return;
    // Reached through the transfer-end hook installed in the constructor.
    Q_EMIT TransferFinished(machine_name(current_machine),
                            end.send ? QStringLiteral("send") : QStringLiteral("receive"), end.ok, end.text);
}

void Control::Reset(const QString& machine)
{
    if (const int i = named_machine(machine); i >= 0) {
        save_reception_as_.erase(i);
        reset_action(i);
    }
}

void Control::SetAutoServe(const QString& machine, bool on)
{
    const int i = named_machine(machine);
    if (i < 0)
        return;
    MachineSettingsRecord& r = machine_record(i);
    // An unchanged setting returns before the idle check, so it never reports busy.
    if (r.auto_dnc_flag == on)
        return;
    if (!idle(i))
        return;
    r.auto_dnc_flag = on;
    if (on) {
        // Auto serve excludes auto receive. ReceiveButtonClick then arms the first wait.
        r.auto_receive_flag = false;
        ReceiveButtonClick(i);
    } else {
        stop_button(i);
        note(i, QStringLiteral("Auto Serve Off"));
    }
}

void Control::Note(const QString& machine, const QString& text)
{
    if (const int i = named_machine(machine); i >= 0)
        note(i, text);
}

QList<QVariantMap> Control::LastTransfers(const QString& machine, int count)
{
    QList<QVariantMap> list;
    const int i = named_machine(machine);
    if (i < 0)
        return list;
    // Example: a count of -5 becomes 0, and anything above kRecentPerMachine becomes that limit.
    count = std::clamp(count, 0, journal::kRecentPerMachine);
    for (const TransferRecord& t : journal::recent(machine_record(i).global_machinename, count)) {
        QVariantMap m;
        m.insert(QStringLiteral("machine"), t.machine);
        m.insert(QStringLiteral("direction"), t.direction);
        m.insert(QStringLiteral("kind"), t.kind);
        m.insert(QStringLiteral("file"), t.file);
        m.insert(QStringLiteral("bytes"), t.bytes);
        m.insert(QStringLiteral("lines"), t.lines);
        m.insert(QStringLiteral("line_sha256"), t.line_sha256);
        m.insert(QStringLiteral("file_sha256"), t.file_sha256);
        m.insert(QStringLiteral("start"), journal::time_text(t.start));
        m.insert(QStringLiteral("end"), journal::time_text(t.end));
        m.insert(QStringLiteral("seconds"), t.seconds());
        m.insert(QStringLiteral("outcome"), t.outcome);
        m.insert(QStringLiteral("error"), t.error);
        m.insert(QStringLiteral("origin"), t.origin);
        list << m;
    }
    return list;
}

void Control::machine_changed(int current_machine)
{
    // Notifications for machines that no longer exist or lie out of range are dropped.
    if (!machine_exists(current_machine) || current_machine >= machine_total())
        return;
    const MachineSummary m = board_.summary(current_machine);
    Q_EMIT MachineChanged(m.name, m.mode, m.state, m.status, m.file, m.progress);
}

void Control::send_finished(int current_machine, bool cancelled)
{
    if (!machine_exists(current_machine))
        return;
    // A cancelled send reports ok = false.
    Q_EMIT TransferFinished(machine_name(current_machine), QStringLiteral("send"), !cancelled,
                            cancelled ? QStringLiteral("Send Cancelled")
                                      : QStringLiteral("Finished Sending"));
}

void Control::reception_finished(int current_machine)
{
    if (!machine_exists(current_machine))
        return;
    const auto pending = save_reception_as_.find(current_machine);
    // No pending path: the reception stays in the editor and is reported as a success.
    if (pending == save_reception_as_.end()) {
        Q_EMIT TransferFinished(machine_name(current_machine), QStringLiteral("receive"), true,
                                QStringLiteral("Finished Receiving"));
        return;
    }
    const QString path = pending->second;
    save_reception_as_.erase(pending);
    // With confine_paths on, the save goes through save_requested_file, whose OutsideRoots outcome
    // is a possible result. Otherwise the editor is written straight to the path.
    const SaveOutcome outcome = options_.confine_paths ? save_requested_file(current_machine, path)
                                                       : save_editor_to(current_machine, path);
    const bool saved = outcome == SaveOutcome::Saved;
    QString text;
    switch (outcome) {
    case SaveOutcome::Saved: text = QStringLiteral("Saved ") + path; break;
    case SaveOutcome::PathMissing: text = QStringLiteral("Save Path Does Not Exist: ") + path; break;
    case SaveOutcome::WriteFailed: text = QStringLiteral("Cannot write ") + path; break;
    case SaveOutcome::OutsideRoots: text = outside_request_note(path); break;
    }
    if (!saved) {
        // Nothing received is lost: the editor keeps the program and a
        // recovery file holds it too.
        const QString kept = keep_unsaved_reception(
            current_machine, machine_view(current_machine) ? machine_view(current_machine)->lines()
                                                           : QStringList());
        // An empty return means no recovery file was written, and the message names none.
        if (!kept.isEmpty())
            text += QStringLiteral("; kept in ") + kept;
    }
    // The outcome is noted on the machine and sent with TransferFinished, whose ok flag is true
    // only for Saved.
    note(current_machine, text);
    Q_EMIT TransferFinished(machine_name(current_machine), QStringLiteral("receive"), saved, text);
}

}  // namespace tolvane::automation
