#pragma once
// Runs the engine without windows until SIGTERM, SIGINT or SIGHUP, then lets
// running transfers finish for up to StopGraceSeconds, keeps what a cut-off
// reception brought in a recovery file (actions/signal_stop.h) and runs the
// same close sequence as closing the window; exits with code 0.

#include "core/startup.h"

namespace tolvane {

namespace instance {
class InstanceServer;
}

// `instance`, when given, is the instance socket this copy owns: files
// handed to it are loaded into the current machine once the system runs.
int run_headless(const StartOptions& options, instance::InstanceServer* instance = nullptr);
// Prints every machine's effective settings as Section.Key=value lines, then
// every load error as a "Section.Key: text" line and a warning for each
// repeated section. Returns 0, 1 when there were errors, 2 (with the reason on
// standard error) when the data folder or its dnc.ini is missing. Writes nothing.
int print_check_config(const QString& data_dir);

}  // namespace tolvane
