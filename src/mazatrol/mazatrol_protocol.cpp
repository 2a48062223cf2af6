#include "mazatrol/mazatrol_protocol.h"

#include "core/status.h"

namespace tolvane {

// The block protocol itself (acknowledgements, block counts, the program
// files) is not part of this build yet: a Mazatrol machine is told so on
// its status line instead of receiving into a file that would never be
// completed.

namespace {

void not_available(int current_machine)
{
    note(current_machine, QStringLiteral("Mazatrol block protocol not available"));
}

}  // namespace

void mazatrol_receive_block(int current_machine, const QString&)
{
    not_available(current_machine);
}

void mazatrol_send_step(int current_machine, const QString&)
{
    not_available(current_machine);
}

bool mazatrol_open_receive_file(int current_machine)
{
    not_available(current_machine);
    return false;
}

}  // namespace tolvane
