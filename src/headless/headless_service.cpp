#include "headless/headless_service.h"

#include "actions/install_engines.h"
#include "actions/signal_stop.h"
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
#include "headless/transfer_end_line.h"
#include "headless/service_notify.h"
#include "journal/journal.h"
#include "editor/renumber.h"
#include "remote/automation_service.h"
#include "remote/instance_commands.h"
#include "remote/remote_server.h"
#include "remote/vexaro_actions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace tolvane {

int run_headless(const StartOptions& options, instance::InstanceServer* instance)
{
    SignalStop stop([closed = false]() mutable {
        if (closed)
            return;  // the close sequence runs once
        closed = true;
        notify_service_manager("STOPPING=1");
        remote::stop_remote_server();
        close_system(start_layout());
        QCoreApplication::exit(0);
    });
    // The scripts are halted from the signal's thread: a script that loops
    // holds the main thread, which would otherwise never see the stop.
    const std::unique_ptr<StopSignalWatch> stop_watch =
        watch_stop_signals([&stop] { stop.request(); }, halt_scripts_for_stop);
    if (!stop_watch) {
        std::perror("tolvane: pipe");
        return 1;
    }

    HeadlessAppView view;
    install_engines();
    vexaro::install_vexaro_hooks();
    // Automation's Close stops the service as a stop signal does. Made
    // before the start so that it sees the machines' first status texts.
    automation::AutomationOptions automation_options;
    automation_options.close = [&stop] { stop.request(); };
    automation_options.confine_paths = options.system_bus;
    automation_options.renumber = [](int i) { return !renumber(i).refused; };
    auto automation = std::make_unique<automation::AutomationService>(automation_options);
    if (!start_system(&view, options))
        return 1;
    // Every transfer's end: a status line, and a row in the journal.
    const int end_lines = transfer_tally::add_listener([](const TransferRecord& r) {
        print_status_line(r.machine, transfer_end_line(r));
    });
    journal::start_from_settings();
    take_stop_grace_from_settings();
    if (const QString off = automation->start_on_bus(options.system_bus); !off.isEmpty())
        print_status_line("Tolvane", off);
    if (instance)
        instance->set_handlers(instance::system_handlers({}));
    print_status_line("Tolvane", QStringLiteral("running with %1 machine(s), data folder %2")
                                     .arg(machine_entries())
                                     .arg(app().user_data_path));
    // The remote app's server, when Remote=1 and IPAddress name it.
    remote::start_remote_from_settings([](const QString& text, bool) {
        print_status_line("Remote", QString(text).replace(QStringLiteral("\r\n"), QStringLiteral(": ")));
    });

    // systemd (Type=notify): the service is up.
    notify_service_manager(QByteArrayLiteral("READY=1\nSTATUS=") +
                           QStringLiteral("%1 machine(s), data folder %2")
                               .arg(machine_entries())
                               .arg(app().user_data_path)
                               .toUtf8());
    const int code = QCoreApplication::exec();
    // Status lines handed over from other threads during the close still
    // reach standard output.
    QCoreApplication::sendPostedEvents();
    automation.reset();  // before the machines it acts on are gone
    remote::stop_remote_server();
    transfer_tally::remove_listener(end_lines);
    journal::stop();
    vexaro::stop_vexaro_feed();
    destroy_machine_table();
    app().view = nullptr;
    std::fflush(stdout);
    return code;
}

namespace {

// A folder setting as the serving code takes it: relative to the user data folder.
QString absolute_setting(const QString& value)
{
    return QDir::isAbsolutePath(value) ? value : app().user_data_path + value;
}

// The files and folders a machine's settings name and the running system
// would need: each one that is missing is an error line.
void check_machine_files(const QString& section, const MachineSettingsRecord& r,
                         QStringList& errors)
{
    auto folder = [&](const char* key, const QString& value) {
        if (!value.isEmpty() && !QFileInfo(absolute_setting(value)).isDir())
            errors << section + "." + key + ": the folder " + value + " does not exist";
    };
    folder("DefaultDir", r.DefaultReadDirectory);
    folder("DefaultSaveDir", r.DefaultSaveDirectory);
    folder("BackupDirectory", r.backup_directory);
    auto file = [&](const char* key, const QString& value, const char* what) {
        if (!value.isEmpty() && !QFileInfo(value).isFile())
            errors << section + "." + key + ": cannot find the " + what + " " + value;
    };
    if (r.punch_format == PunchOther)
        file("CharTransFile", r.CharTransFile, "translation file");
    file("InputFilter", r.ReceiveLineScript, "script file");
    file("OutputFilter", r.SendLineScript, "script file");
    file("SendEvent", r.SendButtonScript, "script file");
    file("ReceiveEvent", r.ReceiveButtonScript, "script file");
}

void print_line(std::FILE* to, const QString& text)
{
    std::fprintf(to, "%s\n", text.toLocal8Bit().constData());
}

}  // namespace

int print_check_config(const QString& data_dir)
{
    app().user_data_path = get_user_data_path(data_dir);
    const QString folder = app().user_data_path;
    if (!QFileInfo(folder).isDir()) {
        print_line(stderr, "tolvane: the data folder " + folder + " does not exist");
        return 2;
    }
    const QString path = dnc_ini_path();
    if (!QFileInfo(path).isFile()) {
        print_line(stderr, "tolvane: there is no dnc.ini in the data folder " + folder);
        return 2;
    }
    if (QFile probe(path); !probe.open(QIODevice::ReadOnly)) {
        print_line(stderr, "tolvane: cannot read " + path + ": " + probe.errorString());
        return 2;
    }

    const ProfileFile ini(path);
    QStringList errors;
    const ServiceSettings service = read_service_settings(ini, &errors);
    for (const QString& root : service.request_roots)
        if (!QFileInfo(absolute_setting(root)).isDir())
            errors << "Tolvane.RequestRoots: the folder " + root + " does not exist";

    QStringList sections = machine_section_names(ini);
    if (sections.isEmpty())
        sections << "Default";
    for (const QString& section : sections) {
        MachineSettingsRecord record;
        load_machine_section(ini, section, record, &errors);
        check_machine_files(section, record, errors);
        for (const auto& [key, value] : machine_key_values(record))
            print_line(stdout, section + "." + key + "=" + value);
    }
    for (const QString& error : errors)
        print_line(stdout, error);
    for (const ProfileFile::DuplicateSection& d : ini.duplicate_sections())
        print_line(stdout, QStringLiteral("warning: line %1: section [%2] repeats [%3] (names match "
                                          "without regard to case); its keys are ignored")
                               .arg(d.line)
                               .arg(d.name, d.first));
    std::fflush(stdout);
    return errors.isEmpty() ? 0 : 1;
}

}  // namespace tolvane
