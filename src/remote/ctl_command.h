#pragma once
// `tolvane ctl COMMAND`: the command-line control of a running Tolvane over
// D-Bus, for operators of the headless service and for shell scripts.
//
//   tolvane ctl [--json] [--system-bus] [--timeout SECONDS] COMMAND
//     machines                      name, mode, state, status text, file, progress
//     send MACHINE FILE [--no-wait] send the file; waits for the end of the send
//     receive MACHINE [FILE] [--no-wait]
//                                   start a reception; waits for its end and
//                                   saves it as FILE when given
//     reset MACHINE                 the Reset action
//     autoserve MACHINE on|off      auto serve on or off (until the next start)
//     note MACHINE TEXT             show TEXT as the machine's status
//     watch                         print status changes as they happen, until
//                                   interrupted
//
// It lives in the tolvane executable itself rather than in a tolvanectl
// beside it: one file to install, and the control always speaks the same
// interface as the server it comes with.

#include <QStringList>

namespace tolvane {

// Exit codes a shell script can test.
enum CtlExit : int {
    CtlOk = 0,
    CtlFailed = 1,       // the command or the transfer failed (cancelled, not saved, refused)
    CtlUsage = 2,        // wrong command line
    CtlUnreachable = 3,  // no bus, or no Tolvane on it (or it went away)
    CtlNoMachine = 4,    // no machine of that name
    CtlBusy = 5,         // the machine is busy with another transfer
    CtlTimeout = 6,      // --timeout passed before the transfer ended
};

// argv[1] is "ctl". Creates its own QCoreApplication.
int run_ctl(int argc, char** argv);

}  // namespace tolvane
