#pragma once

namespace tolvane {

// Installs the transfer engine's parts into the machine table's hooks: the
// per-machine engine object, the serial port and the port operations the
// table calls when it selects and frees machines.
void install_comm_hooks();

}  // namespace tolvane
