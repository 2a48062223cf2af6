// The Send action of a machine's frame (SendButtonClick).

#include "comm/frame_state.h"
#include "comm/send_engine.h"

#include "comm/drip_feed.h"
#include "actions/frame_actions.h"
#include "actions/transfer_records.h"
#include "comm/machine_engine.h"
#include "comm/receive_engine.h"
#include "port/port_layer.h"
#include "comm/send_texts.h"
#include "port/serial_port.h"
#include "core/app_state.h"
#include "core/machine_table.h"
#include "core/status.h"
#include "script/script_hooks.h"
#include "actions/auto_serve.h"
#include "serve/file_service.h"

#include <QTimer>

namespace tolvane {
namespace {

// Steps 9 on: what the machine's file type asks for once the port is set up.
void start_by_file_type(int i)
{
    MachineSettingsRecord& r = machine_record(i);
    switch (r.file_type) {
    case FileMazatrol:
    case FileMazatrolT1:
        disable_buttons(i);
        note(i, tx_text::waiting_for_remote_start());
        r.punching = true;  // the Mazatrol protocol takes over
        return;
    case FileBinary:
        if (send_hooks().binary_send)
            send_hooks().binary_send(i);
        else
            note(i, QStringLiteral("Binary send is not available"));
        return;
    default:
        break;
    }
    if (app().multi_machine)
        progress_bar_visible(i, true);
    show_pending_note();
    if (r.comm_handshake == HandshakeDripXon && app().usb_adapter_class == 0
        && r.WaitForSignalChecked)
        send_button_click(i);
    if (r.WaitForSignalChecked)
        waiting_for_remote_start(i);
}

}  // namespace

void SendButtonClick(int current_machine)
{
    const int i = current_machine;
    if (!machine_exists(i))
        return;
    MachineSettingsRecord& r = machine_record(i);
    MachineView* view = machine_view(i);

    // 1. Nothing to send.
    const bool other_kind = r.file_type == FileBinary || r.file_type == FileMazatrol
                            || r.file_type == FileMazatrolT1;
    if (!r.direct_file && !other_kind) {
        const int lines = view ? view->line_count() : 0;
        if (lines == 0 || (lines == 1 && view->line(0).isEmpty()))
            return;
    }

    // 2.
    ++r.transfer_epoch;
    if (SerialPort* p = machine(i).port.get()) {
        p->purge_input();
        p->purge_output();
    }
    r.RepeatSend = false;
    if (MachineEngine* e = machine_engine(i))
        e->repeat_timer.stop();
    r.ok_to_save_settings_flag = false;

    // 3. Mazatrol machines prepare their own send.
    if (r.file_type == FileMazatrol || r.file_type == FileMazatrolT1) {
        const auto& prepare = send_hooks().mazatrol_prepare_send;
        if (!prepare) {
            note(i, QStringLiteral("Mazatrol send is not available"));
            r.ok_to_save_settings_flag = true;
            return;
        }
        if (!prepare(i)) {
            r.ok_to_save_settings_flag = true;
            return;
        }
    }

    if (!other_kind)
        begin_transfer(i, TransferDirection::Send,
                       r.direct_file ? QStringLiteral("direct") : QStringLiteral("program"),
                       r.nc_filename);

    // 4.
    r.memo_modified = false;
    r.end_on_char_flag = false;
    r.trigger_autosave_flag = false;
    r.current_sub_level = 0;
    set_editor_editable(i, false);
    if (MachineEngine* e = machine_engine(i))
        e->end_of_file_timer.stop();
    r.is_doing_binary = false;
    r.skip_finish_recieving_flag = true;
    r.is_first_line = true;
    r.is_last_line = false;
    clear_script_globals(i);
    set_vexaro_dnc_active(false);
    r.abort2 = false;
    r.end_program_flag = false;
    r.waiting_for_xon_to_punch = false;
    r.global_input_line_number = 1;
    r.send_button_flag = true;
    if (const auto tick = select_start_tick())
        r.SelectStart = *tick;

    // 5. and 6. The send script runs once; the output line script is loaded.
    if (!r.SendButtonScript.isEmpty())
        run_button_script(i, ScriptSendButton);
    if (!r.SendLineScript.isEmpty() && !r.global_skip_script_load)
        load_machine_script(i, ScriptOutputLine);
    r.global_skip_script_load = false;

    // 7.
    disable_buttons(i);

    // 8. The port set-up applies the send start of the handshake.
    if (!r.auto_dnc_flag) {
        if (!r.always_init_comm || r.global_script_file_flag) {
            prepare_port(i);
        } else {
            // Closed and opened again after a pause that lets the device
            // settle; the frame stays responsive meanwhile.
            close_port(i);
            MachineEngine* e = machine_engine(i);
            QTimer::singleShot(250, e, [i] {
                if (!machine_exists(i))
                    return;
                // A Clear or Reset during the pause ends the Send.
                if (!machine_record(i).send_button_flag)
                    return;
                prepare_port(i);
                start_by_file_type(i);
            });
            return;
        }
    } else if (r.WaitForSignalChecked) {
        waiting_for_remote_start(i);
    }

    // 9.
    start_by_file_type(i);

    // A start signal that came with the request starts the send now.
    if (r.early_start_signal.exchange(false) && r.waiting_for_xon_to_punch.exchange(false))
        start_signal_received(i);
}

}  // namespace tolvane
