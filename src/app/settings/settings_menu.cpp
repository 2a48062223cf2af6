/*
 * Creates each Settings dialog on its first use with the main window as parent, so it is kept and
 * reused for every later opening. Each open_ routine refreshes the dialog's contents before
 * showing it modally. Saving the Directories dialog reloads the file panel's shortcuts.
 */
#include "app/settings/settings_menu.h"

#include "app/file_panel.h"
#include "app/main_window.h"
#include "app/settings/app_settings_dialog.h"
#include "app/settings/directories_dialog.h"
#include "app/settings/machine_list_dialog.h"
#include "app/settings/machine_settings_dialog.h"
#include "core/machine_table.h"

namespace tolvane {

SettingsMenu::SettingsMenu(MainWindow* window) : QObject(window), window_(window) {}

MachineSettingsDialog* SettingsMenu::configuration()
{
    if (!configuration_)
        configuration_ = new MachineSettingsDialog(window_);
    return configuration_;
}

MachineListDialog* SettingsMenu::machines()
{
    if (!machines_)
        machines_ = new MachineListDialog(window_);
    return machines_;
}

DirectoriesDialog* SettingsMenu::directories()
{
    if (!directories_) {
        directories_ = new DirectoriesDialog(window_);
        directories_->set_saved_handler([w = window_] { w->file_panel()->load_shortcuts(); });
    }
    return directories_;
}

AppSettingsDialog* SettingsMenu::app_settings()
{
    if (!app_settings_)
        app_settings_ = new AppSettingsDialog(window_);
    return app_settings_;
}

void SettingsMenu::open_configuration()
{
    const int i = get_current_machine();
    // With no machine at the current index there is nothing to configure, so nothing opens.
    if (!machine_exists(i))
        return;
    // configuration() sets configuration_ on its first call, so the member is valid for the exec
    // that follows.
    configuration()->fill(i);
    configuration_->exec();
}

void SettingsMenu::open_machines()
{
    machines()->refill();
    machines_->exec();
}

void SettingsMenu::open_directories()
{
    directories()->load();
    directories_->exec();
}

void SettingsMenu::open_app_settings()
{
    app_settings()->load();
    app_settings_->exec();
}

}  // namespace tolvane
