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
#include "core/status.h"
#include "port/port_layer.h"
#include "port/serial_port.h"
#include "remote/automation_file_names.h"
#include "remote/automation_machine_names.h"
#include "remote/automation_names.h"
#include "remote/automation_transfer_watch.h"
#include "serve/editor_file.h"
#include "serve/file_service.h"

#include <QDBusMetaType>
#include <QFileInfo>

#include <algorithm>

namespace tolvane::automation {

Control::Control(StatusBoard& board, TransferWatch& transfers, AutomationOptions options,
                 QObject* parent)
    : QObject(parent), board_(board), options_(std::move(options))
{
    qDBusRegisterMetaType<QList<QVariantMap>>();
    connect(&board, &StatusBoard::machine_changed, this, &Control::machine_changed);
    connect(&transfers, &TransferWatch::send_finished, this, &Control::send_finished);
    connect(&transfers, &TransferWatch::reception_finished, this, &Control::reception_finished);
}

void Control::fail(const char* name, const QString& message)
{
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
    if (!transfer_running(current_machine, r.auto_dnc_flag))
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
    if (r.file_type != FileNormal)
        return fail(kErrorFailed, QStringLiteral("%1 is a Binary or Mazatrol machine: its files "
                                                 "are sent from its own frame")
                                      .arg(machine));
    const CallerFile f = caller_file(i, file, NameUse::Read, options_.confine_paths);
    if (f.path.isEmpty())
        return fail(f.error_name, f.error);
    if (!QFileInfo(f.path).isFile())
        return fail(kErrorNotFound, QStringLiteral("Can't find Filename ") + f.path);
    if (!load_file_into_editor(i, f.path))
        return fail(kErrorFailed, QStringLiteral("Cannot read ") + f.path);
    const MachineView* v = machine_view(i);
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
    if (!file.isEmpty()) {
        if (r.file_type != FileNormal)
            return fail(kErrorFailed, QStringLiteral("%1 is a Binary or Mazatrol machine: its "
                                                     "receptions are saved by its own frame")
                                          .arg(machine));
        const CallerFile f = caller_file(i, file, NameUse::Save, options_.confine_paths);
        if (f.path.isEmpty())
            return fail(f.error_name, f.error);
        path = f.path;
    }
    ReceiveButtonClick(i);
    if (!r.receiving_flag && !r.is_doing_binary) {
        const Machine& m = tolvane::machine(i);
        if (!m.port || !m.port->is_open())
            return fail(kErrorFailed, cannot_initialize_text(i));
        return fail(kErrorFailed, QStringLiteral("The reception did not start"));
    }
    if (path.isEmpty())
        save_reception_as_.erase(i);
    else
        save_reception_as_[i] = path;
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
    if (r.auto_dnc_flag == on)
        return;
    if (!idle(i))
        return;
    r.auto_dnc_flag = on;
    if (on) {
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
    if (!machine_exists(current_machine) || current_machine >= machine_total())
        return;
    const MachineSummary m = board_.summary(current_machine);
    Q_EMIT MachineChanged(m.name, m.mode, m.state, m.status, m.file, m.progress);
}

void Control::send_finished(int current_machine, bool cancelled)
{
    if (!machine_exists(current_machine))
        return;
    Q_EMIT TransferFinished(machine_name(current_machine), QStringLiteral("send"), !cancelled,
                            cancelled ? QStringLiteral("Send Cancelled")
                                      : QStringLiteral("Finished Sending"));
}

void Control::reception_finished(int current_machine)
{
    if (!machine_exists(current_machine))
        return;
    const auto pending = save_reception_as_.find(current_machine);
    if (pending == save_reception_as_.end()) {
        Q_EMIT TransferFinished(machine_name(current_machine), QStringLiteral("receive"), true,
                                QStringLiteral("Finished Receiving"));
        return;
    }
    const QString path = pending->second;
    save_reception_as_.erase(pending);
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
        if (!kept.isEmpty())
            text += QStringLiteral("; kept in ") + kept;
    }
    note(current_machine, text);
    Q_EMIT TransferFinished(machine_name(current_machine), QStringLiteral("receive"), saved, text);
}

}  // namespace tolvane::automation
