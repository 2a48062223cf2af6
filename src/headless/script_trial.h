#pragma once
// Trying a script from the command line (`tolvane --run-script FILE`): the
// file runs as a machine's output line script over given lines, or as its
// send or receive script, with the machine's settings from dnc.ini as at a
// normal start, but without ports and without a window. This is how an
// operator tests a script before putting it on a machine.
//
// Line mode: every line (the --line texts, else standard input one line at a
// time) goes through the same steps as in a send by line: strip characters,
// comment stripping and the machine's end-of-block characters, then the
// output line script; what would go out is printed, one line each, without
// its end-of-block characters (a line break the script puts inside the line
// starts a printed line of its own). A line the script empties prints nothing (it
// sends nothing). IsFirstLine and IsLastLine are true as in a send: the last
// line of standard input is known when it ends, so each line is printed once
// the next one has been read.
//
// Event mode (--event send|receive): the --line texts are the machine's
// editor, the script runs once as the send or receive script, and the editor
// is printed afterwards.
//
// The machine's status texts and messages go to standard error as
// "machine: text" lines. A script that cannot be loaded or fails prints
// "file:line:column: message" on standard error (without a place when it has
// none) and the exit code is 1; 0 when all went well; 2 when the data folder,
// its dnc.ini or the machine is missing, or the options do not fit.

#include <QString>
#include <QStringList>

namespace tolvane {

struct ScriptTrialOptions {
    QString data_dir;      // --data; empty: the usual search
    QString script;        // --run-script FILE
    QString machine_name;  // --machine; empty: the machine a start selects
    QStringList lines;     // --line, in order
    QString event;         // --event: "", "send" or "receive"
};

int run_script_trial(const ScriptTrialOptions& options);

}  // namespace tolvane
