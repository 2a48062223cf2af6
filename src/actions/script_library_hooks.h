#pragma once

namespace tolvane {

// Gives the script library its reach into the port, the send engine, the
// frame's actions and the file service (script/library/script_transfer_hooks.h),
// and the send engine the script's multi-file list.
void install_script_library_hooks();

}  // namespace tolvane
