#pragma once
// SIGTERM and SIGINT (a logout, a service manager, Ctrl+C in a terminal) as a
// call on the main thread: the signal handler only writes a byte to a pipe,
// and a notifier on the main thread's event loop runs the stop for every
// signal (a window whose close was cancelled can be asked again). SIGPIPE
// is ignored, so a closed output or socket never ends the process before its
// close sequence.

#include <QObject>
#include <functional>
#include <memory>

namespace tolvane {

// Installs the handlers; the returned watch runs on_stop on the main thread
// when a stop signal arrives. Null when the pipe cannot be made.
std::unique_ptr<QObject> watch_stop_signals(std::function<void()> on_stop);

}  // namespace tolvane
