#pragma once
// The send engine: sends an NC program from a machine's editor, or a text
// file straight from disk, to the machine's control. The Send action and the
// port set-up run on the main thread; the program itself goes out on the
// machine's send worker (send_worker.h), one line per step; the DC1/DC3 and
// CTS events on the port's event thread start a waiting send and hold or
// release a running one.
//
// Flow control: a running send that may not write sleeps until the record's
// `xon` is set. Whoever changes `xon`, `abort2`, `exit_loops_flag` or
// `punching` of a sending machine wakes it with wake_send_worker() (setting
// `xon` through set_xon_lamp does so by itself).

#include <QString>
#include <functional>

namespace tolvane {

// Starts the send of the machine's editor text (or of the direct file) on
// its worker: BeforeString, the LOOP state, the start and end lines. Called
// by the send start of the port set-up, and from the port's event thread by
// the DC1 and CTS start signals. A send still running on the machine is
// replaced: it writes nothing more once this returns.
void start_punch(int current_machine);

// Hands the send prepared in the record (global_line_index, global_end_line,
// direct_file) to the machine's worker, which first writes `before_string`
// (decoded). Drip XON with the start signal on a class-1 adapter switches the
// driver's XON/XOFF on first. serial_send_nc writes no BeforeString.
void start_send_worker(int current_machine, const QString& before_string);
void serial_send_nc(int current_machine);

// Clears punch_thread_run and punching: the worker leaves after its current
// step; a wait for the machine ends at once.
void stop_worker(int current_machine);

// Shows "Sending Data" (" Direct" appended for a direct-file send).
void start_sending(int current_machine);

// Sends the closing strings (AfterString, DC4 with SendChar20) while the send
// counts as running, sets the progress to 0 and finishes the send. On the
// worker the finish is handed to the main thread.
void end_punch(int current_machine);

// Drip XON on a class-0 adapter waiting for the start signal: the driver
// holds output as if XOFF had been received and the worker starts at once;
// the machine's DC1 releases the driver.
void send_button_click(int current_machine);

// The CTS handler (port event thread): with RTS/CTS sets xon from the CTS
// line and starts a send that waits for CTS.
void VaComm1Cts(int current_machine);

// Wakes a send that sleeps in a wait for the machine or for the port's
// output queue, so it re-checks its flags.
void wake_send_worker(int current_machine);

// Stops the machine's send worker for good and waits until it has left
// (the close and the rebuild of the machine table). Main thread.
void shut_down_send_worker(int current_machine);

// Program-wide: a DNC transfer fed from the plotting program is being set up
// (cleared by the Send action and by enable_buttons).
bool vexaro_dnc_active();
void set_vexaro_dnc_active(bool on);

// Parts of other engines that the Send action hands machines of other kinds
// to, installed by those engines; while one is missing the Send action says
// that the transfer kind is not available.
struct SendHooks {
    // Prepares the Mazatrol send (file types 2 and 3); false when it failed.
    std::function<bool(int)> mazatrol_prepare_send;
    // The binary send of a file type 1 machine.
    std::function<void(int)> binary_send;
    // A script-driven multi-file send: whether the list still exists, and
    // loading its entry (zero-based position) into the editor.
    std::function<bool()> multi_file_list_exists;
    std::function<void(int, int)> load_multi_file_entry;
    std::function<void()> discard_multi_file_list;
    // The end of every send (main thread): status, buttons, auto serve's
    // next wait, the multi-file continuation, the repeat timer.
    std::function<void(int)> send_finished;
};
SendHooks& send_hooks();

// Ends a send through send_hooks().send_finished. Main thread.
void finish_send(int current_machine);

}  // namespace tolvane

namespace tolvane {

class MachineEngine;

// Gives a new machine engine its send worker and connects the Drip XON lamp
// timer. Called by the engine factory.
void attach_send_engine(MachineEngine& engine);

// Installs the send engine's parts of the machine table's hooks (stopping a
// machine's worker at the close).
void install_send_hooks();

// The Drip XON lamp timer's handler.
void WinsoftTimerTimer(int current_machine);

}  // namespace tolvane
