/*
 * Installs the comm hooks, then the serve hooks, in that order.
 */
#include "core/engine_hooks.h"

#include "comm/comm_hooks.h"
#include "serve/serve_hooks.h"

namespace tolvane {

void install_engines()
{
    install_comm_hooks();
    install_serve_hooks();
}

}  // namespace tolvane
