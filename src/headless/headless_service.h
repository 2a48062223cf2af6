#pragma once
// Runs the engine without windows until SIGTERM or SIGINT, then runs the same
// close sequence as closing the window.

#include "core/startup.h"

namespace tolvane {

int run_headless(const StartOptions& options);
// Prints every machine's effective settings as Section.Key=value lines, then
// every load error as a "Section.Key: text" line and a warning for each
// repeated section. Returns 0, 1 when there were errors, 2 (with the reason on
// standard error) when the data folder or its dnc.ini is missing. Writes nothing.
int print_check_config(const QString& data_dir);

}  // namespace tolvane
