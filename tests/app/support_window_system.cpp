/*
 * Owns a temporary data folder and the main window built on it for one test. write_ini fills
 * dnc.ini in that folder. start then installs the engines, builds the window from the evaluated
 * command line and starts it on the folder. stop shuts the window down and clears global app state
 * so the next system starts clean, and the destructor calls it, so a test needs no explicit
 * teardown. when_modal watches for modal windows with a timer that deletes itself.
 */
#include "support_window_system.h"

#include "actions/install_engines.h"
#include "app/dnc_frame.h"
#include "core/app_state.h"
#include "core/engine_hooks.h"
#include "core/machine_table.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

namespace tolvane::test {

WindowSystem::WindowSystem() = default;

WindowSystem::~WindowSystem() { stop(); }

bool WindowSystem::write_ini(const QMap<QString, QString>& app_keys,
                             const QList<WindowMachine>& machines)
{
    // The [Tolvane] section comes first, then one section per machine in list order; QMap yields
    // each section's keys sorted, and every line ends in CR LF.
    QByteArray text = "[Tolvane]\r\n";
    for (auto it = app_keys.begin(); it != app_keys.end(); ++it)
        text += (it.key() + '=' + it.value()).toUtf8() + "\r\n";
    for (const WindowMachine& m : machines) {
        text += ('[' + m.name + ']').toUtf8() + "\r\n";
        for (auto it = m.keys.begin(); it != m.keys.end(); ++it)
            text += (it.key() + '=' + it.value()).toUtf8() + "\r\n";
    }
    QFile f(data_dir() + "dnc.ini");
    // False when the file cannot be opened or when fewer bytes than the text were written.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

bool WindowSystem::start(const QStringList& arguments)
{
    // Stopping first lets start be called again on the same system, replacing the window.
    stop();
    install_engines();
    const WindowCommandLine command_line = evaluate_command_line(arguments);
    window_ = std::make_unique<MainWindow>(command_line);
    StartOptions options;
    options.data_dir = dir_.path();
    options.machine_name = command_line.machine_name;
    if (!window_->start(options))
        return false;
    window_->show_as_commanded();
    // Delivers the pending show and layout events before the caller inspects the window.
    QCoreApplication::processEvents();
    return true;
}

void WindowSystem::close()
{
    if (window_)
        window_->close();
    QCoreApplication::processEvents();
}

void WindowSystem::stop()
{
    if (window_) {
        window_->shut_down();
        window_.reset();
    }
    // Hand-overs queued by the machines that are gone find no frame now.
    QCoreApplication::processEvents();
    // processEvents does not deliver deferred deletes, so objects queued with deleteLater are
    // freed here explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // These globals outlive the window; resetting them keeps one test's view and remote state out
    // of the next.
    AppState& a = app();
    a.view = nullptr;
    a.use_remote_app = false;
    a.remote_request_active = false;
}

DncFrame* WindowSystem::frame(int current_machine) const
{
    return window_ ? window_->frame(current_machine) : nullptr;
}

QPointer<QTimer> when_modal(std::function<void(QWidget*)> act, int timeout_ms)
{
    auto* timer = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(10);
    // The timer is the connection's context, so deleting it through the returned pointer also
    // drops this handler.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, clock, act, timeout_ms] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            // Stopping and scheduling the deletion before act runs means a nested event loop
            // inside act cannot fire the handler a second time.
            timer->stop();
            timer->deleteLater();
            act(modal);
        } else if (clock->elapsed() >= timeout_ms) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
    return timer;
}

}  // namespace tolvane::test
