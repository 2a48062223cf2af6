/*
 * Returns the single process-wide hook set, built on first use.
 */
#include "port/port_hooks.h"

namespace tolvane {

PortHooks& port_hooks()
{
    static PortHooks hooks;
    return hooks;
}

}  // namespace tolvane
