#pragma once
// The machine list as sections of dnc.ini: add (empty or as a copy), rename,
// delete and reorder. Each operation is one replace of the file, and the
// running machine table follows it at once. A machine that is transferring
// is neither renamed nor deleted, and the table is not rebuilt under a
// running transfer. Main thread.

#include <QString>
#include <QStringList>

namespace tolvane {

struct MachineListResult {
    bool ok = false;
    QString title;    // the message's title when refused
    QString message;
};

// A name a machine section can have: not empty, not one of the
// application's own sections, no bracket or line break, not taken.
MachineListResult check_machine_name(const QString& name, const QString& except = {});

// `copy_from` empty: a new machine with default settings.
MachineListResult add_machine(const QString& name, const QString& copy_from = {});
MachineListResult rename_machine(const QString& old_name, const QString& new_name);
MachineListResult delete_machine(const QString& name);
// Writes the machine sections in the given order (the application's sections
// and everything else stay where they are).
MachineListResult reorder_machines(const QStringList& order);

}  // namespace tolvane
