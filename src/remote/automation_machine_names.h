#pragma once
// Machines as other programs name them: by the name in the machine dropdown.
// In multi-machine mode every entry of the dropdown is a machine of its own;
// in single-machine mode only the selected entry is open (machine 0).
// Main thread.

#include <QString>

namespace tolvane::automation {

// The name of machine `current_machine`; empty when it has none.
QString machine_name(int current_machine);
// The machine of that name (names match without regard to case), or -1 when
// no open machine has it.
int find_machine(const QString& name);
// The number of machines that can be addressed.
int machine_total();

}  // namespace tolvane::automation
