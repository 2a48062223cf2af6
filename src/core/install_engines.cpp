#include "core/engine_hooks.h"

#include "comm/comm_hooks.h"

namespace tolvane {

void install_engines()
{
    install_comm_hooks();
}

}  // namespace tolvane
