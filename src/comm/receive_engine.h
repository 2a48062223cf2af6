#pragma once
// The receive engine: turns the bytes a machine control sends into program
// lines in the machine's editor (or a direct receive file), carries the
// machine's flow-control characters (DC1/DC3) to the sending side, decides
// where a program ends and hands the finishing step to the main thread.
//
// Threads. ComPortRxChar runs on the port's event thread, one batch at a
// time per port. It keeps the reception state of the record (the line being
// assembled, first_time_flag, looking_for_second_percent_sign, ...) under
// the machine engine's receive_mutex, which the main-thread parts (Receive
// action, finishing step) take as well; the lock is never held across a
// hand-over to the main thread. Editor lines are appended on the main thread
// and the event waits until they are there: in arrival order and before any
// finishing step that starts later reads them. A batch hands its lines over
// together (at the latest when the batch ends, and before anything that may
// read the editor: an input line script, a reset request, a waiting send).
//
// The finishing step (receive_finish.h) runs on the main thread from the
// machine engine's finished-receiving timer, which the event starts after
// the batch that saw the end has been handled.

#include <QByteArray>
#include <QString>

#include <functional>

namespace tolvane {

class SerialPort;

// The receive event: one batch of bytes from `sender`, whose tag is the
// machine index. The port layer connects it to the port's received event.
void ComPortRxChar(SerialPort& sender, const QByteArray& bytes);

// A read error the port reports without losing the device (a framing or
// parity error on the line): the machine's status shows "Error reading
// buffer", the batch counts as empty and the port goes on. A lost device is
// the port layer's business.
void ComPortRxError(SerialPort& sender, const QString& message, bool device_lost);

// The line step: a complete received line goes through the input line script
// and on to the editor or the direct receive file. Event thread or main thread.
// `counted`: the caller has counted the line in the transfer counter already.
void process_received_line(int current_machine, const QString& line, bool counted = false);

// The machine's start signal (DC1) for a send that waits for it: shows
// "Sending Data" and starts the send (or the plotting program's DNC
// transfer). Event thread or main thread.
void start_signal_received(int current_machine);

// Shows text as the machine's status text.
void start_receiving(int current_machine, const QString& text);

// The reception part of the run-state reset: clears the line being
// assembled, send_xon_flag and the received-line counter, under the receive
// lock. Main thread.
void reset_reception(int current_machine);

// Parts of the layers above that a reception hands over to, installed at
// start-up (actions/install_engines.cpp). While the binary reception is
// missing the Receive action says that the transfer kind is not available;
// any other hook left empty does nothing.
struct ReceiveHooks {
    // The binary reception of a file type 1 machine.
    std::function<void(int)> binary_receive;
    // The DNC transfer fed from the plotting program, started by the
    // machine's DC1 instead of the editor's send.
    std::function<void(int)> vexaro_dnc_transfer;
    // The finishing step of a reception (main thread): the editor, the
    // remote's save, auto serve's answer.
    std::function<void(int)> reception_finished;
    // The line rule's recognitions (event thread, receive lock released):
    // whether a line holds the reset request, carrying it out, and the
    // auto-save marker in one of the first ten lines.
    std::function<bool(int, const QString&)> is_reset_request;
    std::function<void(int)> reset_request;
    std::function<void(int, const QString&)> auto_save_marker;
    // A Mazatrol machine's blocks (event thread): one received block while
    // receiving (code 101), the control's answer while sending (code 102).
    std::function<void(int, const QString&)> mazatrol_receive_block;
    std::function<void(int, const QString&)> mazatrol_send_step;
};
ReceiveHooks& receive_hooks();

}  // namespace tolvane
