// The frame actions that stop a machine: Clear, Reset, stop_button,
// reset_machine and the question that turns auto serve off.

#include "core/text_table.h"
#include "core/transfer_meter.h"
#include "actions/frame_actions.h"
#include "actions/transfer_records.h"

#include "actions/binary_actions.h"
#include "actions/receive_action.h"
#include "comm/direct_receive_file.h"
#include "comm/direct_send_file.h"
#include "comm/drip_feed.h"
#include "comm/frame_state.h"
#include "comm/machine_engine.h"
#include "port/port_layer.h"
#include "comm/receive_engine.h"
#include "comm/send_engine.h"
#include "port/serial_port.h"
#include "core/app_state.h"
#include "core/machine_table.h"
#include "core/messages.h"
#include "core/status.h"
#include "script/script_hooks.h"
#include "actions/auto_serve.h"
#include "mazatrol/mazatrol_protocol.h"

namespace tolvane {

void stop_button(int current_machine)
{
    MachineSettingsRecord& r = machine_record(current_machine);
    transfer_end(current_machine, false);
    reset_run_state(current_machine);
    r.binary_abort = true;
    stop_binary_transfer(current_machine);
    // A transfer that was still running ends here as cancelled.
    cancel_transfer(current_machine);
    wake_send_worker(current_machine);
    if (r.direct_file) {
        direct_send_file::close();
        close_direct_receive_file();
    }
    if (r.auto_dnc_flag) {
        r.auto_receive_flag = false;
        ReceiveButtonClick(current_machine);
        return;
    }
    r.clear_button_flag = true;
    enable_buttons(current_machine);
    if (r.file_type != FileNormal)
        set_editor_editable(current_machine, false);
    if (app().multi_machine)
        progress_bar_visible(current_machine, false);
}

void clear_action(int current_machine, ClearOrigin origin)
{
    MachineSettingsRecord& r = machine_record(current_machine);
    MachineEngine* e = machine_engine(current_machine);
    ++r.transfer_epoch;
    r.receiving_flag = false;
    r.end_on_char_flag = false;
    r.punching = false;
    r.trigger_autosave_flag = false;
    r.exit_loops_flag = true;
    r.abort2 = true;
    wake_send_worker(current_machine);
    if (e)
        e->end_of_file_timer.stop();
    set_editor_editable(current_machine, true);
    set_progress_bar(current_machine, 0);

    if (r.auto_dnc_flag) {
        r.receive_or_send = RequestReset;
        set_receive_or_send(current_machine);
        return;
    }

    if (e)
        e->finished_receiving_timer.stop();
    stop_button(current_machine);
    if (origin == ClearOrigin::ClearButton)
        clear_button(current_machine);

    const Machine& m = machine(current_machine);
    if (!m.port || !m.port->is_open())
        prepare_port(current_machine);
    comm_ready(current_machine);
    r.abort2 = true;
    if (app().multi_machine)
        progress_bar_visible(current_machine, false);
}

void reset_action(int current_machine)
{
    MachineSettingsRecord& r = machine_record(current_machine);
    MachineEngine* e = machine_engine(current_machine);
    r.direct_file = false;
    r.abort2 = true;
    wake_send_worker(current_machine);
    if (e)
        e->repeat_timer.stop();
    r.global_skip_script_load = false;
    r.RepeatSend = false;

    Machine& m = machine(current_machine);
    if (m.port && m.port->is_open() && !(m.port->purge_input() && m.port->purge_output())) {
        close_port(current_machine);
        comm_ready(current_machine);
        return;
    }
    // A send waiting for the machine's start signal is over: a later DC1
    // must not start it.
    r.waiting_for_xon_to_punch = false;
    r.waiting_for_cts_to_punch = false;
    r.early_start_signal = false;
    // A Mazatrol transfer ends: its pauses stop and an unfinished reception
    // leaves the file it was meant for as it was.
    if (r.file_type == FileMazatrol || r.file_type == FileMazatrolT1)
        mazatrol_reset(current_machine);

    clear_action(current_machine, ClearOrigin::ResetButton);
    display_comm_settings_line(current_machine);
    // The running script is halted first: a line script running on another
    // thread then gives the machine's script turn back at once.
    halt_machine_script(current_machine);
    m.script_file.reset();
    clear_script_globals(current_machine);
    if (const auto tick = select_start_tick())
        r.SelectStart = *tick;
    r.global_script_file_flag = false;
    r.global_script_file_counter = 0;
    if (send_hooks().discard_multi_file_list)
        send_hooks().discard_multi_file_list();
}

void reset_machine(int current_machine)
{
    reset_run_state(current_machine);
    clear_action(current_machine, ClearOrigin::ResetButton);
}

bool ask_turn_off_auto_serve(int current_machine)
{
    const int answer = show_message(
        text_of("T_LOAD_FILE"),
        text_of("T_MUST_TURN_OFF_AUTOSERVE_TO_LOAD_FILE") + QLatin1Char('\n')
            + text_of("T_DO_YOU_WANT_TO_TURN_IT_OFF"),
        MsgYesCancel);
    if (answer != ResultYes)
        return false;
    machine_record(current_machine).auto_dnc_flag = false;
    stop_button(current_machine);
    return true;
}

}  // namespace tolvane
