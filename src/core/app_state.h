#pragma once
// Application-wide state: fixed folders, the machine dropdown, the [Tolvane]
// keys read at start-up, and the flags shared by all machines.

#include "core/configuration.h"

#include <QString>
#include <QStringList>
#include <atomic>

namespace tolvane {

class AppView;

struct AppState {
    QString user_data_path;  // ends in '/'
    QString install_path;    // ends in '/'

    bool multi_machine = false;
    int machine_count = 0;
    QStringList machine_names;  // the machine dropdown, in dnc.ini order
    int selected_machine = -1;  // the dropdown's selected item, -1 when none
    bool settings_dialog_ready = false;

    // [Tolvane] keys read at start-up.
    bool multi_instance = false;
    int print_margin = 0;
    bool editor_read_only = false;
    bool window_color = false;
    bool remote = false;
    int machine_file_tab = 1;
    QString language_file;
    QString last_machine;
    bool multi_select_files = false;
    bool save_last_machine = true;
    bool use_sessions = false;
    bool save_splitter_position = false;
    int splitter_percent = 60;
    int print_columns = 1;
    QString column_sizes;
    QString tabrin_path;
    // [Tolvane] keys of the unattended service (RequestRoots, ScriptTimeLimit,
    // StopGraceSeconds), read with the application keys and again whenever a
    // machine's settings are reloaded from dnc.ini. Main thread.
    ServiceSettings service;
    // service.script_memory_limit_mb, for script runs on any thread.
    std::atomic<int> script_memory_limit_mb{ServiceSettings().script_memory_limit_mb};

    // The application settings' "Use Remote Mobile App " tick: messages become notes.
    std::atomic<bool> use_remote_app{false};
    // True while a transfer started by the HTTP remote is carried out.
    std::atomic<bool> remote_request_active{false};
    // True while the HTTP remote's server runs (the main caption shows "-R").
    std::atomic<bool> remote_server_running{false};
    // Class of the serial adapter found at the most recent port open.
    std::atomic<int> usb_adapter_class{0};

    AppView* view = nullptr;
};

AppState& app();

QString dnc_ini_path();  // the user data folder's dnc.ini

}  // namespace tolvane
