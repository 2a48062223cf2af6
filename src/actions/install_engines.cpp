#include "core/engine_hooks.h"

#include "comm/comm_hooks.h"
#include "script/script_hooks.h"
#include "serve/serve_hooks.h"

namespace tolvane {

void install_engines()
{
    install_comm_hooks();
    install_serve_hooks();
    install_script_hooks();
}

}  // namespace tolvane
