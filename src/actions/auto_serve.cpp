#include "actions/auto_serve.h"
#include "actions/transfer_records.h"

#include "actions/frame_actions.h"
#include "actions/receive_action.h"
#include "actions/send_action.h"
#include "comm/frame_state.h"
#include "comm/machine_engine.h"
#include "comm/receive_engine.h"
#include "comm/send_engine.h"
#include "comm/send_start.h"
#include "core/app_state.h"
#include "core/machine_table.h"
#include "core/main_thread.h"
#include "core/status.h"
#include "serve/file_service.h"
#include "serve/request_scan.h"

namespace tolvane {
namespace {

// Saves the reception that answered a Save request or carried an auto-save
// marker, and logs it. A save that fails (a name outside the request roots, a
// missing folder, a write that fails) keeps the reception in the recovery
// folder and names it there, so the machine can take its next request: true
// in both cases. False only when even that copy could not be written: the
// reception then stays in the editor, unsaved, for the operator to save, and
// no new wait is armed.
bool save_reception(int current_machine)
{
    MachineSettingsRecord& r = machine_record(current_machine);
    const QString name = r.global_filename;
    QString saved_path;
    const SaveOutcome outcome = save_requested_file(current_machine, name, &saved_path);
    if (outcome == SaveOutcome::Saved) {
        log_saved_file(current_machine, saved_path);
        end_transfer(current_machine, TransferDirection::Receive, transfer_tally::Outcome::Finished,
                     saved_path);
        return true;
    }
    // Outside the roots the refusal is noted; a missing folder leaves the
    // deferred message.
    if (outcome == SaveOutcome::WriteFailed)
        note(current_machine, QStringLiteral("Save Failed: ") + name);
    MachineView* v = machine_view(current_machine);
    const QString kept = keep_unsaved_reception(current_machine, v ? v->lines() : QStringList());
    end_transfer(current_machine, TransferDirection::Receive, transfer_tally::Outcome::Error, kept,
                 QStringLiteral("Save Failed: ") + name);
    if (!kept.isEmpty()) {
        note(current_machine, QStringLiteral("Unsaved Reception Kept: ") + kept);
        r.memo_modified = false;
        if (v)
            v->set_modified(false);
        return true;
    }
    r.memo_modified = true;
    if (v)
        v->set_modified(true);
    r.auto_receive_flag = false;
    enable_buttons(current_machine);
    if (outcome != SaveOutcome::WriteFailed)
        note(current_machine, QStringLiteral("Save Failed: ") + name);
    return false;
}

}  // namespace

void set_receive_or_send(int current_machine)
{
    if (!on_main_thread()) {
        run_on_main_blocking(current_machine, [current_machine] {
            if (machine_exists(current_machine))
                set_receive_or_send(current_machine);
        });
        return;
    }
    if (!machine_exists(current_machine))
        return;
    MachineSettingsRecord& r = machine_record(current_machine);
    if (!r.auto_dnc_flag)
        return;
    switch (r.receive_or_send.load()) {
    case RequestWait:
        clear_filename_display(current_machine);
        ReceiveButtonClick(current_machine);
        set_editor_editable(current_machine, false);
        note(current_machine, QStringLiteral("Waiting for Server Command"));
        break;
    case RequestSend:
        set_and_display_filename(current_machine, r.global_filename);
        highlight_line(current_machine, 1);
        SendButtonClick(current_machine);
        r.abort2 = false;
        break;
    case RequestReceive:
        ReceiveButtonClick(current_machine);
        {
            // The receive event reads the flag at the first line, under this lock.
            std::unique_lock<std::mutex> lock;
            if (MachineEngine* e = machine_engine(current_machine))
                lock = std::unique_lock(e->receive_mutex);
            r.auto_receive_flag = true;
        }
        set_and_display_filename(current_machine, r.global_filename);
        note(current_machine, QStringLiteral("Waiting to Receive File"));
        break;
    case RequestReset:
        stop_worker(current_machine);
        clear_filename_display(current_machine);
        r.abort2 = true;
        wake_send_worker(current_machine);
        ReceiveButtonClick(current_machine);
        clear_editor(current_machine);
        set_progress_bar(current_machine, 0);
        break;
    default:
        break;
    }
}

void waiting_for_remote_start(int current_machine)
{
    MachineSettingsRecord& r = machine_record(current_machine);
    r.punching = true;
    switch (r.comm_handshake) {
    case HandshakeRtsCts:
        set_xon_lamp(current_machine, false);
        r.waiting_for_xon_to_punch = false;
        r.first_punch = true;
        r.waiting_for_cts_to_punch = true;
        break;
    case HandshakeDripXon:
        r.waiting_for_cts_to_punch = false;
        r.waiting_for_xon_to_punch = true;
        r.punching = true;
        drip_xon_wait(current_machine);
        break;
    default:
        r.waiting_for_cts_to_punch = false;
        r.waiting_for_xon_to_punch = true;
        break;
    }
    note(current_machine, QStringLiteral("Waiting For Remote Start")
                              + (r.direct_file ? QStringLiteral(" Direct") : QString()));
}

void auto_serve_finish_reception(int current_machine)
{
    MachineSettingsRecord& r = machine_record(current_machine);
    r.receive_or_send = get_command_in_editor(current_machine);
    // A reception that only carried a request is no transfer of a program;
    // one that is saved is ended by save_reception.
    const bool saves = r.auto_receive_flag
                       && (r.receive_or_send == RequestWait || r.receive_or_send == RequestSaveReception);
    if (!saves)
        transfer_tally::drop(current_machine);
    switch (r.receive_or_send.load()) {
    case RequestReset:
        clear_editor(current_machine);
        set_receive_or_send(current_machine);
        break;
    case RequestSend:
        clear_editor(current_machine);
        get_file(current_machine, r.global_filename);
        set_receive_or_send(current_machine);
        break;
    case RequestReceive:
        clear_editor(current_machine);
        r.auto_receive_flag = true;
        set_receive_or_send(current_machine);
        break;
    case RequestWait:
        if (r.auto_receive_flag && !save_reception(current_machine))
            return;
        clear_editor(current_machine);
        r.auto_receive_flag = false;
        set_receive_or_send(current_machine);
        break;
    case RequestSaveReception:
        // Without a name the reception stays in the editor and no new wait is
        // armed until Reset or Clear.
        if (r.auto_receive_flag) {
            r.auto_receive_flag = false;
            r.receive_or_send = RequestReset;
            if (!save_reception(current_machine))
                return;
            set_receive_or_send(current_machine);
        }
        break;
    default:
        break;
    }
}

void reset_request(int current_machine)
{
    MachineSettingsRecord& r = machine_record(current_machine);
    r.abort2 = true;
    run_on_main_blocking(current_machine, [current_machine] {
        if (!machine_exists(current_machine))
            return;
        MachineSettingsRecord& m = machine_record(current_machine);
        m.auto_receive_flag = false;
        m.receive_or_send = RequestReset;
        set_receive_or_send(current_machine);
        clear_action(current_machine, ClearOrigin::ClearButton);
        m.abort2 = false;
    });
}

void auto_save_recognition(int current_machine, const QString& line)
{
    const MachineSettingsRecord& r = machine_record(current_machine);
    const QString command = r.AutoSaveCommand;
    if (command.isEmpty())
        return;
    if (is_program_number_style(command) ? !line.startsWith(command) : !holds_request(line, command))
        return;
    run_on_main_blocking(current_machine, [current_machine, line] {
        if (!machine_exists(current_machine))
            return;
        MachineSettingsRecord& m = machine_record(current_machine);
        m.global_filename = autosave_filename(current_machine, line);
        if (m.global_filename.isEmpty())
            return;
        set_and_display_filename(current_machine, m.global_filename);
        if (m.auto_dnc_flag)
            m.auto_receive_flag = true;
    });
}

}  // namespace tolvane
