/*
 * Starts and stops the application. start_system fills AppState's paths, loads the machine list
 * and keys, and makes sure the INI has a machine section. It then chooses the selected machine,
 * creates the machines, loads their settings and opens the ports when multi_machine is set. It
 * sets settings_dialog_ready before the final select_machine. close_system puts a closing note on
 * each machine, tears them down and writes the layout keys.
 */
#include "core/text_table.h"
#include "core/startup.h"

#include "core/app_state.h"
#include "core/app_view.h"
#include "core/engine_hooks.h"
#include "core/machine_table.h"
#include "core/messages.h"
#include "core/paths.h"
#include "core/profile_file.h"
#include "core/status.h"

#include <QDir>

namespace tolvane {

bool start_system(AppView* view, const StartOptions& options)
{
    AppState& a = app();
    a.view = view;
    a.user_data_path = get_user_data_path(options.data_dir);
    a.install_path = install_path();
    a.settings_dialog_ready = false;

    load_machine_list();
    ProfileFile ini(dnc_ini_path());
    // A missing INI is reported and startup continues; when no machine sections are found, the
    // write below creates the file with a Default section.
    if (!ini.exists())
        show_message(QString(), text_of("T_CANT_FIND_INI_FILE") + '\n' + dnc_ini_path(), MsgOk);
    load_application_keys();

    if (machine_section_names(ini).isEmpty()) {
        // A file without machines gets one, with the home folder as its folder.
        a.machine_names = {"Default"};
        a.machine_count = 1;
        if (!ini.write_string("Default", "DefaultDir", with_trailing_slash(QDir::homePath())))
            show_message("Tolvane", ini.error(), MsgOk);
        a.selected_machine = 0;
    } else {
        a.selected_machine = 0;
        // The last machine (an unknown name selects the first), then the one
        // named on the command line.
        auto index_of = [&](const QString& name) {
            for (int i = 0; i < a.machine_names.size(); ++i)
                if (a.machine_names[i].compare(name, Qt::CaseInsensitive) == 0)
                    return i;
            return -1;
        };
        // A last machine of "0" is skipped like an empty one. An unknown name gives -1, which
        // std::max turns into 0. A command-line name replaces the choice only when it matches a
        // machine.
        if (!a.last_machine.isEmpty() && a.last_machine != "0")
            a.selected_machine = std::max(0, index_of(a.last_machine));
        if (!options.machine_name.isEmpty() && index_of(options.machine_name) >= 0)
            a.selected_machine = index_of(options.machine_name);
    }

    create_all_machines();
    reset_all_run_states();
    load_all_machine_settings();
    if (a.multi_machine && engine_hooks().open_all_ports)
        engine_hooks().open_all_ports();
    set_xon_lamp(get_current_machine(), true);

    // The window is shown: the selected machine becomes current.
    a.settings_dialog_ready = true;
    select_machine(a.selected_machine);
    return true;
}

CloseLayout start_layout()
{
    const AppState& a = app();
    CloseLayout layout;
    layout.print_columns = a.print_columns;
    layout.splitter_percent = a.splitter_percent;
    layout.machine_file_tab = a.machine_file_tab;
    layout.column_sizes = a.column_sizes;
    return layout;
}

void close_system(const CloseLayout& layout)
{
    // Each machine entry gets the closing note before teardown; the layout keys are written last.
    for (int i = 0; i < machine_entries(); ++i)
        note(i, text_of("T_CLOSING") + QStringLiteral(" Tolvane"));
    teardown_all_machines();
    write_close_keys(layout);
}

}  // namespace tolvane
