/*
 * Ends every send and restarts a send when asked. finished_sending closes the transfer record
 * (Cancelled when abort2 is set), posts the status and restores the buttons. It resets the request
 * under auto serve, moves a multi-file list on to its next entry, starts the repeat timer and
 * closes a direct send file. attach_repeat_timer makes the repeat timer a 10 ms single shot that
 * calls RepeatTimerTimer, which resets the machine and sends again.
 */
#include "actions/send_action.h"
#include "actions/transfer_records.h"

#include "actions/auto_serve.h"
#include "actions/frame_actions.h"
#include "comm/direct_send_file.h"
#include "comm/frame_state.h"
#include "comm/machine_engine.h"
#include "comm/send_engine.h"
#include "comm/send_texts.h"
#include "core/app_state.h"
#include "core/machine_table.h"
#include "core/status.h"

namespace tolvane {

void finished_sending(int current_machine)
{
    const int i = current_machine;
    if (!machine_exists(i))
        return;
    MachineSettingsRecord& r = machine_record(i);
    // A cancelled send neither goes on with a multi-file list nor repeats.
    const bool cancelled = r.abort2;
    end_transfer(i, TransferDirection::Send,
                 cancelled ? transfer_tally::Outcome::Cancelled : transfer_tally::Outcome::Finished,
                 r.nc_filename);
    r.punching = false;
    set_editor_editable(i, true);
    if (r.direct_file)
        note(i, tx_text::finished_sending() + tx_text::direct_suffix());
    else if (cancelled)
        note(i, tx_text::send_cancelled());
    else
        note(i, tx_text::finished_sending());
    // With the RTS/CTS handshake under auto serve the buttons stay disabled.
    if (!(r.comm_handshake == HandshakeRtsCts && r.auto_dnc_flag))
        enable_buttons(i);
    if (r.auto_dnc_flag) {
        r.receive_or_send = RequestReset;
        set_receive_or_send(i);
    }
    r.punching = false;
    r.ok_to_save_settings_flag = true;
    // The counter counts down before each entry is loaded. With 3 it drops to 2, entry 1 is loaded
    // and sent, then entry 0 at 1; at 0 the flag is cleared and the list discarded. When no list
    // exists, the function returns at once.
    if (r.global_script_file_flag && !cancelled) {
        r.global_script_file_counter -= 1;
        SendHooks& hooks = send_hooks();
        if (!hooks.multi_file_list_exists || !hooks.multi_file_list_exists())
            return;
        if (r.global_script_file_counter > 0) {
            if (hooks.load_multi_file_entry)
                hooks.load_multi_file_entry(i, r.global_script_file_counter - 1);
            SendButtonClick(i);
        } else {
            r.global_script_file_flag = false;
            if (hooks.discard_multi_file_list)
                hooks.discard_multi_file_list();
        }
    }
    if (app().multi_machine)
        progress_bar_visible(i, false);
    app().remote_request_active = false;
    if (r.RepeatSend && !cancelled)
        if (MachineEngine* e = machine_engine(i))
            e->repeat_timer.start();
    if (r.direct_file) {
        direct_send_file::close();
        r.direct_file = false;
    }
}

void attach_repeat_timer(MachineEngine& engine)
{
    const int i = engine.machine;
    engine.repeat_timer.setSingleShot(true);
    engine.repeat_timer.setInterval(10);
    // The lambda keeps the machine's index, not the engine, and RepeatTimerTimer looks the engine
    // up again.
    QObject::connect(&engine.repeat_timer, &QTimer::timeout, &engine,
                     [i] { RepeatTimerTimer(i); });
}

void RepeatTimerTimer(int current_machine)
{
    MachineEngine* e = machine_engine(current_machine);
    if (!e)
        return;
    e->repeat_timer.stop();
    // The machine is reset before the new send begins.
    reset_action(current_machine);
    SendButtonClick(current_machine);
}

}  // namespace tolvane
