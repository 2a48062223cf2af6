#pragma once
// The transfer or reset a remote request asks for, carried out on the main
// thread for the current machine. One command waits at a time; a newer
// request replaces one that has not been carried out yet.

namespace tolvane::remote {

enum RemoteCommand : int { NoRemoteCommand = 0, RemoteReset = 2, RemoteReceive = 3,
                           RemoteSend = 4 };

// Any thread: sets the waiting command and hands its carrying out to the
// main thread (queued behind a selection change the same request made).
void queue_remote_command(int command);
// Main thread: carries out the waiting command, if any.
void carry_out_remote_command();
// Drops a waiting command (the server stops).
void drop_remote_command();

}  // namespace tolvane::remote
