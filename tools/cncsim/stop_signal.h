#pragma once

// SIGTERM, SIGINT and SIGHUP end the simulator cleanly: the handler only writes a
// byte into a pipe, and every wait of the simulator watches that pipe, so the
// program unwinds normally (removing its symlink) instead of dying mid-transfer.
namespace tolvane::cncsim {

// Thrown by a wait when a stop signal has arrived.
struct Interrupted {
    int signal_number = 0;
};

class StopSignal {
public:
    // Installs the handlers; false (with errno set) when the pipe cannot be made.
    static bool install();
    // The pipe end to watch with poll(); readable once a stop signal arrived.
    static int fd();
    // The signal that arrived, 0 when none.
    static int received();
};

}  // namespace tolvane::cncsim
