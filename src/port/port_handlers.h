#pragma once
// The port event handlers that are running, per machine. A port's close does
// not wait for a handler that is still running (it may be waiting for the
// main thread that closes the port); the machine's teardown waits here
// instead, once the machine is marked closing, so no handler is left
// touching a machine that has been freed.

namespace tolvane {

// Held by a port event handler while it runs. It also names the machine as
// the thread's machine, so the handler's blocking hand-overs return at once
// while the machine is closing.
class PortHandlerScope {
public:
    explicit PortHandlerScope(int current_machine);
    ~PortHandlerScope();
    PortHandlerScope(const PortHandlerScope&) = delete;
    PortHandlerScope& operator=(const PortHandlerScope&) = delete;

private:
    int machine_;
    int previous_;
};

// Waits until no event handler of the machine runs, at most timeout_ms.
// False when one still runs after that.
bool wait_port_handlers(int current_machine, int timeout_ms);

}  // namespace tolvane
