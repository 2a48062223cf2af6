// The Receive action: starts or re-arms a reception on a machine.

#include "comm/frame_state.h"
#include "comm/receive_engine.h"

#include "actions/frame_actions.h"
#include "actions/transfer_records.h"
#include "comm/direct_receive_file.h"
#include "comm/machine_engine.h"
#include "port/port_layer.h"
#include "comm/receive_texts.h"
#include "comm/send_engine.h"
#include "port/serial_port.h"
#include "core/machine_table.h"
#include "core/main_thread.h"
#include "core/status.h"
#include "mazatrol/mazatrol_protocol.h"
#include "script/script_hooks.h"
#include "serve/file_service.h"

#include <QCoreApplication>

namespace tolvane {
namespace {

// True only when the machine has a port object and that port reports itself open; a null port
// counts as closed.
bool port_open(int i)
{
    const std::shared_ptr<SerialPort>& port = machine(i).port;
    return port && port->is_open();
}

// Arms the line for a reception: purges, raises DTR and, by handshake, RTS.
void arm_port_lines(int i)
{
    SerialPort* port = machine(i).port.get();
    if (!port)
        return;
    const MachineSettingsRecord& r = machine_record(i);
    port->purge_input();
    port->purge_output();
    // A DC3 of an earlier send may have left the driver holding output.
    port->act_as_xon_received();
    port->set_dtr(true);
    // Any other handshake gets only the purge, the released output and the raised DTR above.
    if (r.comm_handshake == HandshakeDripXon) {
        port->set_rts(true);
        port->set_dtr(true);
    } else if (r.comm_handshake == HandshakeXonXoff) {
        // XON/XOFF is the system's own: no driver flow control of any kind.
        SerialSettings s = port->settings();
        s.dtr_control = DtrControl::Off;
        s.rts_control = RtsControl::Off;
        s.cts_output_flow = false;
        s.xon_xoff = XonXoffMode::Off;
        port->set_settings(s);
        port->set_rts(true);
        port->set_dtr(true);
    }
}

// Resets the reception state of the record for a new reception.
void reset_reception_state(int i)
{
    MachineSettingsRecord& r = machine_record(i);
    MachineEngine* e = machine_engine(i);
    // The lock stays empty when the machine has no engine, and the fields are then written without
    // it. With an engine, any code that takes receive_mutex sees either the old state or all of
    // the reset.
    std::unique_lock<std::mutex> lock;
    if (e)
        lock = std::unique_lock(e->receive_mutex);
    r.end_on_char_flag = false;
    r.trigger_autosave_flag = false;
    r.is_doing_binary = false;
    r.skip_finish_recieving_flag = false;
    r.is_last_line = false;
    r.send_xon_flag = false;
    // A new reception starts at its first line, numbered 1, with the first-time flag set again.
    r.is_first_line = true;
    r.global_input_line_number = 1;
    r.looking_for_second_percent_sign = false;
    r.end_program_flag = false;
    r.first_time_flag = true;
    r.global_string1.clear();
}

}  // namespace

void ReceiveButtonClick(int current_machine)
{
    const int i = current_machine;
    // A call from another thread runs this same function on the main thread and blocks until it is
    // done, so the work below always runs on the main thread.
    if (!on_main_thread()) {
        run_on_main_blocking(i, [i] { ReceiveButtonClick(i); });
        return;
    }
    if (!machine_exists(i))
        return;
    MachineSettingsRecord& r = machine_record(i);

    ++r.transfer_epoch;
    stop_worker(i);
    // A reception replaces any send that waits for its start signal.
    r.waiting_for_xon_to_punch = false;
    r.waiting_for_cts_to_punch = false;
    r.early_start_signal = false;
    r.RepeatSend = false;
    // Saving settings is held off while the action runs; the Mazatrol path sets it again when it
    // gives up.
    r.ok_to_save_settings_flag = false;
    clear_filename_display(i);

    // Mazatrol types restart their block counts and set the request to RequestSend. Without auto
    // serve, a receive file that cannot be opened ends the action here.
    if (r.file_type == FileMazatrol || r.file_type == FileMazatrolT1) {
        r.waiting_for_xon_to_punch = false;
        r.mazak_pA_count = 0;
        r.mazak_receive_block_count = 0;
        r.receive_or_send = RequestSend;
        if (!r.auto_dnc_flag && !mazatrol_open_receive_file(i)) {
            r.ok_to_save_settings_flag = true;
            return;
        }
    }

    reset_reception_state(i);
    set_editor_editable(i, false);
    clear_script_globals(i);
    set_vexaro_dnc_active(false);

    // Unsaved text: Yes and a failed or cancelled save stop the action.
    if (check_if_file_saved(i) == 2)
        return;

    clear_editor(i);
    r.punching = false;
    r.save_filename.clear();
    r.auto_receive_flag = false;
    r.clear_button_flag = false;
    // receive_button_flag stays true until the reception has been started below.
    r.receive_button_flag = true;

    // With always_init_comm the port is closed and reopened, and pending events are processed in
    // between. Those events may run other code, so the machine is checked again before its record
    // is used, and one more open is tried. A port that is still closed ends the action with a note
    // that names the COM number.
    if (!port_open(i)) {
        if (r.always_init_comm) {
            close_port(i);
            QCoreApplication::processEvents();
            open_port(i);
            QCoreApplication::processEvents();
        }
        if (!machine_exists(i))
            return;
        if (!port_open(i))
            open_port(i);
        if (!port_open(i)) {
            note(i, rx_text::cannot_initialize_serial_port() + ": COM" +
                        QString::number(r.comm_port));
            return;
        }
    }

    if (!r.ReceiveButtonScript.isEmpty())
        run_button_script(i, ScriptReceiveButton);
    if (!r.ReceiveLineScript.isEmpty())
        load_machine_script(i, ScriptInputLine);

    r.abort2 = false;
    set_xon_lamp(i, true);
    wake_send_worker(i);

    // Binary reception is left to its hook, and the action stops here. No transfer record is
    // opened, the lines are not armed and receiving_flag is not set.
    if (r.file_type == FileBinary) {
        if (const auto& binary_receive = receive_hooks().binary_receive)
            binary_receive(i);
        else
            note(i, QStringLiteral("Binary reception not available"));
        return;
    }

    // Only the normal file type opens a transfer record. Its kind is "direct" with the direct
    // file's name, or "program" with no name.
    if (r.file_type == FileNormal)
        begin_transfer(i, TransferDirection::Receive,
                       r.direct_file ? QStringLiteral("direct") : QStringLiteral("program"),
                       r.direct_file ? direct_receive_file_name() : QString());
    disable_buttons(i);
    r.receive_button_flag = false;
    r.end_program_flag = false;
    r.punching = false;
    start_receiving(i, rx_text::waiting_for_data());
    // With auto serve, a second status text follows the first.
    if (r.auto_dnc_flag)
        start_receiving(i, rx_text::waiting_for_server_command());

    // The lines are armed only after the status is set and the buttons are disabled.
    arm_port_lines(i);

    // Only the interval is set here, not started; for example, AutoReceiveSeconds 5 gives 5000 ms.
    if (r.AfterReceiveTimer)
        if (MachineEngine* e = machine_engine(i))
            e->end_of_file_timer.setInterval(r.AutoReceiveSeconds * 1000);

    r.receiving_flag = true;
    show_pending_note();
}

}  // namespace tolvane
