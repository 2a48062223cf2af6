/*
 * Finishes a reception in one of three ways. It always starts by stopping the end-of-file timer. A
 * direct-file reception writes out its last line, closes its transfer record and the file, and
 * resets the request under auto serve. A reception from the button or a remote request puts the
 * last line into the editor, marks it modified and, for a remote request, saves it under the
 * remote's name. An auto serve reception is handed to auto_serve_finish_reception.
 */
#include "actions/receive_action.h"
#include "actions/transfer_records.h"

#include "actions/auto_serve.h"
#include "actions/send_action.h"
#include "comm/direct_receive_file.h"
#include "comm/frame_state.h"
#include "comm/machine_engine.h"
#include "comm/receive_engine.h"
#include "comm/receive_finish.h"
#include "comm/receive_texts.h"
#include "core/app_state.h"
#include "core/machine_table.h"
#include "core/status.h"
#include "script/script_hooks.h"
#include "serve/file_service.h"

namespace tolvane {

void finished_receiving_action(int current_machine)
{
    const int i = current_machine;
    if (!machine_exists(i))
        return;
    MachineSettingsRecord& r = machine_record(i);
    MachineEngine* e = machine_engine(i);

    // The reception ends here: a quiet time still pending for it would run
    // this step a second time, in the middle of whatever comes next.
    if (e)
        e->end_of_file_timer.stop();
    // The editor becomes editable again unless the application is read-only.
    if (!app().editor_read_only)
        set_editor_editable(i, true);

    if (r.direct_file) {
        // A last line still pending is processed before finished_receiving, so it reaches the file
        // too.
        const QString line = take_received_line(i, false);
        if (!line.isEmpty())
            process_received_line(i, line);
        finished_receiving(i);
        end_transfer(i, TransferDirection::Receive, transfer_tally::Outcome::Finished,
                     direct_receive_file_name());
        {
            // After this no receive event starts another line in the file.
            std::unique_lock<std::mutex> lock;
            if (e)
                lock = std::unique_lock(e->receive_mutex);
            r.direct_file = false;
        }
        // The file is closed only after the flag is cleared under the lock.
        close_direct_receive_file();
        if (r.auto_dnc_flag) {
            // Under auto serve, the request goes back to reset and the editor is emptied for the
            // next request.
            r.receive_or_send = RequestReset;
            clear_editor(i);
            set_receive_or_send(i);
        }
        enable_buttons(i);
        return;
    }

    bool saved = false;
    QString save_failed;
    if (!r.auto_dnc_flag) {
        const QString line = take_received_line(i, true);
        // The editor counts as modified even when no last line was pending.
        r.memo_modified = true;
        if (MachineView* v = machine_view(i))
            v->set_modified(true);
        if (!line.isEmpty())
            process_received_line(i, line);
        else if (!r.ReceiveLineScript.isEmpty())
            run_input_line_script(i, QString());  // lets the script finish its work

        AppState& a = app();
        if (a.remote && a.remote_request_active) {
            // A save is tried only when the name is not empty and the skip flag is clear. A
            // failure becomes the transfer record's error text, and the remote request ends either
            // way.
            if (!r.skip_finish_recieving_flag && !r.global_filename.isEmpty()) {
                const QString name = complete_remote_filename(r.global_filename);
                if (auto_save_file(i, name)) {
                    log_saved_file(i, name);
                    saved = true;
                    transfer_tally::set_file(i, name);
                } else {
                    save_failed = QStringLiteral("Save Failed: ") + name;
                }
            }
            a.remote_request_active = false;
        }
        end_transfer(i, TransferDirection::Receive, transfer_tally::Outcome::Finished, QString(),
                     save_failed);

        if (!r.punching) {
            // The Send action sets this flag; here it is used once and cleared instead of
            // reporting a finished reception.
            if (r.skip_finish_recieving_flag)
                r.skip_finish_recieving_flag = false;
            else
                finished_receiving(i);
            enable_buttons(i);
        } else {
            // A reception that ends while punching is still set is closed as a send.
            finished_sending(i);
        }
        r.punching = false;
    } else {
        auto_serve_finish_reception(i);
    }
    // The saved note comes only after a remote save has succeeded.
    if (saved)
        note(i, rx_text::file_saved());
}

}  // namespace tolvane
