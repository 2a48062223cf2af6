#pragma once
// Loading a program file into a machine's editor.

#include <QString>

namespace tolvane {

// Reads file_name (LF or CR LF) into the machine's editor, shows its name and
// marks the text saved. False, with a status note or an error report, when
// the machine is not a normal text machine or the file cannot be read.
// Main thread.
bool load_file_into_editor(int current_machine, const QString& file_name);

}  // namespace tolvane
