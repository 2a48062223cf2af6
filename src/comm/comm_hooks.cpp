/*
 * Fills the shared engine hooks at startup: the port hooks first, then a factory that gives each
 * new machine an engine with its send side attached, an XON-change hook that wakes the send
 * worker, and the send and receive hooks.
 */
#include "comm/comm_hooks.h"

#include "comm/machine_engine.h"
#include "port/port_layer.h"
#include "comm/receive_finish.h"
#include "comm/send_engine.h"
#include "core/engine_hooks.h"

namespace tolvane {

void install_comm_hooks()
{
    EngineHooks& hooks = engine_hooks();
    install_port_hooks();
    hooks.create_machine_engine = [](int i) {
        auto engine = std::make_shared<MachineEngine>(i);
        attach_send_engine(*engine);
        return engine;
    };
    hooks.xon_changed = [](int i) { wake_send_worker(i); };
    install_send_hooks();
    install_receive_hooks();  // after the engine factory: it adds the receive timers
}

}  // namespace tolvane
