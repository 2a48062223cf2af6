#pragma once
// Auto serve: the machine operator runs the server from the control's
// keyboard. A small program punched by the machine holds a request line
// (by default "(G*" get a file, "(S*" save the next program, "(A*" save this
// program, "(L*" send the saved-files log, "(X*" reset); the server finds it
// in the first lines of the reception and answers. Between requests a machine
// in auto serve sits in an armed reception ("Waiting for Server Command").
//
// The request code lives in the record's receive_or_send (RequestCode in
// core/machine_record.h); the recognition of requests in received lines is in
// serve/request_scan.h.

#include <QString>

namespace tolvane {

// Carries out the request code held in receive_or_send (nothing unless auto
// serve is on). Main thread; a call from another thread is handed over to
// the main thread and waits until it has taken effect.
void set_receive_or_send(int current_machine);

// Puts a send into the wait for the machine's start signal (DC1, or CTS with
// RTS/CTS handshaking). Called by the Send action when WaitForSignalChecked
// is set. Main thread.
void waiting_for_remote_start(int current_machine);

// The auto-serve part of the finishing step of a reception: scans the
// reception and answers the request (send a file, arm a reception, save,
// reset). The finishing step calls it last when auto_dnc_flag is set.
// Main thread.
void auto_serve_finish_reception(int current_machine);

// The two answers in the receive event's line rule (its hooks). Both may be
// called from the port's event thread; their frame actions are handed over to
// the main thread and have taken effect when the call returns.
// Carries out a reset request found while receiving: sets abort2, clears
// auto_receive_flag, sets code 103, set_receive_or_send, the Clear action,
// clears abort2. The caller drops the rest of the batch.
void reset_request(int current_machine);
// The auto-save marker: when the line names the reception (AutoSaveCommand,
// with the ":" and "O" program-number styles), global_filename becomes that
// name and is shown; with auto serve the reception is to be saved
// (auto_receive_flag). The caller checks the line counter (first ten lines).
void auto_save_recognition(int current_machine, const QString& line);

}  // namespace tolvane
