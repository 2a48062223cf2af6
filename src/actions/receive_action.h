#pragma once
// The Receive action and the finishing step of a reception.

namespace tolvane {

// The Receive action: starts or re-arms a reception. Main thread; a call from
// another thread is handed over and has taken effect when it returns.
void ReceiveButtonClick(int current_machine);

// The finishing step of a reception: the editor, the remote's save, auto
// serve's answer. The receive engine reaches it through its
// reception_finished hook. Main thread.
void finished_receiving_action(int current_machine);

}  // namespace tolvane
