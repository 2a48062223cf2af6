#pragma once

namespace tolvane {

// Installs the frame's Reset action and reset_machine into the machine
// table's hooks (single-machine mode runs them when it switches machines).
void install_serve_hooks();

}  // namespace tolvane
