#pragma once
// The Send action and the end of every send.

namespace tolvane {

class MachineEngine;

// The Send action (the frame's Send button; also auto serve, the repeat
// timer, multi-file sends, Direct File Send Text, remote and automation
// commands). Main thread.
void SendButtonClick(int current_machine);

// The end of every send: status, buttons, auto serve's next wait, the
// multi-file continuation, the repeat timer. The send engine reaches it
// through its send_finished hook. Main thread.
void finished_sending(int current_machine);

// The repeat timer (10 ms, RepeatSend): sends the program again.
void attach_repeat_timer(MachineEngine& engine);
void RepeatTimerTimer(int current_machine);

}  // namespace tolvane
