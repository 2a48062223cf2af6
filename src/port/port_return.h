#pragma once
// Ports that come back. A machine whose port went away (its USB adapter
// pulled, its line hung up) or could not be opened keeps waiting for it: the
// port is opened again as soon as the device is back, told by the kernel's
// device events where udev announces the device and by a quiet retry every
// few seconds otherwise. Once open, the port is set up and reported as
// open_port does, and a machine in auto serve waits for requests again.
//
// The wait ends when the port opens, when the machine closes its port on
// purpose (close_port) and when the machine is freed. Everything here runs on
// the main thread; calls from another thread are handed over to it.

namespace tolvane {

// The retry interval while no device event tells of a return.
constexpr int kPortReturnIntervalMs = 3000;

void await_port_return(int current_machine);
void cancel_port_return(int current_machine);
bool awaiting_port_return(int current_machine);
// Tries every waiting machine's port now, as a device event does.
void retry_port_returns();
// The quiet retry's interval (tests shorten it); applies from the next start
// of the wait.
void set_port_return_interval(int ms);

}  // namespace tolvane
