#pragma once
// Per-machine objects that the engines above core provide. The machine table
// asks these factories when it creates an entry, and calls the port hooks when
// it selects or frees machines. They are installed at start-up by
// install_engines() (actions/install_engines.h); an uninstalled hook means
// that engine is not part of this build.

#include <functional>
#include <memory>

namespace tolvane {

class SerialPort;
class ScriptEngine;
class MachineEngine;

struct EngineHooks {
    std::function<std::shared_ptr<SerialPort>(int)> create_port;
    std::function<std::shared_ptr<ScriptEngine>(int)> create_script_engine;
    std::function<std::shared_ptr<MachineEngine>(int)> create_machine_engine;

    std::function<void(int)> ensure_port_open;
    std::function<void(int)> close_port;
    // Waits (bounded) until the port event handlers of a closing machine
    // have returned, so none touches the machine once it is freed.
    std::function<void(int)> finish_port_handlers;
    std::function<void()> open_all_ports;
    std::function<void()> close_all_ports;
    // Stops a machine's transfers and waits until its worker has left its step.
    std::function<void(int)> stop_machine;
    // The frame's Reset action, run when single-machine mode switches machines.
    std::function<void(int)> reset_action;
    std::function<void(int)> reset_machine;
    // Clears the received line being assembled, send_xon_flag and the
    // received-line counter; the receive engine does it under its lock, since
    // the port's event thread writes them.
    std::function<void(int)> reset_reception;
    // Told whenever a machine's xon is set or cleared (set_xon_lamp), so a
    // send that waits for the machine re-checks its flags.
    std::function<void(int)> xon_changed;
};

EngineHooks& engine_hooks();

}  // namespace tolvane
