#pragma once
// What the operator's actions on a frame do: each takes the machine index of
// the frame (Print takes the current machine) and runs the engines' action.
// Main thread.

#include <QString>
#include <QStringList>

namespace tolvane {

void frame_send_clicked(int current_machine);
void frame_receive_clicked(int current_machine);
void frame_save_clicked(int current_machine);
void frame_print_clicked(int current_machine);
void frame_clear_clicked(int current_machine);
void frame_reset_clicked(int current_machine);

// A key that changes the text: the text counts as modified.
void frame_editor_typed(int current_machine);
// A click on a writable editor; with Select Start the line (zero-based)
// becomes the active line and the start line of the next send.
void frame_editor_clicked(int current_machine, int line);
// Files dropped on the editor, from the file list or from the desktop.
void frame_files_dropped(int current_machine, const QStringList& files, bool from_file_list);
// The file list's Load (and the drag from it): asks about auto serve and
// unsaved text, then loads the file.
void load_file_from_file_list(int current_machine, const QString& file);
// File > Load...: the open dialog in the machine's read folder.
void load_file_with_dialog(int current_machine);
// File > Save As...
void save_file_as(int current_machine);
// File > Renumber: renumbers the machine's editor under the busy cursor.
void renumber_clicked(int current_machine);

}  // namespace tolvane
