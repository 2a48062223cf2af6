#pragma once
// The file service of auto serve and of the frame's Save: file names from a
// machine's request lines, the requested file or a "not found" program in its
// place, saving the editor (with numbered backup copies), the saved-files log
// log.nc, and the one deferred message of the application.
//
// Names that come from a machine may separate folders with '\' or '/'. A name
// that carries its own folder keeps it; a relative folder is taken from the
// machine's default folder for the request (read folder for a Get, save
// folder for a Save), never from the process's working folder. The result is
// matched against the folders on disk without regard to case (the exact
// spelling first, see core/file_name_case.h), and must then lie inside the
// machine's request roots (core/request_roots.h): a Get outside them is
// answered as a missing file, a save outside them is refused. The operator's
// own Save As is not limited.
//
// Every file is written to a temporary file in its folder and renamed over
// the target, so a failed write leaves an earlier file of that name whole.
// Files are written with CR LF line ends.

#include <QString>
#include <QStringList>

namespace tolvane {

// Request kinds of filename_from_request and machine_default_directory.
enum RequestKind : int { KindSave = 1, KindRead = 2 };

// A folder setting as an absolute folder ending in '/': a relative one is
// taken from the user data folder, never from the working folder.
QString absolute_folder(const QString& folder);

// Kind 2: DefaultReadDirectory; other kinds: DefaultSaveDirectory; when that
// is empty, the folder shown by the file list (then the user data folder).
// A file list showing another machine's own folder (because that machine is
// selected) is not used: the home folder stands in for it. Ends in '/'.
// Main thread (reads the file list).
QString machine_default_directory(int current_machine, int kind);

// The machine's request roots: [Tolvane] RequestRoots when set, otherwise
// its read and save folders (each falling back as machine_default_directory
// does). Main thread.
QStringList request_roots(int current_machine);
// True when the path lies inside the machine's request roots.
bool inside_request_roots(int current_machine, const QString& path);
// The note for a name outside the roots: "Outside Request Folders: " + name.
QString outside_request_note(const QString& name);

// The file name a request line names after `command`, inside the machine's
// default folder for the request and matched on disk without regard to
// case; empty when the line does not hold the command.
QString filename_from_request(int current_machine, int kind, const QString& line,
                              const QString& command);

// Takes the name of a Get request: a name inside the request roots is served
// by the next get_file; one outside is noted and the next get_file of that
// name answers it as a missing file. Main thread.
void accept_read_request(int current_machine, const QString& file_name);

// The name an auto-save marker line gives the reception; empty when the line
// names none (program-number styles: the line must begin with the marker).
QString autosave_filename(int current_machine, const QString& line);

// Loads the requested file into the machine's editor (true), or, when it is
// missing (or was refused by accept_read_request), writes the not-found
// program to notfound.nc in the user data folder and loads that (false).
// Main thread.
bool get_file(int current_machine, const QString& file_name);

// Saves the editor's text under a name that came from a machine or the
// remote app, without asking: save_requested_file's outcome is Saved.
bool auto_save_file(int current_machine, const QString& file_name);

// What saving the editor came to: saved; the folder is missing (nothing
// written, the deferred message left); the write failed (reported; an
// earlier file of that name is whole and the editor keeps its text); or the
// name lies outside the machine's request roots (noted, nothing written).
enum class SaveOutcome { Saved, PathMissing, WriteFailed, OutsideRoots };
// Saves the editor's text under file_name, overwriting an earlier file, and
// writes a numbered copy into backup_directory when one is set. Not limited
// to the request roots (the operator's own saves). Main thread.
SaveOutcome save_editor_to(int current_machine, const QString& file_name);
// The same for a name from a machine or the remote app: matched on disk
// without regard to case (a file in another spelling is replaced), and
// refused outside the request roots. `saved_path`, when given, receives the
// path the name came to. Main thread.
SaveOutcome save_requested_file(int current_machine, const QString& file_name,
                                QString* saved_path = nullptr);

// Writes a reception that could not be saved to the "recovery" folder of the
// user data folder as "<machine> <date time>.nc" (CR LF), so that the machine
// can take its next request without losing it. The path written, or empty
// when even that failed (reported). Main thread.
QString keep_unsaved_reception(int current_machine, const QStringList& lines);

// Save with the save-file dialog; false when the dialog was cancelled or the
// save failed (the text stays unsaved).
// Main thread.
bool save_editor_file(int current_machine);

// Adds an entry for a saved file to log.nc (newest first, at most MAX_LOG
// entries). Main thread.
void log_saved_file(int current_machine, const QString& name);

// Completes a file name handed over by the web remote for the current
// machine: default extension, a relative name inside the default save
// folder, matched on disk without regard to case. Its save (auto_save_file)
// is limited to the request roots.
QString complete_remote_filename(const QString& name);

// The deferred message ("Save Path Does Not Exist"): set by a failed save,
// shown on the current machine at the end of the next Receive or Send action.
void set_pending_note(const QString& text);
QString pending_note();
// Shows the pending note, if any, on the current machine and clears it.
void show_pending_note();

}  // namespace tolvane
