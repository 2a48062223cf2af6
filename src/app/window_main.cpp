#include "app/window_main.h"

#include "app/command_line.h"
#include "app/main_window.h"
#include "core/engine_hooks.h"

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tolvane {
namespace {

int g_signal_pipe[2] = {-1, -1};

void on_signal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(g_signal_pipe[1], &c, 1);
}

}  // namespace

bool window_wanted(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--headless") == 0 || std::strcmp(argv[i], "--check-config") == 0)
            return false;
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
           !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

std::unique_ptr<QCoreApplication> create_window_application(int& argc, char** argv)
{
    return std::make_unique<QApplication>(argc, argv);
}

int run_window(const StartOptions& base, const QStringList& arguments)
{
    const WindowCommandLine command_line = evaluate_command_line(arguments);
    StartOptions options = base;
    if (!command_line.machine_name.isEmpty())
        options.machine_name = command_line.machine_name;
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tolvane"));
    install_engines();
    // A message closed during the start (a missing dnc.ini, say) is not the
    // end of the program; the main window's close is.
    QApplication::setQuitOnLastWindowClosed(false);
    MainWindow window(command_line);
    if (!window.start(options))
        return 1;
    window.show_as_commanded();
    QApplication::setQuitOnLastWindowClosed(true);

    // SIGTERM and SIGINT (a logout, a service manager, Ctrl+C in a terminal)
    // close the window as the operator would, so the close sequence runs.
    std::unique_ptr<QSocketNotifier> notifier;
    if (::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
        notifier = std::make_unique<QSocketNotifier>(g_signal_pipe[0], QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &window, [&window] {
            char buffer[16];
            while (::read(g_signal_pipe[0], buffer, sizeof buffer) > 0) {
            }
            window.close();
        });
    }
    std::signal(SIGPIPE, SIG_IGN);
    const int code = QApplication::exec();
    window.shut_down();
    return code;
}

}  // namespace tolvane
