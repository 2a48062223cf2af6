#pragma once
// Runs the engine without windows until SIGTERM or SIGINT, then runs the same
// close sequence as closing the window.

#include "core/startup.h"

namespace tolvane {

int run_headless(const StartOptions& options);
// Prints every machine's effective settings as Section.Key=value lines.
int print_check_config(const QString& data_dir);

}  // namespace tolvane
