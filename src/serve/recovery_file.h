#pragma once
// Recovery files: a program that must not be lost but cannot go where it
// belongs (a reception that cannot be saved, text cut off by a stop signal)
// is written to "recovery/<machine> <date time>.nc" in the user data folder,
// with CR LF line ends like every program the system writes. The folder is
// made when it is missing; an earlier recovery file is never overwritten.

#include <QString>
#include <QStringList>

namespace tolvane {

struct RecoveryResult {
    QString path;   // the file written; empty when nothing was written
    QString error;  // why the write failed
};

// Writes the lines to a new recovery file named after the machine (its name
// in the machine list, else its record's machine name). Main thread.
RecoveryResult write_recovery_file(int current_machine, const QStringList& lines);

}  // namespace tolvane
