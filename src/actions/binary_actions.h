#pragma once
// The operator's binary transfers of a file type 1 machine: the Send and
// Receive actions hand a Binary machine over to these, and so do the Direct
// File menu entries "Send Binary" and "Receive Binary" and the remote's
// commands (through the Send and Receive actions). The transfers themselves
// run on the machine's send worker and the port's event thread
// (comm/binary_send.h, comm/binary_receive.h); these run on the main thread.

namespace tolvane {

// The binary send of the machine: the remote's file (global_filename, inside
// the request folders) while a remote request is active, else the one file
// selected in the file list.
void binary_send(int current_machine);
// File > Direct File > "Send Binary": the current machine's binary send.
void SendBinary1Click();

// The binary reception of the machine: into the remote's file while a remote
// request is active, else into the file the save dialog picks. It ends after
// AutoReceiveSeconds (at least 2) of quiet after the data, and renames its
// temporary file onto the chosen name then; a stopped or failed reception
// keeps what came in recovery/<machine> <date time>.bin in the user data folder.
void receive_binary(int current_machine);
// File > Direct File > "Receive Binary": the current machine's binary reception.
void ReceiveBinary1Click();

// Ends the machine's binary reception as stopped (the stop action, the close).
void stop_binary_transfer(int current_machine);

}  // namespace tolvane
