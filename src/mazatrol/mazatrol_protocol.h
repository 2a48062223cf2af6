#pragma once
// The Mazatrol block protocol of Mazak controls: where the receive event and
// the Receive action hand a Mazatrol machine's traffic over. A Mazatrol
// machine (file_type 2 or 3) exchanges blocks that end with EOT (4); the
// receive event assembles them and passes each one on by the request code
// in receive_or_send: 101 a Mazatrol reception, 102 a Mazatrol send.

#include <QString>

namespace tolvane {

// One block received while receive_or_send is 101 (ends with EOT). Runs on
// the port's event thread.
void mazatrol_receive_block(int current_machine, const QString& block);

// One text received while receive_or_send is 102 (the control's answer
// during a Mazatrol send). Runs on the port's event thread.
void mazatrol_send_step(int current_machine, const QString& text);

// Chooses and creates the file a Mazatrol reception is written to; false when
// there is none (the Receive action then stops). Main thread.
bool mazatrol_open_receive_file(int current_machine);

}  // namespace tolvane
