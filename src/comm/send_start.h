#pragma once
// The send start of the port set-up: when prepare_port finds a Send pending
// (send_button_flag) it calls start_send_after_port_setup, which applies the
// start of the machine's handshake: raising lines, the driver's XON/XOFF,
// `xon`, and either the wait for the machine's start signal or start_punch.

namespace tolvane {

// Clears waiting_for_cts_to_punch and send_button_flag, marks editor line 1
// (unless SelectStart), clears xon_counter and applies the send start of the
// machine's comm_handshake. Main thread, port open.
void start_send_after_port_setup(int current_machine);

// The Drip XON wait for the machine's start signal (also used by
// waiting_for_remote_start): on a class-0 adapter the driver holds output as
// if XOFF had been received and its XON/XOFF is on in both directions; on
// any other adapter the driver's XON/XOFF is off so the machine's DC1 reaches
// the receive event. Sets waiting_for_xon_to_punch and clears xon.
void drip_xon_wait(int current_machine);

}  // namespace tolvane
