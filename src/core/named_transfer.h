#pragma once
// Binary and Mazatrol transfers of a file a caller names (the automation
// interface), rather than the operator's dialog, the file list or the remote
// app. The caller checks the name against the request folders, hands it over
// just before it starts the Send or Receive action, and takes back what the
// action left unused. Those transfers end on their own paths, not through the
// text engines' finishing steps; the end is told through a hook so the caller
// can report it. Main thread.

#include <QString>

#include <functional>

namespace tolvane {

// The file the machine's next Binary or Mazatrol transfer uses.
void set_named_transfer_file(int current_machine, const QString& path);
// Takes the named file (empty when none is waiting): the transfer that uses
// it, or the caller that cleans up after the action.
QString take_named_transfer_file(int current_machine);
// Keeps a named file that the action has not used yet for the transfer the
// action began (its transfer_epoch): a Send that sets the port up again
// starts the transfer after a pause. Any later action drops it.
void hold_named_transfer_file(int current_machine);

// How a Binary or Mazatrol transfer that had started ended.
struct TransferEnd {
    bool send = false;  // a send; else a reception
    bool ok = false;    // sent whole, or received and stored under its name
    QString text;       // the outcome, as the status shows it
};
using TransferEndHook = std::function<void(int, const TransferEnd&)>;
// Installed by whoever wants to know (one at a time; keep and call the
// previous one to chain).
TransferEndHook& transfer_end_hook();
// Tells the hook. Main thread; the port's event thread hands over first.
void report_transfer_end(int current_machine, const TransferEnd& end);

}  // namespace tolvane
