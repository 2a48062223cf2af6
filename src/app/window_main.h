#pragma once
// Starting the window face: whether a display is there, the application
// object it needs, and the run until the main window closes.

#include "core/startup.h"

#include <QCoreApplication>
#include <QStringList>
#include <memory>

namespace tolvane {

namespace instance {
class InstanceServer;
}

// True unless --headless or --check-config is given or no display is there
// (neither QT_QPA_PLATFORM nor DISPLAY nor WAYLAND_DISPLAY is set).
bool window_wanted(int argc, char** argv);
// A QApplication, which the window needs.
std::unique_ptr<QCoreApplication> create_window_application(int& argc, char** argv);
// Shows the main window and runs until it closes. `arguments` are the
// positional arguments ("/MIN", "<machine>", a file name ...). `instance`,
// when given, is the instance socket this copy owns: a handed file brings
// the window forward and is loaded into the current machine.
int run_window(const StartOptions& options, const QStringList& arguments,
               instance::InstanceServer* instance = nullptr);

}  // namespace tolvane
