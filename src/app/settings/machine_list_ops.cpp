/*
 * Adds, renames, deletes and reorders the machine sections of dnc.ini through ProfileFile, then
 * brings the running state in line with the file. check_machine_name and the transfer checks
 * (entry_of, busy_machine) run before anything is written. After a write, names_changed reloads
 * app().machine_names and keeps the current machine, while rebuild_table, in multi-machine mode,
 * recreates every machine object in the file's order and gives each machine its editor text back.
 * Each operation returns a MachineListResult, built by refused() or file_failed() on failure and
 * ok with empty texts on success.
 */
#include "app/settings/machine_list_ops.h"

#include "app/dnc_frame.h"
#include "app/frame_view.h"
#include "app/machine_list.h"
#include "app/settings/machine_settings_save.h"
#include "core/app_state.h"
#include "core/app_view.h"
#include "core/configuration.h"
#include "core/engine_hooks.h"
#include "core/machine_table.h"
#include "core/profile_file.h"
#include "core/text_table.h"
#include "port/port_layer.h"

#include <QHash>

namespace tolvane {
namespace {

// The application's own section name. It is reserved as a machine name and holds the LastMachine
// key.
const QString kApp = QStringLiteral("Tolvane");

MachineListResult refused(const QString& title, const QString& message)
{
    return {false, title, message};
}

// The message text is whatever error the ProfileFile recorded for its failed write.
MachineListResult file_failed(const ProfileFile& ini)
{
    return refused(QStringLiteral("Tolvane"), ini.error());
}

// A case-insensitive linear search of the loaded names. For example "mill" finds "Mill". Returns
// -1 when the name is absent.
int index_of(const QString& name)
{
    const QStringList& names = app().machine_names;
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The table entry that runs machine `name`, -1 when none does (single-machine
// mode runs only the selected machine).
int entry_of(const QString& name)
{
    // A name that is not in the list has no entry.
    const int index = index_of(name);
    if (index < 0)
        return -1;
    // In multi-machine mode the entry index equals the name index, but only when that machine
    // object exists.
    if (app().multi_machine)
        return machine_exists(index) ? index : -1;
    // In single-machine mode the one entry is 0. Example: if selected_machine is 2, the name at
    // index 2 gives 0 and any other name gives -1.
    return index == app().selected_machine ? 0 : -1;
}

// Returns the name of the first entry that is transferring, or an empty string when none is.
QString busy_machine()
{
    for (int i = 0; i < machine_entries(); ++i)
        if (machine_transferring(i))
            return machine_record(i).global_machinename;
    return {};
}

MachineListResult transferring(const QString& name)
{
    return refused(text_of("T_MACHINE_BUSY"), text_of("T_MACHINE_IS_TRANSFERRING").arg(name));
}

// Without a view only the state changes, and nothing is redrawn.
void refresh_view()
{
    if (app().view)
        app().view->current_machine_changed(get_current_machine());
}

// Reads the names again; the current machine stays current. In single-machine
// mode the running entry is left alone unless its machine is gone.
void names_changed(const QString& current)
{
    AppState& a = app();
    const ProfileFile ini(dnc_ini_path());
    // The names are reread from the file, so they show the file's order and spelling and not the
    // order the caller last had.
    a.machine_names = machine_section_names(ini);
    // The list is never left empty: with no machine sections, "Default" stands in as the only
    // name.
    if (a.machine_names.isEmpty())
        a.machine_names << QStringLiteral("Default");
    a.machine_count = int(a.machine_names.size());
    const int index = index_of(current);
    // The current machine is found again by name, so only its index is updated and the machine is
    // not selected again. When it is gone, the first machine is selected.
    if (index >= 0) {
        a.selected_machine = index;
        refresh_view();
    } else {
        select_machine(0);
    }
}

// Multi-machine mode: the table built again in the file's order; each
// machine's editor text comes back with it.
void rebuild_table(const QString& current)
{
    // Kept is keyed by the lowercased machine name, so the editor text follows a machine whose
    // position changed, and names that differ only in case match.
    struct Kept {
        QStringList lines;
        bool modified = false;
    };
    QHash<QString, Kept> kept;
    for (int i = 0; i < machine_entries(); ++i)
        if (MachineView* v = machine_view(i))
            kept.insert(machine_record(i).global_machinename.toLower(), {v->lines(), v->modified()});
    // The order matters: the objects are freed before the list is reloaded, and every machine is
    // created before run states and settings are loaded into it.
    free_machine_objects();
    load_machine_list();
    create_all_machines();
    reset_all_run_states();
    load_all_machine_settings();
    // Only machines whose name existed before get their lines and modified flag back. A renamed or
    // new machine starts with whatever the fresh view holds.
    for (int i = 0; i < machine_entries(); ++i)
        if (MachineView* v = machine_view(i))
            if (const auto it = kept.constFind(machine_record(i).global_machinename.toLower());
                it != kept.constEnd()) {
                v->set_lines(it->lines);
                v->set_modified(it->modified);
            }
    // The ports are reopened only when the engine provides that hook.
    if (engine_hooks().open_all_ports)
        engine_hooks().open_all_ports();
    const int index = index_of(current);
    // When the previous current machine is gone, the first machine is selected.
    select_machine(index < 0 ? 0 : index);
}

// A negative selection reads as index 0, and an index past the end yields an empty name through
// value().
QString current_name()
{
    const AppState& a = app();
    return a.machine_names.value(a.selected_machine < 0 ? 0 : a.selected_machine);
}

// After machine sections were removed or moved: multi-machine mode builds
// the table again, a single machine only takes the new names.
MachineListResult sections_followed()
{
    // The name is taken before the rebuild or reload, because both replace the list it comes from.
    const QString current = current_name();
    if (app().multi_machine)
        rebuild_table(current);
    else
        names_changed(current);
    return {true, {}, {}};
}

}  // namespace

// Example: "  Dirs " trims to "Dirs" and is refused as reserved. "A=B" is refused as a bad name.
// "Mill" is refused when a section "MILL" exists, unless except is "MILL", which lets a rename
// change only the letter case.
MachineListResult check_machine_name(const QString& name, const QString& except)
{
    const QString n = name.trimmed();
    if (n.isEmpty())
        return refused(text_of("T_MACHINES"), text_of("T_MACHINE_NEEDS_A_NAME"));
    if (n.compare(kApp, Qt::CaseInsensitive) == 0 || n.compare(QStringLiteral("Dirs"), Qt::CaseInsensitive) == 0)
        return refused(text_of("T_MACHINES"), text_of("T_NAME_IS_RESERVED").arg(n));
    if (n.contains('[') || n.contains(']') || n.contains('\n') || n.contains('\r') || n.contains(';') ||
        n.contains('='))
        return refused(text_of("T_MACHINES"), text_of("T_BAD_MACHINE_NAME"));
    const ProfileFile ini(dnc_ini_path());
    for (const QString& s : machine_section_names(ini))
        if (s.compare(n, Qt::CaseInsensitive) == 0 && s.compare(except, Qt::CaseInsensitive) != 0)
            return refused(text_of("T_ALREADY_EXISTS"), n);
    return {true, {}, {}};
}

MachineListResult add_machine(const QString& name_text, const QString& copy_from)
{
    const QString name = name_text.trimmed();
    if (MachineListResult check = check_machine_name(name); !check.ok)
        return check;
    const QString current = current_name();
    ProfileFile ini(dnc_ini_path());
    // All writes are collected and committed together. On any failure the batch is discarded, and
    // the file is left as it was.
    ini.begin_batch();
    // Without machine sections "Default" stood in for one; it is replaced.
    const bool had_machines = !machine_section_names(ini).isEmpty();
    bool ok = true;
    if (copy_from.isEmpty()) {
        // A new machine with default settings: it reads from the data folder.
        ok = ini.write_string(name, QStringLiteral("DefaultDir"), app().user_data_path);
    } else {
        // A copy repeats every key of the source section. A source without keys gets the same
        // DefaultDir as a new machine.
        const QStringList keys = ini.key_names(copy_from);
        if (keys.isEmpty())
            ok = ini.write_string(name, QStringLiteral("DefaultDir"), app().user_data_path);
        for (const QString& key : keys)
            ok = ok && ini.write_string(name, key, ini.read_string(copy_from, key));
    }
    if (!ok || !ini.commit_batch()) {
        ini.discard_batch();
        return file_failed(ini);
    }
    AppState& a = app();
    // With existing machines in multi-machine mode, the new machine is added as entry n at the
    // end, without rebuilding, so transfers on other machines go on. names_changed then rereads
    // the names from the file.
    if (a.multi_machine && had_machines) {
        const int n = a.machine_count;
        a.machine_names << name;
        a.machine_count = n + 1;
        create_machine(n);
        reset_run_state(n);
        load_machine_settings(n);
        open_port(n);
        names_changed(current);
    } else if (a.multi_machine) {
        if (const QString busy = busy_machine(); !busy.isEmpty())
            return transferring(busy);
        rebuild_table(name);
    } else if (had_machines) {
        names_changed(current);
    } else {
        load_machine_list();
        select_machine_by_name(name);
    }
    return {true, {}, {}};
}

MachineListResult rename_machine(const QString& old_name, const QString& new_text)
{
    const QString new_name = new_text.trimmed();
    if (index_of(old_name) < 0)
        return refused(text_of("T_MACHINES"), text_of("T_NO_SUCH_MACHINE").arg(old_name));
    // Passing old_name as except lets a rename that only changes letter case pass the duplicate
    // check.
    if (MachineListResult check = check_machine_name(new_name, old_name); !check.ok)
        return check;
    const int entry = entry_of(old_name);
    if (entry >= 0 && machine_transferring(entry))
        return transferring(old_name);
    ProfileFile ini(dnc_ini_path());
    ini.begin_batch();
    // The section rename and the LastMachine update go into one batch, so either both are stored
    // or neither is.
    bool ok = ini.rename_section(old_name, new_name);
    // The machine shown at the next start keeps being this one.
    if (ok && ini.read_string(kApp, QStringLiteral("LastMachine")).compare(old_name, Qt::CaseInsensitive) == 0)
        ok = ini.write_string(kApp, QStringLiteral("LastMachine"), new_name);
    if (!ok || !ini.commit_batch()) {
        ini.discard_batch();
        return file_failed(ini);
    }
    const QString current = current_name();
    // Example: renaming the current "Lathe" to "Lathe2" keeps it current under its new name.
    // Renaming any other machine keeps the current one as it is.
    const bool renamed_current = current.compare(old_name, Qt::CaseInsensitive) == 0;
    // index_of still finds old_name here, because the names are replaced only on this line.
    app().machine_names[index_of(old_name)] = new_name;
    if (entry >= 0) {
        machine_record(entry).global_machinename = new_name;
        // The caption is changed only when the view is a FrameView that has a list entry.
        if (auto* v = dynamic_cast<FrameView*>(machine_view(entry)); v && v->list_entry())
            v->list_entry()->set_caption(new_name);
    }
    names_changed(renamed_current ? new_name : current);
    return {true, {}, {}};
}

MachineListResult delete_machine(const QString& name)
{
    if (index_of(name) < 0)
        return refused(text_of("T_MACHINES"), text_of("T_NO_SUCH_MACHINE").arg(name));
    const int entry = entry_of(name);
    // The machine being deleted may never be in a transfer.
    if (entry >= 0 && machine_transferring(entry))
        return transferring(name);
    // Multi-machine mode builds the table again, which would cut any transfer.
    if (app().multi_machine)
        if (const QString busy = busy_machine(); !busy.isEmpty())
            return transferring(busy);
    ProfileFile ini(dnc_ini_path());
    // Erasing is a single write without a batch. When it fails, the running state is left
    // unchanged.
    if (!ini.erase_section(name))
        return file_failed(ini);
    return sections_followed();
}

MachineListResult reorder_machines(const QStringList& order)
{
    ProfileFile ini(dnc_ini_path());
    // The comparison is exact and in order. An unchanged order returns ok without a write or a
    // rebuild, even while a machine is transferring.
    if (order == machine_section_names(ini))
        return {true, {}, {}};
    if (app().multi_machine)
        if (const QString busy = busy_machine(); !busy.isEmpty())
            return transferring(busy);
    if (!ini.reorder_sections(order))
        return file_failed(ini);
    return sections_followed();
}

}  // namespace tolvane
