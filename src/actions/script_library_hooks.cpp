/*
 * Fills the script library's transfer hooks and the send engine's multi-file hooks with functions
 * that call the port writes, the send engine, the frame's actions and the file service. Scripts
 * reach these only through the hook tables, so the tables must be filled before any script needs
 * them. Path checks confine a script's file names to the same request roots as the names a machine
 * sends.
 */
#include "actions/script_library_hooks.h"

#include "core/transfer_tally.h"

#include "actions/frame_actions.h"
#include "actions/send_action.h"
#include "comm/control_strings.h"
#include "comm/punch_line.h"
#include "comm/send_engine.h"
#include "core/file_name_case.h"
#include "core/machine_table.h"
#include "core/status.h"
#include "script/library/multi_file_list.h"
#include "script/library/script_transfer_hooks.h"
#include "serve/editor_file.h"
#include "serve/file_service.h"
#include "serve/request_names.h"

namespace tolvane {

namespace {

// A file name from a script, confined like the names a machine sends.
ScriptPath resolve_script_path(int current_machine, const QString& name, ScriptPathUse use)
{
    // Returns a path and an error text; an empty path always comes with a note.
    if (!machine_exists(current_machine))
        return {QString(), QStringLiteral("Machine %1 does not exist").arg(current_machine)};
    // Surrounding spaces are dropped and backslashes become slashes: " sub\a.nc " becomes
    // "sub/a.nc".
    const QString slashed = name.trimmed().replace('\\', '/');
    if (slashed.isEmpty())
        return {QString(), QStringLiteral("No File Name")};
    const int kind = use == ScriptPathUse::Read ? KindRead : KindSave;
    // The name is joined to the machine's default folder for reading or saving, then matched to an
    // existing path ignoring case. A name with no match, or one outside the request roots, is
    // refused with a note built from the name as the script gave it.
    const QString path =
        match_path_ignoring_case(name_in_folder(slashed, machine_default_directory(current_machine, kind)));
    if (path.isEmpty() || !inside_request_roots(current_machine, path))
        return {QString(), outside_request_note(name)};
    return {path, QString()};
}

// Loads entry `index` of the multi-file list into the machine's editor as
// the script's LoadFile does.
void load_multi_file_entry(int current_machine, int index)
{
    const std::optional<QString> path = multi_file_list::entry(index);
    if (!path || !machine_exists(current_machine))
        return;
    load_file_into_editor(current_machine, *path);
    // The file name is recorded and shown whatever the load returned.
    machine_record(current_machine).global_filename = *path;
    set_and_display_filename(current_machine, *path);
}

}  // namespace

void install_script_library_hooks()
{
    ScriptTransferHooks& h = script_transfer_hooks();
    h.resolve_path = resolve_script_path;
    h.complete_send_name = [](const QString& name) { return complete_remote_filename(name); };
    h.inside_request_roots = [](int i, const QString& path) { return inside_request_roots(i, path); };
    h.write_text = [](int i, const QString& text) {
        // True only when every character was written: 9 of 10 gives false.
        return machine_exists(i) && write_string(i, text) == text.size();
    };
    h.write_char = [](int i, QChar c) { return machine_exists(i) && write_byte(i, c); };
    h.punch_line = [](int i, const QString& line) { return punch_line_main(i, line); };
    // abort2 is set and the send worker woken, so a worker that is waiting sees the abort.
    h.abort_transfer = [](int i) {
        if (!machine_exists(i))
            return;
        machine_record(i).abort2 = true;
        wake_send_worker(i);
    };
    h.end_punch = [](int i) { end_punch(i); };
    h.finished_sending = [](int i) { finished_sending(i); };
    h.reset_action = [](int i) { reset_action(i); };
    h.send_action = [](int i) {
        // While this scope lasts, transfer_origin reports Script for the send that starts.
        const transfer_tally::OriginScope origin(TransferOrigin::Script);
        SendButtonClick(i);
    };
    h.stop_action = [](int i) { stop_button(i); };
    h.load_file = [](int i, const QString& path) { return load_file_into_editor(i, path); };

    SendHooks& send = send_hooks();
    send.multi_file_list_exists = [] { return multi_file_list::exists(); };
    // finished_sending uses these three to go on with, or end, a multi-file send.
    send.load_multi_file_entry = load_multi_file_entry;
    send.discard_multi_file_list = [] { multi_file_list::discard(); };
}

}  // namespace tolvane
