/*
 * Maps automation machine numbers to dropdown names: the addressable count depends on
 * multi-machine mode, and lookup by name scans that range without regard to case.
 */
#include "remote/automation_machine_names.h"

#include "core/app_state.h"
#include "core/machine_table.h"

namespace tolvane::automation {

int machine_total()
{
    const AppState& a = app();
    if (a.machine_names.isEmpty())
        return 0;
    // In multi-machine mode the count is capped by both the table and the name list; single mode
    // offers machine 0 only when it exists, named by the selected entry.
    return a.multi_machine ? std::min<int>(machine_entries(), int(a.machine_names.size()))
                           : (machine_exists(0) ? 1 : 0);
}

QString machine_name(int current_machine)
{
    const AppState& a = app();
    if (current_machine < 0 || current_machine >= machine_total())
        return QString();
    if (a.multi_machine)
        return a.machine_names.value(current_machine);
    return a.machine_names.value(a.selected_machine < 0 ? 0 : a.selected_machine);
}

int find_machine(const QString& name)
{
    if (name.isEmpty())
        return -1;
    for (int i = 0; i < machine_total(); ++i)
        if (machine_exists(i) && machine_name(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

}  // namespace tolvane::automation
