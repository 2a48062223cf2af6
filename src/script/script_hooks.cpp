#include "script/script_hooks.h"

namespace tolvane {

// No line script is ready in this build: the line stays as it is, which is
// the documented behaviour for a machine without a loaded line script.

void run_output_line_script(int current_machine)
{
    (void)current_machine;
}

QString run_input_line_script(int current_machine, const QString& line)
{
    (void)current_machine;
    return line;
}

}  // namespace tolvane
