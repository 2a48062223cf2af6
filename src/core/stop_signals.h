#pragma once
// SIGTERM, SIGINT and SIGHUP (a service manager, Ctrl+C in a terminal, a
// closed terminal or logout) as a stop of the system. The signal handler only
// writes a byte to a pipe; a thread of the watch reads it, runs `on_signal`
// there at once, and hands `on_stop` to the main thread. The first part
// matters when the main thread is busy (a script that loops): `on_signal`
// halts what holds the main thread, so the stop gets through. `on_stop` runs
// for every signal (a close that was cancelled can be asked again, and a
// second signal can cut a wait short). SIGPIPE is ignored, so a closed
// output or socket never ends the process before its close sequence.

#include <functional>
#include <memory>
#include <thread>

namespace tolvane {

class StopSignalWatch {
public:
    StopSignalWatch(std::function<void()> on_signal, std::function<void()> on_stop);
    // Ends the watching thread; signals after that are ignored.
    ~StopSignalWatch();
    StopSignalWatch(const StopSignalWatch&) = delete;
    StopSignalWatch& operator=(const StopSignalWatch&) = delete;

private:
    void watch();

    std::function<void()> on_signal_;
    std::function<void()> on_stop_;
    std::thread thread_;
};

// Installs the handlers and starts the watch; null when the pipe cannot be
// made. on_signal (may be empty) runs on the watch's thread and must be safe
// there; on_stop runs on the main thread.
std::unique_ptr<StopSignalWatch> watch_stop_signals(std::function<void()> on_stop,
                                                    std::function<void()> on_signal = {});

}  // namespace tolvane
