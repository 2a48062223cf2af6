#pragma once
// The actions of a machine's frame that the engines share: button states,
// stop, clear, reset, save and load. Each takes the machine index first and
// runs on the main thread (the engines' threads hand over first).

#include <QString>

namespace tolvane {

// Stops whatever the machine is doing and makes it ready again.
void stop_button(int current_machine);
// Stops and empties the editor after asking about unsaved text.
void clear_button(int current_machine);
// 0 nothing to ask; else the answer to "Text Not Saved...", or 2 when Yes was
// answered and the save failed.
int check_if_file_saved(int current_machine);
void reset_machine(int current_machine);

// Where a Clear action came from: the Clear button (which also empties the
// editor) or the Reset button.
enum class ClearOrigin { ClearButton, ResetButton };
void clear_action(int current_machine, ClearOrigin origin);
void reset_action(int current_machine);
void save_action(int current_machine);
// The save of save_action without its empty-editor check (Save As).
void save_editor_text(int current_machine);

bool ask_turn_off_auto_serve(int current_machine);

}  // namespace tolvane
