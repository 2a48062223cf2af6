#pragma once
// Where the per-line scripts of a machine run. The send worker calls
// run_output_line_script for every line it sends and the receive event calls
// run_input_line_script for every line it receives. While the machine has no
// ready line script the line passes unchanged; the script engine's loading
// and running replace these bodies when line scripts are wired in.

#include <QString>

namespace tolvane {

// Runs the machine's output line script on the line held in the record's
// global_basic_line and leaves the script's result there. Runs on the main
// thread (callers on other threads hand over and wait).
void run_output_line_script(int current_machine);

// Runs the machine's input line script on `line` and returns its result; the
// line unchanged when no input line script is ready.
QString run_input_line_script(int current_machine, const QString& line);

}  // namespace tolvane
