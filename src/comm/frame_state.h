#pragma once
// The state a machine's frame shows for its transfers: transfer buttons
// enabled or not, the editor editable or read-only, the editor and the file
// name display emptied. The engines set it as transfers start and end.
// Main thread.

namespace tolvane {

// The button states of a transfer.
void enable_buttons(int current_machine);
void disable_buttons(int current_machine);
void set_editor_editable(int current_machine, bool editable);
void clear_editor(int current_machine);
void clear_filename_display(int current_machine);

}  // namespace tolvane
