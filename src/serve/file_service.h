#pragma once
// The file service of auto serve and of the frame's Save: file names from a
// machine's request lines, the requested file or a "not found" program in its
// place, saving the editor (with numbered backup copies), the saved-files log
// log.nc, and the one deferred message of the application.
//
// Names that come from a machine may separate folders with '\' or '/'. A name
// that carries its own folder keeps it; a relative folder is taken from the
// machine's default folder for the request (read folder for a Get, save
// folder for a Save), never from the process's working folder.
//
// Every file is written to a temporary file in its folder and renamed over
// the target, so a failed write leaves an earlier file of that name whole.
// Files are written with CR LF line ends.

#include <QString>
#include <QStringList>

namespace tolvane {

// Request kinds of filename_from_request and machine_default_directory.
enum RequestKind : int { KindSave = 1, KindRead = 2 };

// Kind 2: DefaultReadDirectory; other kinds: DefaultSaveDirectory; when that
// is empty, the folder shown by the file list (then the user data folder).
// Ends in '/'. Main thread (reads the file list).
QString machine_default_directory(int current_machine, int kind);

// The file name a request line names after `command`; empty when the line
// does not hold the command.
QString filename_from_request(int current_machine, int kind, const QString& line,
                              const QString& command);

// The name an auto-save marker line gives the reception; empty when the line
// names none (program-number styles: the line must begin with the marker).
QString autosave_filename(int current_machine, const QString& line);

// Loads the requested file into the machine's editor (true), or, when it is
// missing, writes the not-found program to notfound.nc in the user data
// folder and loads that (false). Main thread.
bool get_file(int current_machine, const QString& file_name);

// Saves the editor's text under file_name without asking, overwriting an
// earlier file, and writes a numbered copy into backup_directory when one is
// set. False when nothing was saved (missing folder: deferred message; a
// failed write: reported). Main thread.
bool auto_save_file(int current_machine, const QString& file_name);

// What saving the editor came to: saved; the folder is missing (nothing
// written, the deferred message left); or the write failed (reported; an
// earlier file of that name is whole and the editor keeps its text).
enum class SaveOutcome { Saved, PathMissing, WriteFailed };
SaveOutcome save_editor_to(int current_machine, const QString& file_name);

// Save with the save-file dialog; false when the dialog was cancelled or the
// save failed (the text stays unsaved).
// Main thread.
bool save_editor_file(int current_machine);

// Adds an entry for a saved file to log.nc (newest first, at most MAX_LOG
// entries). Main thread.
void log_saved_file(int current_machine, const QString& name);

// Completes a file name handed over by the web remote for the current
// machine: default extension and default save folder.
QString complete_remote_filename(const QString& name);

// The deferred message ("Save Path Does Not Exist"): set by a failed save,
// shown on the current machine at the end of the next Receive or Send action.
void set_pending_note(const QString& text);
QString pending_note();
// Shows the pending note, if any, on the current machine and clears it.
void show_pending_note();

}  // namespace tolvane
