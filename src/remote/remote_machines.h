#pragma once
// What the remote reads of the machines and the window, and the selection
// change a request makes. Main thread only: the handler reaches these through
// run_on_main_blocking.

#include <QString>
#include <QStringList>

namespace tolvane::remote {

struct MachineContext {
    bool ok = false;          // there is a machine to work on
    QStringList names;        // the machine dropdown
    QString selected_name;    // the dropdown's selected name
    bool multi = false;
    int index = 0;            // the machine the request works on (dropdown index)
    int machine = 0;          // its entry in the machine table (0 in single-machine mode)
    QString default_ext;
    bool filter_files = false;
    QString read_folder;      // DefaultReadDirectory as an absolute folder, or empty
    bool auto_serve = false;
    bool binary = false;
    bool sending = false;
    QString status;           // the frame's status label
    QString file_name;        // the file the frame shows
};

// The machine a request names (its `machine` parameter; empty: the selected
// one; an unknown name: the current machine). When that differs from the
// dropdown's selection, the selection changes at once and the change
// handling follows queued, as the window's own refresh would.
MachineContext request_machine(const QString& name);
// The context of a machine index without changing anything.
MachineContext machine_context(int index);
// The frame's status label of the machine.
QString status_label(int current_machine);
// Whether the machine is sending now.
bool machine_sending(int current_machine);

// The folders the remote may browse: [Tolvane] RequestRoots when set,
// otherwise every machine's request folders and the directory shortcuts of
// [Dirs]. Absolute, ending in '/'.
QStringList browse_root_folders();

// A file name from the remote completed for the current machine: default
// extension, default save folder for a name without its own, matched on
// disk without regard to case.
QString complete_file_name(const QString& name);

}  // namespace tolvane::remote
