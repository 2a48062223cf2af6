/*
 * Points the engine's reset hooks at the frame's reset_action and reset_machine, each passed the
 * machine index.
 */
#include "serve/serve_hooks.h"

#include "actions/frame_actions.h"
#include "core/engine_hooks.h"

namespace tolvane {

void install_serve_hooks()
{
    EngineHooks& hooks = engine_hooks();
    hooks.reset_action = [](int i) { reset_action(i); };
    hooks.reset_machine = [](int i) { reset_machine(i); };
}

}  // namespace tolvane
