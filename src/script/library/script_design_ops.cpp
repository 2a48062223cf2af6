/*
 * Finds the machine a running script belongs to through the engine's tag, and registers every
 * group of host functions into the shared library in one call.
 */
#include "script/library/script_design_ops.h"

#include "core/machine_table.h"
#include "script/host_library.h"
#include "core/value.h"
#include "script/script_engine.h"

namespace tolvane {

Machine& script_machine(ScriptEngine& engine)
{
    const int i = engine.tag();
    // Checked on each call, since a machine may be gone while its script still runs.
    if (!machine_exists(i))
        script::fault(QStringLiteral("Machine %1 does not exist").arg(i));
    return machine(i);
}

void register_script_design_ops()
{
    HostLibrary& library = HostLibrary::shared();
    register_transfer_functions(library);
    register_line_text_functions(library);
    register_editor_functions(library);
    register_transfer_control_functions(library);
    register_message_functions(library);
    register_file_list_functions(library);
    register_spreadsheet_functions(library);
}

}  // namespace tolvane
