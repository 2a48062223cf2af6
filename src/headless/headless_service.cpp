#include "headless/headless_service.h"

#include "actions/install_engines.h"
#include "core/app_state.h"
#include "core/configuration.h"
#include "core/engine_hooks.h"
#include "core/machine_record.h"
#include "core/machine_table.h"
#include "core/paths.h"
#include "core/profile_file.h"
#include "core/stop_signals.h"
#include "headless/headless_app_view.h"
#include "headless/headless_machine_view.h"

#include <QCoreApplication>
#include <cstdio>

namespace tolvane {

int run_headless(const StartOptions& options)
{
    const std::unique_ptr<QObject> stop_watch = watch_stop_signals([stopping = false]() mutable {
        if (stopping)
            return;  // the close sequence runs once
        stopping = true;
        close_system(start_layout());
        QCoreApplication::exit(0);
    });
    if (!stop_watch) {
        std::perror("tolvane: pipe");
        return 1;
    }

    HeadlessAppView view;
    install_engines();
    if (!start_system(&view, options))
        return 1;
    print_status_line("Tolvane", QStringLiteral("running with %1 machine(s), data folder %2")
                                     .arg(machine_entries())
                                     .arg(app().user_data_path));

    const int code = QCoreApplication::exec();
    destroy_machine_table();
    app().view = nullptr;
    return code;
}

int print_check_config(const QString& data_dir)
{
    app().user_data_path = get_user_data_path(data_dir);
    const ProfileFile ini(dnc_ini_path());
    QStringList sections = machine_section_names(ini);
    if (sections.isEmpty())
        sections << "Default";
    for (const QString& section : sections) {
        MachineSettingsRecord record;
        load_machine_section(ini, section, record);
        for (const auto& [key, value] : machine_key_values(record))
            std::printf("%s\n", qPrintable(section + "." + key + "=" + value));
    }
    return 0;
}

}  // namespace tolvane
