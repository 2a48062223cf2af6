#pragma once
// The operator's Vexaro actions on a machine: Load From Vexaro (the
// program Vexaro shows into the editor), Send To Vexaro (the editor's
// program to Vexaro) and DNC From Vexaro (the machine is fed line by line
// from Vexaro's current line, skipping subprogram calls and returns, until
// Vexaro's program ends or the operator resets). Main thread.
//
// The feed runs on a thread of its own: each line waits for the machine's
// flow control there, so the window and the other machines go on. Reset
// (abort2) ends it at the next line.

#include <QString>

namespace tolvane::vexaro {

void load_from_vexaro(int current_machine);
void send_to_vexaro(int current_machine);
void dnc_from_vexaro(int current_machine);

// Whether a line of Vexaro's program goes to the machine: not when empty,
// and not the subprogram words of the control kind (CALL and RTS for kind
// 2, M98 and M99 otherwise; exact case, anywhere in the line).
bool line_is_sent(const QString& line, int control_kind);

// Starts the waiting feed when the machine's start signal (DC1 or CTS)
// arrives: installs the hook the receive engine calls. Call once at start-up.
void install_vexaro_hooks();

// Ends a running feed and waits for its thread (at close, before the
// machines go). Main thread.
void stop_vexaro_feed();

}  // namespace tolvane::vexaro
