#pragma once
// The machine's scripts around its transfers. Each machine owns one script
// engine that holds one script at a time; four script files can be attached
// to a machine (the record's ReceiveLineScript, SendLineScript,
// SendButtonScript and ReceiveButtonScript):
//   - the send and receive scripts run once when the Send or Receive action
//     starts, on the main thread;
//   - the output line script runs for every line about to be sent, the input
//     line script for every received line (and once more, with an empty line,
//     when a reception into the editor ends). A line script reads and writes
//     the line in transit through the record's global_basic_line.
// Every script runs on the main thread: a caller on the send worker or on a
// port's event thread hands the run over and waits for it, so a script never
// races the frame, the editor or another script of its machine.
//
// Every run has a time budget, [Tolvane] ScriptTimeLimit (milliseconds; 2000
// for line scripts and 30000 for the send and receive scripts when the key is
// not set; 0 for none): the watchdog halts a run that takes longer, so a
// script that loops holds the main thread, and with it the other machines,
// for one budget at most. A run stopped so counts as a failing run.
//
// A script that cannot be loaded, or that fails while it runs, is reported in
// a "Script Error" box that is shown even while the remote app is in use.

#include <QString>
#include <memory>

namespace tolvane {

class ScriptEngine;

// The kinds of script, also the position (kind - 1) in the record's compiled flags.
enum ScriptKind : int {
    ScriptInputLine = 1,
    ScriptOutputLine = 2,
    ScriptSendButton = 3,
    ScriptReceiveButton = 4,
};

// The machine's engine: tagged with the machine index and named Scripter<n>.
std::shared_ptr<ScriptEngine> create_machine_script_engine(int current_machine);

// Loads the script of `kind` into the machine's engine: clears all compiled
// flags, the print buffer and the script globals, then loads the file named
// for that kind, if any, and sets its compiled flag when it is ready to run.
// A file that cannot be loaded gives the "Script Error" box. Always -1.
int load_machine_script(int current_machine, int kind);

// Sets the machine's nine script globals to the integer 0.
void clear_script_globals(int current_machine);

// The send or receive script: loads it and runs it once when it is ready.
// Main thread.
void run_button_script(int current_machine, int kind);

// The script step of the output hook: runs the loaded output line script on
// the record's global_basic_line when it is ready. A script that fails, is
// halted or runs out of its time stops the send (abort2) and returns false:
// the line must not go out.
// Any thread; the script itself runs on the main thread.
bool run_output_line_script(int current_machine);

// The input hook: puts `line` into global_basic_line, runs the loaded input
// line script when it is ready and returns global_basic_line; returns `line`
// unchanged when no input line script is ready. A script that fails (or runs
// out of its time) is reported once and left out for the rest of the
// reception, which keeps its lines unchanged. Any thread; the script itself runs on the main thread.
QString run_input_line_script(int current_machine, const QString& line);

// Stops the script that the machine's engine is running (the Reset action).
void halt_machine_script(int current_machine);

// The close of the system: halts every script running now, on every machine,
// and every run that starts later once `later_runs_ms` have passed (0: at
// once), whatever the runs' own budgets. Any thread (a stop signal's).
void halt_all_scripts(int later_runs_ms);

// Registers the script function library and gives the machine table its
// script engine factory.
void install_script_hooks();

}  // namespace tolvane
