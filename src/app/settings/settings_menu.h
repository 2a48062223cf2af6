#pragma once
// The Settings menu's dialogs, made once for the main window and kept for the
// run: Configuration (the current machine), Machines, Directories and App
// Settings.

#include <QObject>

namespace tolvane {

class AppSettingsDialog;
class DirectoriesDialog;
class MachineListDialog;
class MachineSettingsDialog;
class MainWindow;

class SettingsMenu : public QObject {
    Q_OBJECT
public:
    explicit SettingsMenu(MainWindow* window);

    MachineSettingsDialog* configuration();
    MachineListDialog* machines();
    DirectoriesDialog* directories();
    AppSettingsDialog* app_settings();

    // Fill and show modally.
    void open_configuration();
    void open_machines();
    void open_directories();
    void open_app_settings();

private:
    MainWindow* window_;
    MachineSettingsDialog* configuration_ = nullptr;
    MachineListDialog* machines_ = nullptr;
    DirectoriesDialog* directories_ = nullptr;
    AppSettingsDialog* app_settings_ = nullptr;
};

}  // namespace tolvane
