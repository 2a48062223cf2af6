#include "comm/frame_state.h"

#include "comm/drip_feed.h"
#include "comm/send_engine.h"
#include "core/machine_table.h"
#include "core/status.h"

namespace tolvane {

void set_editor_editable(int current_machine, bool editable)
{
    if (MachineView* v = machine_view(current_machine))
        v->set_read_only(!editable);
    // The record's flag is written even when no view exists, so it always follows the requested
    // editability: a read-only editor also ignores clicks.
    machine_record(current_machine).global_ignore_editor_click = !editable;
}

void enable_buttons(int current_machine)
{
    MachineSettingsRecord& r = machine_record(current_machine);
    set_editor_editable(current_machine, true);
    r.send_button_flag = false;
    set_vexaro_dnc_active(false);
    if (MachineView* v = machine_view(current_machine))
        v->set_transfer_buttons_enabled(true);
    highlight_line(current_machine, 1);
    check_use_subs(current_machine);
    // Clearing abort2 and receiving_flag here lets the next transfer start without a cancel left
    // over from the last one.
    r.abort2 = false;
    r.receiving_flag = false;
    r.ok_to_save_settings_flag = true;
}

void disable_buttons(int current_machine)
{
    if (MachineView* v = machine_view(current_machine))
        v->set_transfer_buttons_enabled(false);
    machine_record(current_machine).ok_to_save_settings_flag = false;
}

void clear_editor(int current_machine)
{
    if (MachineView* v = machine_view(current_machine)) {
        v->clear_document();
        v->set_modified(false);
    }
    // memo_modified is cleared alongside the view's own modified mark, so an emptied editor counts
    // as unchanged.
    machine_record(current_machine).memo_modified = false;
}

void clear_filename_display(int current_machine)
{
    set_and_display_filename(current_machine, QString());
}

}  // namespace tolvane
