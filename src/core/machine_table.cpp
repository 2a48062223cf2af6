/*
 * Keeps the process-wide table of machines as a vector of owned entries indexed by machine number,
 * plus the one EngineHooks set that engines fill in. create_machine appends entries strictly in
 * index order and wires each to its view and to port, engine and script objects through whichever
 * hooks are set; a hook left empty leaves that object null. The selection functions map the
 * dropdown's index onto multi- or single-machine mode. The teardown functions raise the abort
 * flags and mark a machine closing before stopping it and releasing its objects.
 */
#include "core/machine_table.h"

#include "core/app_state.h"
#include "core/app_view.h"
#include "core/configuration.h"
#include "core/engine_hooks.h"
#include "core/main_thread.h"
#include "core/messages.h"
#include "core/status.h"

#include <QDir>

namespace tolvane {
namespace {

// Each entry is held by unique_ptr, so a Machine keeps its address while the vector grows and
// references from machine() stay valid until the table is cleared.
std::vector<std::unique_ptr<Machine>> g_machines;

}  // namespace

EngineHooks& engine_hooks()
{
    // Built on first use, so hooks can be installed before any machine is created.
    static EngineHooks hooks;
    return hooks;
}

int machine_entries() { return int(g_machines.size()); }

bool machine_exists(int current_machine)
{
    return current_machine >= 0 && current_machine < int(g_machines.size());
}

Machine& machine(int current_machine)
{
    // Callers must pass an existing index; only the debug assert checks it, and the index below is
    // used unchecked.
    Q_ASSERT(machine_exists(current_machine));
    return *g_machines[size_t(current_machine)];
}

MachineSettingsRecord& machine_record(int current_machine) { return machine(current_machine).rec; }

MachineView* machine_view(int current_machine)
{
    return machine_exists(current_machine) ? machine(current_machine).view.get() : nullptr;
}

int get_current_machine()
{
    AppState& a = app();
    // In single-machine mode every caller works on entry 0; otherwise a negative selection is
    // corrected to 0 and stored.
    if (!a.multi_machine)
        return 0;
    if (a.selected_machine < 0)
        a.selected_machine = 0;
    return a.selected_machine;
}

int last_machine_index() { return app().multi_machine ? app().machine_count - 1 : 0; }

void create_machine(int current_machine)
{
    // Entries must be created in index order: the new one becomes index size(), so creating
    // machine 2 before machine 1 fails the assert.
    Q_ASSERT(current_machine == int(g_machines.size()));
    auto entry = std::make_unique<Machine>();
    for (auto& g : entry->script_globals)
        g = 0;
    g_machines.push_back(std::move(entry));
    Machine& m = *g_machines.back();
    // A machine index past the end of machine_names gets an empty name.
    const QString name = current_machine < app().machine_names.size()
                             ? app().machine_names[current_machine]
                             : QString();
    if (app().view)
        m.view = app().view->create_machine_view(current_machine, name);
    EngineHooks& hooks = engine_hooks();
    if (hooks.create_port)
        m.port = hooks.create_port(current_machine);
    if (hooks.create_machine_engine)
        m.engine = hooks.create_machine_engine(current_machine);
    if (hooks.create_script_engine)
        m.script_engine = hooks.create_script_engine(current_machine);
    // Clears a closing mark an earlier table may have left for this index, so blocking hand-overs
    // for the machine run again.
    set_machine_closing(current_machine, false);
}

void create_all_machines()
{
    // The old table goes first, so a second call still leaves machine_count entries, not twice as
    // many.
    destroy_machine_table();
    create_machine(0);
    if (app().multi_machine)
        for (int i = 1; i < app().machine_count; ++i)
            create_machine(i);
}

void reset_run_state(int current_machine)
{
    MachineSettingsRecord& r = machine_record(current_machine);
    ++r.transfer_epoch;  // whatever an ended transfer still hands over is void
    // An installed reception reset takes over; the fallback only clears the pending line and XON
    // flag and restarts input line numbering at 1.
    if (engine_hooks().reset_reception) {
        engine_hooks().reset_reception(current_machine);
    } else {
        r.global_string1.clear();
        r.send_xon_flag = false;
        r.global_input_line_number = 1;
    }
    r.end_program_flag = false;
    r.punching = false;
    r.abort2 = false;
    r.skip_finish_recieving_flag = false;
    r.receiving_flag = false;
    r.global_skip_basic_flag = false;
    set_xon_lamp(current_machine, true);
    r.ok_to_save_settings_flag = true;
}

void reset_all_run_states()
{
    for (int i = 0; i <= last_machine_index(); ++i)
        reset_run_state(i);
}

void select_machine(int index)
{
    AppState& a = app();
    if (a.machine_names.isEmpty())
        return;
    // An out-of-range index falls back to the first machine: with five names, index 7 selects 0.
    if (index < 0 || index >= a.machine_names.size())
        index = 0;
    a.selected_machine = index;
    if (a.multi_machine)
        set_multi_machine();
    else
        set_single_machine();
}

void select_machine_by_name(const QString& name)
{
    const QStringList& names = app().machine_names;
    if (names.isEmpty())
        return;
    // Matching ignores case and takes the first hit; an unknown name selects machine 0.
    int index = 0;
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(name, Qt::CaseInsensitive) == 0) {
            index = i;
            break;
        }
    select_machine(index);
}

namespace {

// Shows the machine's read folder in the file list and applies its filter.
void show_machine_folder(int current_machine)
{
    AppView* view = app().view;
    if (!view)
        return;
    const MachineSettingsRecord& r = machine_record(current_machine);
    // A missing read folder leaves the list where it is, but the filter is always reset:
    // FilterFiles with ".nc" gives "*.nc", anything else no filter.
    if (!r.DefaultReadDirectory.isEmpty() && QDir(r.DefaultReadDirectory).exists())
        view->set_file_list_folder(r.DefaultReadDirectory);
    view->set_file_list_filter(r.FilterFiles && !r.DefaultExtension.isEmpty()
                                   ? "*" + r.DefaultExtension
                                   : QString());
}

}  // namespace

void set_multi_machine()
{
    AppState& a = app();
    // Does nothing until names exist and the settings dialog is ready.
    if (a.machine_names.isEmpty() || !a.settings_dialog_ready)
        return;
    int i = a.selected_machine < 0 ? 0 : a.selected_machine;
    // A selection that has no entry in the table is reported and falls back to machine 0.
    if (i > a.machine_count - 1 || !machine_exists(i)) {
        show_message("Comm port doesnt exist", "Restart to create all Comm ports", MsgOk);
        a.selected_machine = 0;
        i = 0;
    }
    const QString name = a.machine_names.value(i);
    machine_record(i).global_machinename = name;
    // An unnamed slot gets no folder and no port opening, but the view is still told of the
    // change.
    if (!name.isEmpty()) {
        show_machine_folder(i);
        if (engine_hooks().ensure_port_open)
            engine_hooks().ensure_port_open(i);
    }
    if (a.view)
        a.view->current_machine_changed(i);
}

void set_single_machine()
{
    AppState& a = app();
    if (a.machine_names.isEmpty() || !a.settings_dialog_ready)
        return;
    EngineHooks& hooks = engine_hooks();
    // All ports close first because entry 0 then serves whichever machine is selected, with that
    // machine's settings loaded into record 0.
    if (hooks.close_all_ports)
        hooks.close_all_ports();
    const QString name = a.machine_names.value(a.selected_machine < 0 ? 0 : a.selected_machine);
    machine_record(0).global_machinename = name;
    if (name.isEmpty())
        return;
    load_machine_settings(0);
    show_machine_folder(0);
    if (hooks.reset_machine)
        hooks.reset_machine(0);
    if (a.view)
        a.view->current_machine_changed(0);
    // Machines in auto DNC mode skip the reset action.
    if (!machine_record(0).auto_dnc_flag && hooks.reset_action)
        hooks.reset_action(0);
}

namespace {

// Abort flags are raised and the machine marked closing before the engine is stopped, so loops
// exit and blocking hand-overs for it return false instead of holding up the stop.
void stop_and_release(int i, bool free_frame)
{
    Machine& m = machine(i);
    m.rec.binary_abort = true;
    m.rec.abort2 = true;
    m.rec.exit_loops_flag = true;
    m.rec.punching = false;
    set_machine_closing(i, true);
    EngineHooks& hooks = engine_hooks();
    if (hooks.stop_machine)
        hooks.stop_machine(i);
    if (hooks.close_port)
        hooks.close_port(i);
    if (hooks.finish_port_handlers)
        hooks.finish_port_handlers(i);
    // Drops only this table's shared references; other owners keep those objects alive.
    m.engine.reset();
    m.port.reset();
    m.script_engine.reset();
    if (free_frame)
        m.view.reset();
}

}  // namespace

void free_machine_objects()
{
    for (int i = 0; i < machine_entries(); ++i)
        stop_and_release(i, true);
}

void teardown_all_machines()
{
    for (int i = 0; i < machine_entries(); ++i) {
        // Unlike free_machine_objects, this also ends the program loop and keeps each frame.
        machine_record(i).end_program_flag = true;
        stop_and_release(i, false);
    }
}

void destroy_machine_table()
{
    if (!g_machines.empty())
        free_machine_objects();
    // Must run before clear(): afterwards machine_entries() is 0 and these closing marks would
    // stay set.
    for (int i = 0; i < machine_entries(); ++i)
        set_machine_closing(i, false);
    g_machines.clear();
}

}  // namespace tolvane
