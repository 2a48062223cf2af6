#include "comm/comm_hooks.h"

#include "comm/machine_engine.h"
#include "core/engine_hooks.h"

namespace tolvane {

void install_comm_hooks()
{
    EngineHooks& hooks = engine_hooks();
    hooks.create_machine_engine = [](int i) { return std::make_shared<MachineEngine>(i); };
}

}  // namespace tolvane
