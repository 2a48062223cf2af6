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
//
// Threads. The send and receive scripts run on the main thread. A line
// script runs on the thread that needs it: the output line script on the
// machine's send worker (or on the main thread for a line sent from there),
// the input line script on the port's event thread (its last call, when a
// reception ends, on the main thread). The machine's engine is taken in turn
// (ScriptEngine's turn): one thread at a time runs it, loads into it or
// touches the machine's IO line, globals and compiled flags, so a machine's
// scripts still run one after another in the order their callers ask, while
// the scripts of different machines run side by side. Library functions that
// reach the editor or the window hand that part over to the main thread.
// The main thread waits for a turn that another thread holds with its events
// going (user input held back), so a script that waits for the main thread
// meanwhile is served; a thread that waits for the main thread while holding
// the turn lends it to the main thread for that hand-over.
//
// Every run has a time budget, [Tolvane] ScriptTimeLimit (milliseconds; 2000
// for line scripts and 30000 for the send and receive scripts when the key is
// not set; 0 for none): the watchdog halts a run that takes longer, so a
// script that loops holds its own machine for one budget at most. A run
// stopped so counts as a failing run.
//
// A script that cannot be loaded, or that fails while it runs, is reported in
// a "Script Error" box that is shown even while the remote app is in use.

#include <QString>
#include <functional>
#include <memory>

namespace tolvane {

class ScriptEngine;
struct ScriptError;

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

// Loads the script file `path` into the machine's engine in place of the
// script it held (every compiled flag cleared, so the machine's own scripts
// load again before their next run) and runs it once. A file that cannot be
// loaded or a run that fails gives the "Script Error" box; false then.
// Main thread.
bool run_script_file(int current_machine, const QString& path);

// The output hook's script step: puts `line` into the record's
// global_basic_line, runs the loaded output line script when it is ready and
// takes the line back from global_basic_line into `line`. A script that
// fails, is halted or runs out of its time stops the send (abort2) and
// returns false: the line must not go out; so does a machine that closes.
// Any thread: the script runs on the calling thread.
bool run_output_line_script(int current_machine, QString* line);

// The input hook: puts `line` into global_basic_line, runs the loaded input
// line script when it is ready and returns global_basic_line; returns `line`
// unchanged when no input line script is ready. A script that fails (or runs
// out of its time) is reported once and left out for the rest of the
// reception, which keeps its lines unchanged. Any thread: the script runs on
// the calling thread.
QString run_input_line_script(int current_machine, const QString& line);

// Stops the script that the machine's engine is running (the Reset action).
void halt_machine_script(int current_machine);

// The close of the system: halts every script running now, on every machine,
// and every run that starts later once `later_runs_ms` have passed (0: at
// once), whatever the runs' own budgets. Any thread (a stop signal's).
void halt_all_scripts(int later_runs_ms);

// How a script that cannot be loaded or that fails while it runs is
// reported: by default the "Script Error" box with `box_text`; a face that
// reports otherwise (the command line's script trial) installs its own.
// Empty: the box again. Set at start-up, before any script runs.
using ScriptErrorReporter = std::function<void(const ScriptError& error, const QString& box_text)>;
void set_script_error_reporter(ScriptErrorReporter reporter);

// Registers the script function library, gives the machine table its script
// engine factory, and closes a machine's engine when the machine stops (its
// running script halts, no later run starts).
void install_script_hooks();

}  // namespace tolvane
