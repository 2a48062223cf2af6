#pragma once
// The Mazatrol block protocol of Mazak controls. A Mazatrol machine
// (file_type 2, or 3 for Mazatrol T1) exchanges blocks that end with EOT (4)
// in a request/acknowledge dialogue that the control drives; the server
// answers. The receive event assembles the texts and passes each one on by
// the request code in receive_or_send: 101 a Mazatrol reception, 102 a
// Mazatrol send.
//
// Threads. The steps run on the port's event thread, one text at a time;
// their pauses (200 ms before an answer, 1100 ms before the last
// acknowledgement) sleep on that thread on absolute deadlines and end early
// when the machine is reset or closed. Opening, resetting and the quiet
// watch run on the main thread; the finishing steps hand the frame's part
// over with run_on_main_blocking.
//
// Files. A reception is written to a temporary file next to the chosen one
// and renamed into place only when the control has closed the transfer
// properly, so an earlier program of that name survives a broken transfer.
// A file to send is read and checked whole before anything goes out.

#include <QString>
#include <QStringList>

#include <functional>

namespace tolvane {

// One text received while receive_or_send is 101 (ends with EOT).
void mazatrol_receive_block(int current_machine, const QString& block);

// One text received while receive_or_send is 102 (the control's request
// during a Mazatrol send).
void mazatrol_send_step(int current_machine, const QString& text);

// Chooses the file a reception is written to and opens its temporary file;
// false when there is none (the Receive action then stops). Main thread.
bool mazatrol_open_receive_file(int current_machine);

// The start of a Mazatrol send (the Send action's preparation): the send
// state cleared, receive_or_send 102, the file chosen, described and checked.
// False when there is no usable file. Main thread.
bool mazatrol_prepare_send(int current_machine);

// Shows a Mazatrol file's description in the machine's editor; false (with a
// message) when the file does not fit the chosen layout or is damaged. Main
// thread.
bool mazatrol_load_for_display(int current_machine, const QString& file_name);

// The Reset of a Mazatrol machine: pending pauses end, nothing more is
// answered, the temporary file of an unfinished reception is removed (the
// file it was meant for keeps its earlier content). Main thread.
void mazatrol_reset(int current_machine);

// What the layers above provide (installed by actions/install_engines.cpp).
struct MazatrolHooks {
    // Whether a name from the remote app lies inside the machine's request roots.
    std::function<bool(int, const QString&)> inside_request_roots;
    // The status text for a name outside them.
    std::function<QString(const QString&)> outside_request_note;
    // Copies an existing file into the machine's backup folder under the next
    // numbered name; false when the copy failed (it reports why).
    std::function<bool(int, const QString&)> backup_copy;
    // A transfer has been armed (`send` or a reception, the file's full
    // name): the journal's record of it begins.
    std::function<void(int, bool send, const QString& file)> transfer_begun;
};
MazatrolHooks& mazatrol_hooks();

// Ends the pauses of a machine that is being closed (wraps stop_machine).
void install_mazatrol_hooks();

}  // namespace tolvane
