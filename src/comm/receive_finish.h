#pragma once
// The end of a reception: the finishing step and the two timers of the
// receive engine, which live on the machine's engine object (main thread).
//
//   finished-receiving timer (1 ms, single shot): started after the receive
//     event that saw an end condition; its handler stops further bytes
//     (abort2) and runs the finishing step.
//   end-of-file timer ("Seconds After"): restarted by every complete line
//     while AfterReceiveTimer is on; when the line has been quiet for
//     AutoReceiveSeconds it runs the finishing step. 0 seconds: never.

#include <QString>

namespace tolvane {

class MachineEngine;

// Connects the engine's two receive timers to their handlers.
void install_receive_timers(MachineEngine& engine);

// Installs the receive engine into the machine table's hooks: every engine
// object the factory makes gets its receive timers, and the run-state reset
// resets the reception part under the receive lock. Call it after the engine
// factory has been installed.
void install_receive_hooks();

// Starts the finished-receiving timer. From the event thread the start is
// made when the batch has been handled.
void do_finished_receiving(int current_machine);

// The finishing step, through receive_hooks().reception_finished. Main thread.
void finish_reception(int current_machine);

// Takes the line being assembled out of the record, under the receive lock;
// mark_last_line sets is_last_line first (the input line script sees it).
QString take_received_line(int current_machine, bool mark_last_line);

// Makes the editor editable, shows "Finished Receiving" (" Direct" appended
// for a direct-file reception) and sets ok_to_save_settings_flag.
void finished_receiving(int current_machine);

void FinishedReceivingTimerTimer(int current_machine);
void EndOfFileTimerTimer(int current_machine);

// The end-of-file timer: stopped, or restarted so that the quiet time counts
// from now. From the event thread the change is made when the batch's lines
// are handed over; on the main thread at once.
void stop_end_of_file_timer(int current_machine);
void restart_end_of_file_timer(int current_machine);

}  // namespace tolvane
