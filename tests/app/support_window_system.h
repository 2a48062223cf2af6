#pragma once
// A whole system with the window face for tests: a temporary user data
// folder with a dnc.ini the test writes, the engines installed, and the main
// window started on it (offscreen), plus helpers for modal windows.

#include "app/command_line.h"
#include "app/main_window.h"

#include <QMap>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>

namespace tolvane {
class DncFrame;
class FrameView;
}

namespace tolvane::test {

struct WindowMachine {
    QString name;
    QMap<QString, QString> keys;
};

class WindowSystem {
public:
    WindowSystem();
    ~WindowSystem();

    QString data_dir() const { return dir_.path() + '/'; }
    bool write_ini(const QMap<QString, QString>& app_keys, const QList<WindowMachine>& machines);
    // Creates and starts the main window (shown); false when the start failed.
    bool start(const QStringList& arguments = {});
    // Closes the window as the operator would (the close sequence runs).
    void close();
    // Frees everything, with or without the close sequence.
    void stop();

    MainWindow* window() const { return window_.get(); }
    DncFrame* frame(int current_machine) const;

private:
    QTemporaryDir dir_;
    std::unique_ptr<MainWindow> window_;
};

// Runs `act` on the next modal window as soon as it shows (for example to
// press one of its buttons); gives up after `timeout_ms`. Deleting the
// returned watch cancels it.
QPointer<QTimer> when_modal(std::function<void(QWidget*)> act, int timeout_ms = 20000);

}  // namespace tolvane::test
