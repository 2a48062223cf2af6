#include "app/window_main.h"

#include "actions/install_engines.h"
#include "actions/signal_stop.h"
#include "app/command_line.h"
#include "app/main_window.h"
#include "core/engine_hooks.h"
#include "core/machine_table.h"
#include "core/status.h"
#include "core/stop_signals.h"
#include "editor/renumber.h"
#include "remote/automation_service.h"
#include "remote/instance_commands.h"
#include "remote/vexaro_actions.h"

#include <QApplication>
#include <cstring>

namespace tolvane {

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

int run_window(const StartOptions& base, const QStringList& arguments,
               instance::InstanceServer* instance)
{
    const WindowCommandLine command_line = evaluate_command_line(arguments);
    StartOptions options = base;
    if (!command_line.machine_name.isEmpty())
        options.machine_name = command_line.machine_name;
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tolvane"));
    install_engines();
    vexaro::install_vexaro_hooks();
    // A message closed during the start (a missing dnc.ini, say) is not the
    // end of the program; the main window's close is.
    QApplication::setQuitOnLastWindowClosed(false);
    MainWindow window(command_line);
    // Made before the start so that it sees the machines' first status texts.
    automation::AutomationOptions automation_options;
    automation_options.close = [&window] { window.close(); };
    automation_options.window_handle = [&window] { return int(window.winId()); };
    automation_options.renumber = [](int i) { return !renumber(i).refused; };
    auto automation = std::make_unique<automation::AutomationService>(automation_options);
    if (!window.start(options))
        return 1;
    take_stop_grace_from_settings();
    if (const QString off = automation->start_on_bus(false); !off.isEmpty())
        note(get_current_machine(), off);
    window.show_as_commanded();
    if (instance) {
        instance::InstanceFace face;
        face.bring_forward = [&window] {
            if (window.isMinimized())
                window.showNormal();
            window.show();
            window.raise();
            window.activateWindow();
        };
        face.window_handle = [&window] { return quint32(window.winId()); };
        instance->set_handlers(instance::system_handlers(face));
    }
    QApplication::setQuitOnLastWindowClosed(true);

    // A stop signal closes the window as the operator would, so the close
    // sequence runs, after the grace for running transfers and with unsaved
    // text kept in recovery files, so no question about it waits for an
    // answer. The loop ends even when a dialog is open.
    SignalStop stop([&window] {
        window.close();
        QCoreApplication::exit(0);
    });
    const std::unique_ptr<StopSignalWatch> stop_watch =
        watch_stop_signals([&stop] { stop.request(); }, halt_scripts_for_stop);
    const int code = QApplication::exec();
    automation.reset();  // before the machines it acts on are gone
    vexaro::stop_vexaro_feed();
    window.shut_down();
    return code;
}

}  // namespace tolvane
