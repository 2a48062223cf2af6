/*
 * Takes a send from its start to its end on top of the machine table. start_punch checks the file
 * type, resets the run flags and reads the line range from the editor on the main thread. It then
 * opens the transfer meter, decodes BeforeString, resets the loop counters and hands a SendJob to
 * the worker through start_send_worker. end_punch writes the closing strings through a SendChannel
 * without its own stop condition, lets the driver empty its queue, and reaches
 * send_hooks().send_finished on the main thread. stop_worker and wake_send_worker pass flag
 * changes to a sleeping worker. attach_send_engine and install_send_hooks connect the worker, the
 * timers and the close hook to each machine engine.
 */
#include "comm/send_engine.h"

#include "comm/control_strings.h"
#include "comm/direct_send_file.h"
#include "comm/frame_state.h"
#include "comm/machine_engine.h"
#include "comm/send_channel.h"
#include "comm/receive_engine.h"
#include "comm/send_texts.h"
#include "comm/send_worker.h"
#include "port/serial_port.h"
#include "core/app_state.h"
#include "core/engine_hooks.h"
#include "core/machine_table.h"
#include "core/main_thread.h"
#include "core/messages.h"
#include "core/status.h"
#include "core/transfer_meter.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>

namespace tolvane {
namespace {

// Atomic because the DC1 and CTS starts read it on the port's event thread.
std::atomic<bool> g_vexaro_dnc_active{false};

SerialPort* port_of(int current_machine)
{
    return machine_exists(current_machine) ? machine(current_machine).port.get() : nullptr;
}

// The progress of a send is shown on the machine list page.
bool machine_list_shown()
{
    // Progress goes to the machine list only in multi-machine mode with tab 0 selected.
    const AppState& a = app();
    return a.multi_machine && a.machine_file_tab == 0;
}

}  // namespace

bool vexaro_dnc_active() { return g_vexaro_dnc_active.load(); }
void set_vexaro_dnc_active(bool on) { g_vexaro_dnc_active = on; }

SendHooks& send_hooks()
{
    // A function-local static, built on first use; other engines fill in its members.
    static SendHooks hooks;
    return hooks;
}

void finish_send(int current_machine)
{
    // Without an installed hook the end of a send does nothing here.
    if (const auto& finished = send_hooks().send_finished)
        finished(current_machine);
}

void wake_send_worker(int current_machine)
{
    // Both sleeps are woken: the flow wait through the engine and the output-queue wait through
    // the port.
    if (MachineEngine* e = machine_engine(current_machine))
        e->notify_flow_change();
    if (SerialPort* p = port_of(current_machine))
        p->wake_waiters();
}

void stop_worker(int current_machine)
{
    if (!machine_exists(current_machine))
        return;
    MachineSettingsRecord& r = machine_record(current_machine);
    // The flags are cleared before waking, so the woken waits see them when they check again.
    r.punch_thread_run = false;
    r.punching = false;
    wake_send_worker(current_machine);
}

void start_sending(int current_machine)
{
    const bool direct = machine_record(current_machine).direct_file;
    note(current_machine,
         direct ? tx_text::sending_data() + tx_text::direct_suffix() : tx_text::sending_data());
}

void start_punch(int current_machine)
{
    const int i = current_machine;
    if (!machine_exists(i))
        return;
    MachineSettingsRecord& r = machine_record(i);
    // Only normal and binary file types start here. Other types return before any flag changes.
    if (r.file_type != FileNormal && r.file_type != FileBinary)
        return;
    r.exit_loops_flag = false;
    r.punching = true;
    // An auto DNC machine keeps receiving_flag while it sends.
    if (!r.auto_dnc_flag)
        r.receiving_flag = false;

    int start_line = 1;
    int end_line = 0;
    QString file_name;
    const bool direct = r.direct_file;
    if (direct) {
        // A direct send has no editor, so a fixed end line takes the place of the line count.
        end_line = 2000000;
    } else {
        // The editor belongs to the main thread (the DC1 and CTS starts run
        // on the port's event thread).
        const bool select_start = r.SelectStart;
        // The call blocks, so end_line, file_name and start_line are filled before the code below
        // reads them.
        run_on_main_blocking(i, [&] {
            if (MachineView* v = machine_view(i)) {
                end_line = v->line_count();
                file_name = machine_record(i).nc_filename;
                if (select_start)
                    start_line = v->caret_line() + 1;
            }
        });
    }
    r.global_end_line = end_line;
    // No editor view or an empty editor starts no worker. punching stays set and global_end_line
    // is 0.
    if (end_line == 0)
        return;
    if (!direct)
        transfer_begin(i, TransferDirection::Send, QFileInfo(file_name).fileName(),
                       std::max(0, end_line - start_line + 1));

    QString before;
    if (!r.BeforeString.isEmpty()) {
        try {
            before = translate_control_string(i, r.BeforeString);
        } catch (const ConversionError& e) {
            // A malformed BeforeString abandons the send at this point.
            report_error(e.message());
            return;
        }
    }
    r.global_loop_count = -1;
    r.global_number_of_loops = 0;
    r.global_line_index = start_line;
    r.global_last_line_counter = 0;
    // No timer-resolution request is needed: character delays run on
    // absolute deadlines of the monotonic clock (send_channel.h).
    r.abort2 = false;
    // punch_thread_run is set last, after abort2 is cleared and the line state is reset, just
    // before the worker starts.
    r.punch_thread_run = true;
    start_send_worker(i, before);
}

void start_send_worker(int current_machine, const QString& before_string)
{
    const int i = current_machine;
    if (!machine_exists(i))
        return;
    MachineSettingsRecord& r = machine_record(i);
    SendJob job;
    job.start_line = r.global_line_index;
    job.end_line = r.global_end_line;
    job.direct = r.direct_file;
    job.before_string = before_string;
    job.after_string = r.AfterString;
    job.send_dc4 = r.SendChar20;
    job.epoch = r.transfer_epoch;
    job.show_progress = machine_list_shown();
    // The settings are copied on the calling thread, so the worker never reads the record's text
    // fields.
    job.settings = SendSettings::from_record(r);
    SendWorker* w = send_worker(i);
    if (!w)
        return;
    if (r.comm_handshake == HandshakeDripXon && r.WaitForSignalChecked
        && app().usb_adapter_class == 1) {
        // The start signal has just been received: the driver takes over
        // XON/XOFF in both directions.
        if (SerialPort* p = port_of(i)) {
            SerialSettings s = p->settings();
            s.xon_xoff = XonXoffMode::Both;
            p->set_settings(s);
        }
    }
    w->start(std::move(job));
}

void serial_send_nc(int current_machine)
{
    start_send_worker(current_machine, QString());
}

void end_punch(int current_machine)
{
    const int i = current_machine;
    if (!machine_exists(i))
        return;
    MachineSettingsRecord& r = machine_record(i);
    // With no stop condition the channel stops only for exit_loops_flag, abort2 or the machine
    // closing.
    SendChannel ch(i, nullptr);
    const SendSettings s = SendSettings::from_record(r);
    // AfterString goes out only while the send still counts as punching. A decoding error reports
    // and returns without finishing the send.
    if (r.punching && !r.AfterString.isEmpty()) {
        QString after;
        try {
            after = translate_control_string(i, r.AfterString);
        } catch (const ConversionError& e) {
            report_error(e.message());
            return;
        }
        ch.write(tape::convert_to_punch_format(after, s.punch_format, s.trans_chars_out));
    }
    if (r.SendChar20) {
        // DC4 is character code 20, passed through the same punch format and translation as the
        // data.
        const char dc4 = char(tape::convert_char(20, s.punch_format, s.trans_chars_out));
        ch.write(&dc4, 1);
    }
    // The machine gets the whole program: the wait for its next request
    // purges the port's output, so let the driver send what it still holds.
    if (SerialPort* port = ch.port())
        port->wait_output_at_most(0, [&r, i] {
            return r.abort2 || r.exit_loops_flag || machine_closing(i);
        });
    set_progress_bar(i, 0);
    if (on_main_thread())
        finish_send(i);
    else
        run_on_main([i] {
            if (machine_exists(i))
                finish_send(i);
        });
}

void send_button_click(int current_machine)
{
    if (SerialPort* p = port_of(current_machine))
        p->act_as_xoff_received();
    start_punch(current_machine);
}

void VaComm1Cts(int current_machine)
{
    const int i = current_machine;
    if (!machine_exists(i))
        return;
    MachineSettingsRecord& r = machine_record(i);
    if (r.comm_handshake != HandshakeRtsCts)
        return;
    SerialPort* p = port_of(i);
    // Without a port the lamp goes off.
    set_xon_lamp(i, p ? p->cts() : false);
    wake_send_worker(i);
    // A send that waits for CTS starts only once xon is set. The flag is cleared first, so a
    // second CTS event does not start it twice.
    if (r.waiting_for_cts_to_punch && r.xon) {
        r.waiting_for_cts_to_punch = false;
        note(i, tx_text::sending_data());
        if (!vexaro_dnc_active()) {
            r.punching = true;
            start_punch(i);
        } else if (receive_hooks().vexaro_dnc_transfer) {
            receive_hooks().vexaro_dnc_transfer(i);
        }
    }
}

void shut_down_send_worker(int current_machine)
{
    if (SendWorker* w = send_worker(current_machine))
        w->shut_down();
}

}  // namespace tolvane

namespace tolvane {

void WinsoftTimerTimer(int current_machine)
{
    MachineEngine* e = machine_engine(current_machine);
    if (!e)
        return;
    // The timer is single-shot; it is stopped here as well.
    e->drip_xon_timer.stop();
    MachineSettingsRecord& r = machine_record(current_machine);
    // The exchange clears the flag and reads it in one step, so the lamp goes off only if the flag
    // was set.
    if (r.winsoft_xon_flag.exchange(false))
        set_xon_lamp(current_machine, false);
}

void attach_send_engine(MachineEngine& engine)
{
    const int i = engine.machine;
    // Each engine gets its own worker, which keeps a pointer back to the engine.
    engine.send_worker = std::make_shared<SendWorker>(i, &engine);
    engine.repeat_timer.setSingleShot(true);
    // Intervals are in milliseconds: 10 for the repeat timer, 250 for the Drip XON lamp.
    engine.repeat_timer.setInterval(10);
    engine.drip_xon_timer.setSingleShot(true);
    engine.drip_xon_timer.setInterval(250);
    QObject::connect(&engine.drip_xon_timer, &QTimer::timeout, &engine,
                     [i] { WinsoftTimerTimer(i); });
}

void install_send_hooks()
{
    EngineHooks& hooks = engine_hooks();
    auto previous = hooks.stop_machine;
    // The hook already installed runs first, so other engines' close steps are kept and the send
    // worker shuts down after them.
    hooks.stop_machine = [previous](int i) {
        if (previous)
            previous(i);
        shut_down_send_worker(i);
    };
}

}  // namespace tolvane
