/*
 * Turns names from a machine's request lines into paths under its default folders, serves Get
 * requests into the editor (or a not-found program in their place), saves the editor and keeps the
 * log.nc list of saved files. Every save here ends in save_editor_to, and every file this code
 * writes goes through write_nc_lines. Folder settings pass through absolute_folder, so an empty
 * one stays empty and any other becomes absolute and ends in '/'. A refused Get takes two calls in
 * order: accept_read_request records the name in g_refused_reads and the next get_file of the same
 * name consumes it.
 */
#include "core/text_table.h"
#include "serve/file_service.h"

#include "core/app_state.h"
#include "core/app_view.h"
#include "core/file_name_case.h"
#include "core/machine_table.h"
#include "core/messages.h"
#include "core/request_roots.h"
#include "core/status.h"
#include "serve/backup_copies.h"
#include "serve/editor_file.h"
#include "serve/nc_text_file.h"
#include "serve/recovery_file.h"
#include "serve/request_names.h"
#include "serve/request_scan.h"
#include "serve/saved_files_log.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <map>
#include <mutex>

namespace tolvane {
namespace {

// The one deferred note; every read and write of it holds g_pending_mutex.
std::mutex g_pending_mutex;
QString g_pending_note;

// Per machine: the name of the Get that accept_read_request refused, until
// get_file answers it. Main thread.
std::map<int, QString> g_refused_reads;


// Copies the record's request-parsing settings into the form name_in_request takes.
NameRules name_rules(const MachineSettingsRecord& r)
{
    NameRules rules;
    rules.end_comment_char = r.EndCommentChar;
    rules.default_extension = r.DefaultExtension;
    rules.auto_save_command = r.AutoSaveCommand;
    rules.auto_save_prefix = r.AutoSavePrefix;
    return rules;
}

// True when `folder` is the read or save folder of a machine other than
// `current_machine`.
bool another_machines_folder(int current_machine, const QString& folder)
{
    // Both sides go through absolute_folder, so a relative setting and its absolute spelling
    // compare equal; an empty setting of another machine becomes empty and never matches.
    const QString wanted = absolute_folder(folder);
    for (int i = 0; i <= last_machine_index(); ++i) {
        if (i == current_machine || !machine_exists(i))
            continue;
        const MachineSettingsRecord& other = machine_record(i);
        if (absolute_folder(other.DefaultReadDirectory) == wanted
            || absolute_folder(other.DefaultSaveDirectory) == wanted)
            return true;
    }
    return false;
}

// The folder of a machine without a folder of its own for a request: the
// file list's, unless the file list shows another machine's folder.
QString fallback_folder(int current_machine)
{
    // Order: the file list's folder, the home folder when that list shows another machine's
    // folder, then the user data folder when there is no view or the list has no folder.
    QString folder = app().view ? app().view->file_list_folder() : QString();
    if (!folder.isEmpty() && another_machines_folder(current_machine, folder))
        folder = QDir::homePath();
    if (folder.isEmpty())
        folder = app().user_data_path;
    return absolute_folder(folder);
}

// A name from a machine or the remote app as a path: a relative name inside
// the machine's default folder for the request, then matched on disk without
// regard to case.
QString requested_path(int current_machine, int kind, const QString& name)
{
    // Example: "progs\0012.nc" becomes "progs/0012.nc" before name_in_folder places it, so a
    // backslash separates folders whatever the platform.
    const QString slashed = QString(name).replace('\\', '/');
    return match_path_ignoring_case(
        name_in_folder(slashed, machine_default_directory(current_machine, kind)));
}

}  // namespace

// A folder setting as an absolute folder ending in '/': a relative one is
// taken from the user data folder, never from the working folder.
QString absolute_folder(const QString& folder)
{
    // Empty stays empty, which callers read as not set; with user data folder "/home/u/tolvane/",
    // "backup" becomes "/home/u/tolvane/backup/", and cleanPath folds "..", so "../x" becomes
    // "/home/u/x/".
    if (folder.isEmpty())
        return {};
    QString f = QDir::fromNativeSeparators(folder);
    if (!QDir::isAbsolutePath(f))
        f = app().user_data_path + f;
    f = QDir::cleanPath(f);
    return f.endsWith('/') ? f : f + '/';
}

QString machine_default_directory(int current_machine, int kind)
{
    const MachineSettingsRecord& r = machine_record(current_machine);
    // Any kind other than KindRead picks the save folder.
    const QString folder = kind == KindRead ? r.DefaultReadDirectory : r.DefaultSaveDirectory;
    return folder.isEmpty() ? fallback_folder(current_machine) : absolute_folder(folder);
}

QStringList request_roots(int current_machine)
{
    MachineFolders folders;
    folders.read_folder = machine_default_directory(current_machine, KindRead);
    folders.save_folder = machine_default_directory(current_machine, KindSave);
    folders.file_list_folder = fallback_folder(current_machine);
    // The user data folder is handed over as relative_base, the same base absolute_folder uses.
    folders.relative_base = app().user_data_path;
    return machine_request_roots(app().service.request_roots, folders);
}

bool inside_request_roots(int current_machine, const QString& path)
{
    return is_inside_request_roots(path, request_roots(current_machine));
}

QString outside_request_note(const QString& name)
{
    return QStringLiteral("Outside Request Folders: ") + name;
}

QString filename_from_request(int current_machine, int kind, const QString& line,
                              const QString& command)
{
    const QString name = name_in_request(line, command, name_rules(machine_record(current_machine)));
    // A line without the command gives empty, so no path is made from the default folder alone.
    if (name.isEmpty())
        return {};
    return requested_path(current_machine, kind, name);
}

void accept_read_request(int current_machine, const QString& file_name)
{
    if (inside_request_roots(current_machine, file_name)) {
        // An accepted name clears any refusal left for this machine.
        g_refused_reads.erase(current_machine);
        return;
    }
    // Only the latest refusal per machine is kept; a second refused Get replaces the first.
    g_refused_reads[current_machine] = file_name;
    note(current_machine, outside_request_note(file_name));
}

QString autosave_filename(int current_machine, const QString& line)
{
    const MachineSettingsRecord& r = machine_record(current_machine);
    // An empty line names no file: the reception goes to temp.nc in the save folder.
    if (line.isEmpty())
        return machine_default_directory(current_machine, KindSave) + QStringLiteral("temp.nc");
    QString text = line;
    if (is_program_number_style(r.AutoSaveCommand)) {
        // For program-number styles the text to parse comes from program_number_line, empty when
        // the line does not begin with the marker.
        text = program_number_line(line, r.AutoSaveCommand);
        if (text.isEmpty())
            return {};
    }
    return filename_from_request(current_machine, KindSave, text, r.AutoSaveCommand);
}

bool get_file(int current_machine, const QString& file_name)
{
    MachineSettingsRecord& r = machine_record(current_machine);
    const QFileInfo info(file_name);
    // A refused name is answered as a missing file, whether it exists or not.
    const auto refused = g_refused_reads.find(current_machine);
    // The match is on the exact string; a refusal for another name stays until that name's own
    // get_file.
    const bool outside = refused != g_refused_reads.end() && refused->second == file_name;
    if (outside)
        g_refused_reads.erase(refused);
    if (info.isFile() && !outside) {
        if (load_file_into_editor(current_machine, file_name))
            return true;
        // A file that is there but cannot be read is answered like a missing
        // one, so the machine still gets an answer and the cycle completes.
    }
    // A refused name always reads "(FILE NOT FOUND)"; otherwise a missing folder gives "(PATH NOT
    // FOUND)", and an unreadable file in an existing folder "(FILE NOT FOUND)".
    const bool folder_exists = outside || QFileInfo(info.absolutePath()).isDir();
    // Example for 0012.nc in a missing folder: "%", the machine's LogProgNumber, "(0012.nc)",
    // "(PATH NOT FOUND)", "M30", "%".
    const QStringList lines = {QStringLiteral("%"),
                               r.LogProgNumber,
                               '(' + info.fileName() + ')',
                               folder_exists ? QStringLiteral("(FILE NOT FOUND)")
                                             : QStringLiteral("(PATH NOT FOUND)"),
                               QStringLiteral("M30"),
                               QStringLiteral("%")};
    const QString not_found = app().user_data_path + QStringLiteral("notfound.nc");
    const TextFileResult written = write_nc_lines(not_found, lines);
    // False even when the not-found program loads: true means only that the requested file itself
    // was served.
    if (written.ok && load_file_into_editor(current_machine, not_found))
        return false;
    // notfound.nc cannot be written: show its name and serve the program
    // from memory, so the machine still gets it.
    r.global_filename = not_found;
    set_and_display_filename(current_machine, not_found);
    if (MachineView* v = machine_view(current_machine)) {
        v->set_lines(lines);
        v->set_modified(false);
    }
    r.memo_modified = false;
    highlight_line(current_machine, 1);
    return false;
}

bool auto_save_file(int current_machine, const QString& file_name)
{
    return save_requested_file(current_machine, file_name) == SaveOutcome::Saved;
}

SaveOutcome save_requested_file(int current_machine, const QString& file_name,
                                QString* saved_path)
{
    const QString name = requested_path(current_machine, KindSave, file_name);
    // The path is filled in before the roots check, so a caller also gets the path that was
    // refused.
    if (saved_path)
        *saved_path = name;
    if (!inside_request_roots(current_machine, name)) {
        note(current_machine, outside_request_note(name));
        return SaveOutcome::OutsideRoots;
    }
    return save_editor_to(current_machine, name);
}

QString keep_unsaved_reception(int current_machine, const QStringList& lines)
{
    const RecoveryResult kept = write_recovery_file(current_machine, lines);
    // The error is reported here; callers see only the empty path.
    if (kept.path.isEmpty())
        report_error(kept.error);
    return kept.path;
}

SaveOutcome save_editor_to(int current_machine, const QString& file_name)
{
    MachineSettingsRecord& r = machine_record(current_machine);
    QString name = QDir::fromNativeSeparators(file_name);
    // A relative name with a folder of its own is placed under the save folder as it stands,
    // otherwise only its file part is used; without a save folder setting the user data folder is
    // the base.
    if (!QDir::isAbsolutePath(name)) {
        const QString save_folder = absolute_folder(r.DefaultSaveDirectory);
        name = name_in_folder(name_has_folder(name) ? name : file_part(name),
                              save_folder.isEmpty() ? app().user_data_path : save_folder);
    }
    const QFileInfo info(name);
    // A missing folder is left as the deferred note rather than shown at once, and nothing is
    // written.
    if (!QFileInfo(info.absolutePath()).isDir()) {
        set_pending_note(text_of("T_SAVE") + QLatin1Char(' ') + text_of("T_PATH_NOT_EXIST"));
        return SaveOutcome::PathMissing;
    }
    // Without a view the line list is empty and an empty file is written.
    const QStringList lines = machine_view(current_machine)
                                  ? machine_view(current_machine)->lines()
                                  : QStringList();
    const TextFileResult saved = write_nc_lines(name, lines);
    if (!saved.ok) {
        report_error(saved.error);
        return SaveOutcome::WriteFailed;
    }
    // The saved state, the shown name and the note follow only a successful write, so a failed
    // save leaves the text marked modified.
    if (MachineView* v = machine_view(current_machine))
        v->set_modified(false);
    r.memo_modified = false;
    set_and_display_filename(current_machine, name);
    note(current_machine, text_of("T_FILE_SAVED"));

    const QString backup_folder = absolute_folder(r.backup_directory);
    if (!backup_folder.isEmpty()) {
        // The copy takes the next number found in the backup folder now and is written from the
        // same line list as the saved file.
        const QString copy =
            backup_folder + next_backup_name(info.fileName(), backup_listing(backup_folder, info.fileName()));
        const TextFileResult backed_up = write_nc_lines(copy, lines);
        // The program itself is saved: a failed copy is reported, the save stands.
        if (!backed_up.ok)
            report_error(backed_up.error);
    }
    return SaveOutcome::Saved;
}

bool save_editor_file(int current_machine)
{
    const MachineSettingsRecord& r = machine_record(current_machine);
    // The dialog opens in the current file's folder, else the save folder, else the file list's
    // folder.
    QString folder = folder_part(QDir::fromNativeSeparators(r.nc_filename));
    if (folder.isEmpty())
        folder = absolute_folder(r.DefaultSaveDirectory);
    if (folder.isEmpty() && app().view)
        folder = app().view->file_list_folder();
    QString chosen = save_file_dialog(QStringLiteral("CNC"), r.DefaultExtension, folder, true,
                                      file_part(QDir::fromNativeSeparators(r.nc_filename)));
    if (chosen.isEmpty())
        return false;
    // The default extension is added only when the chosen name has none and the setting is neither
    // empty nor ".*".
    if (!name_has_extension(chosen) && !r.DefaultExtension.isEmpty()
        && r.DefaultExtension != QStringLiteral(".*"))
        chosen += r.DefaultExtension;
    // A save that failed keeps the text unsaved, like a cancelled dialog. The
    // operator's own save goes wherever the operator chose.
    return save_editor_to(current_machine, chosen) == SaveOutcome::Saved;
}

void log_saved_file(int current_machine, const QString& name)
{
    const MachineSettingsRecord& r = machine_record(current_machine);
    const QString path = app().user_data_path + QStringLiteral("log.nc");
    QStringList log;
    // A missing log starts empty; only an existing log that fails to read stops the entry.
    if (QFileInfo(path).isFile()) {
        const TextFileResult read = read_nc_lines(path, &log);
        if (!read.ok) {
            // An unreadable log is not overwritten: its entries would be lost.
            report_error(read.error);
            return;
        }
    }
    const QFileInfo saved(name);
    const QString entry = saved_file_entry(name, QDateTime::currentDateTime(),
                                           saved.isFile() ? saved.size() : -1);
    // add_saved_file_entry applies MAX_LOG and LogCommand; the whole log is then rewritten by one
    // write_nc_lines.
    log = add_saved_file_entry(log, entry, r.MAX_LOG, r.LogCommand);
    const TextFileResult written = write_nc_lines(path, log);
    if (!written.ok)
        report_error(written.error);
}

QString complete_remote_filename(const QString& name)
{
    const int machine = get_current_machine();
    const MachineSettingsRecord& r = machine_record(machine);
    QString result = QString(name).replace('\\', '/');
    // Any '*' in DefaultExtension, such as ".*", means no extension is added.
    if (!r.DefaultExtension.contains('*') && !name_has_extension(result))
        result += r.DefaultExtension;
    // Resolved as a Save request: under the save folder and matched on disk; the roots check comes
    // only when it is saved.
    return requested_path(machine, KindSave, result);
}

void set_pending_note(const QString& text)
{
    std::lock_guard lock(g_pending_mutex);
    g_pending_note = text;
}

QString pending_note()
{
    std::lock_guard lock(g_pending_mutex);
    return g_pending_note;
}

void show_pending_note()
{
    QString text;
    {
        std::lock_guard lock(g_pending_mutex);
        // The swap takes and clears the note in one step under the lock; note is called after the
        // lock is released.
        text.swap(g_pending_note);
    }
    if (!text.isEmpty())
        note(get_current_machine(), text);
}

}  // namespace tolvane
