#pragma once
// File > Direct File: sending a text file straight from disk, and receiving a
// program straight into a text file, instead of through the editor.
// Main thread.

#include <QString>

namespace tolvane {

// "Send Text" for the machine: asks for the file, then direct_file_send.
void direct_file_send_text(int current_machine);
// The same with a chosen file (the dialog's answer); false when not started.
bool direct_file_send(int current_machine, const QString& file_name);

// "Receive Text" for the current machine.
void CustomItem7Click();

}  // namespace tolvane
