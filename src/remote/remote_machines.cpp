/*
 * Reads machine settings and window state for the remote on the main thread, and applies the
 * machine selection a request asks for. request_machine finds the machine by name, changes the
 * selected index at once and queues the window's select_machine, then builds the context with
 * machine_context, which falls back to the selected machine for an index out of range.
 * browse_root_folders merges every existing machine's request roots, adding the [Dirs] shortcut
 * folders only when the service's RequestRoots setting is empty, with duplicates dropped in
 * first-seen order.
 */
#include "remote/remote_machines.h"

#include "comm/machine_engine.h"
#include "core/app_state.h"
#include "core/machine_table.h"
#include "core/main_thread.h"
#include "core/profile_file.h"
#include "serve/file_service.h"

#include <QDir>

namespace tolvane::remote {
namespace {

// The folders of the directory shortcuts ("description,path" values of [Dirs]).
QStringList shortcut_folders()
{
    const ProfileFile ini(dnc_ini_path());
    QStringList folders;
    for (const QString& key : ini.key_names(QStringLiteral("Dirs"))) {
        const QString value = ini.read_string(QStringLiteral("Dirs"), key);
        // The path is what follows the first comma, e.g. "Parts,/srv/parts" gives "/srv/parts"; a
        // value without a comma names no folder and is skipped.
        const int comma = int(value.indexOf(','));
        if (comma < 0)
            continue;
        const QString folder = absolute_folder(value.mid(comma + 1).trimmed());
        // A folder absolute_folder answers as empty is left out.
        if (!folder.isEmpty())
            folders << folder;
    }
    return folders;
}

}  // namespace

bool machine_sending(int current_machine)
{
    if (!machine_exists(current_machine))
        return false;
    const MachineSettingsRecord& r = machine_record(current_machine);
    return r.punching || r.is_doing_binary;
}

QString status_label(int current_machine)
{
    const MachineView* v = machine_view(current_machine);
    return v ? v->status_text() : QString();
}

MachineContext machine_context(int index)
{
    MachineContext c;
    const AppState& a = app();
    c.names = a.machine_names;
    c.multi = a.multi_machine;
    // A negative selection counts as the first machine, here and for an index out of range.
    c.selected_name = a.machine_names.value(a.selected_machine < 0 ? 0 : a.selected_machine);
    if (index < 0 || index >= a.machine_names.size())
        index = a.selected_machine < 0 ? 0 : a.selected_machine;
    c.index = index;
    // In single-machine mode every dropdown index maps to table entry 0.
    c.machine = a.multi_machine ? index : 0;
    // Without that entry, ok stays false and only the names, selection and index are filled.
    if (!machine_exists(c.machine))
        return c;
    c.ok = true;
    const MachineSettingsRecord& r = machine_record(c.machine);
    c.default_ext = r.DefaultExtension;
    c.filter_files = r.FilterFiles;
    c.read_folder = absolute_folder(r.DefaultReadDirectory);
    c.auto_serve = r.auto_dnc_flag;
    c.binary = r.file_type == FileBinary;
    c.sending = machine_sending(c.machine);
    c.status = status_label(c.machine);
    c.file_name = r.nc_filename;
    return c;
}

MachineContext request_machine(const QString& name)
{
    AppState& a = app();
    const int selected = a.selected_machine < 0 ? 0 : a.selected_machine;
    // An unmatched name keeps this start value: the current machine in multi-machine mode, the
    // selection otherwise.
    int index = a.multi_machine ? get_current_machine() : selected;
    const QString wanted = name.isEmpty() ? a.machine_names.value(selected) : name;
    for (int i = 0; i < a.machine_names.size(); ++i)
        if (a.machine_names[i].compare(wanted, Qt::CaseInsensitive) == 0) {
            index = i;
            break;
        }
    if (index != selected && index >= 0 && index < a.machine_names.size()) {
        // Set at once so machine_context and later requests see the new selection; the queued
        // select_machine runs only if no later request has changed it again.
        a.selected_machine = index;
        // The window shows the chosen machine once this request is answered.
        run_on_main([index] {
            if (app().selected_machine == index)
                select_machine(index);
        });
    }
    return machine_context(index);
}

QStringList browse_root_folders()
{
    QStringList roots;
    for (int i = 0; i <= last_machine_index(); ++i)
        if (machine_exists(i))
            for (const QString& r : request_roots(i))
                if (!roots.contains(r))
                    roots << r;
    // Shortcut folders are added only when the service's RequestRoots setting is empty.
    if (app().service.request_roots.isEmpty())
        for (const QString& f : shortcut_folders())
            if (!roots.contains(f))
                roots << f;
    return roots;
}

QString complete_file_name(const QString& name)
{
    return complete_remote_filename(name);
}

}  // namespace tolvane::remote
