// tolvane: the DNC server. Runs the window when a display is there, or the
// headless service (--headless, or no display).

#include "core/paths.h"
#include "core/startup.h"
#include "headless/headless_service.h"
#include "headless/script_trial.h"
#include "journal/journal_command.h"
#include "remote/ctl_command.h"
#include "remote/single_instance.h"
#if TOLVANE_HAVE_WINDOW
#include "app/window_main.h"
#endif

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Trying a script never opens a window, display or not.
bool script_trial_wanted(int argc, char** argv)
{
    // Scans every argument; 13 is the length of "--run-script=", so both "--run-script FILE" and
    // "--run-script=FILE" count.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--run-script") == 0 || std::strncmp(argv[i], "--run-script=", 13) == 0)
            return true;
    return false;
}

}  // namespace

// The ctl and journal subcommands are dispatched before any application object is made, since each
// creates its own; everything else runs as the window or the headless service.
int main(int argc, char** argv)
{
    // "tolvane ctl ...": the command-line control of a running Tolvane.
    if (argc > 1 && std::strcmp(argv[1], "ctl") == 0)
        return tolvane::run_ctl(argc, argv);
    // "tolvane journal ...": the list of transfers.
    if (argc > 1 && std::strcmp(argv[1], "journal") == 0)
        return tolvane::journal::run_journal_command(argc, argv);

#if TOLVANE_HAVE_WINDOW
    // A window is used only when no script trial is asked for and window_wanted agrees; the choice
    // also picks the kind of application object.
    const bool window = !script_trial_wanted(argc, argv) && tolvane::window_wanted(argc, argv);
    std::unique_ptr<QCoreApplication> application =
        window ? tolvane::create_window_application(argc, argv)
               : std::make_unique<QCoreApplication>(argc, argv);
#else
    auto application = std::make_unique<QCoreApplication>(argc, argv);
#endif
    // Set after the application exists; addVersionOption prints this version.
    QCoreApplication::setApplicationName("Tolvane");
    QCoreApplication::setApplicationVersion(TOLVANE_VERSION);

    QCommandLineParser parser;
    parser.setApplicationDescription("Tolvane: DNC server for CNC machine tools.");
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption headless("headless", "Run without windows until SIGTERM or SIGINT.");
    const QCommandLineOption data("data", "Use DIR as the user data folder (holds dnc.ini).", "DIR");
    const QCommandLineOption check(
        "check-config",
        "Print every machine's effective settings as Section.Key=value, then the load errors as "
        "Section.Key: text, and exit: 0 when all is well, 1 when there were errors, 2 when the "
        "data folder or its dnc.ini is missing.");
    const QCommandLineOption run_script(
        "run-script",
        "Run FILE as the machine's output line script over each --line TEXT (or over each line of "
        "standard input) and print the lines that would go out; with --event, run it once as the "
        "send or receive script. Errors go to standard error as file:line:column: message, with "
        "exit code 1; 2 when the data folder, its dnc.ini or the machine is missing.",
        "FILE");
    const QCommandLineOption machine("machine", "With --run-script: the machine whose settings apply.",
                                     "NAME");
    const QCommandLineOption line("line", "With --run-script: a line to run the script over (repeatable).",
                                  "TEXT");
    const QCommandLineOption event("event", "With --run-script: run it as the send or receive script.",
                                   "send|receive");
    const QCommandLineOption system_bus(
        "system-bus", "Offer automation on the system bus instead of the session bus (the "
                      "headless face run as a system service).");
    parser.addOptions({headless, data, check, run_script, machine, line, event, system_bus});
    parser.addPositionalArgument("<machine>", "Select the machine of that name.", "[<machine>]");
    parser.addPositionalArgument("ctl", "tolvane ctl COMMAND: control a running Tolvane "
                                        "(tolvane ctl --help lists the commands).", "[ctl ...]");
    parser.addPositionalArgument("journal", "tolvane journal [--machine M] [--file NAME] [--since DATE] "
                                            "[--json]: list the transfers.", "[journal ...]");
    // process() ends the program itself on a bad option, --help or --version.
    parser.process(*application);

    // --check-config and --run-script return before the single-instance check, so they run beside
    // a running copy.
    if (parser.isSet(check))
        return tolvane::print_check_config(parser.value(data));
    if (parser.isSet(run_script)) {
        tolvane::ScriptTrialOptions trial;
        trial.data_dir = parser.value(data);
        trial.script = parser.value(run_script);
        trial.machine_name = parser.value(machine);
        trial.lines = parser.values(line);
        trial.event = parser.value(event);
        return tolvane::run_script_trial(trial);
    }

    // One running copy per user and data folder: a later start hands its
    // file over and ends (unless MultiInstance=1).
    std::unique_ptr<tolvane::instance::InstanceServer> instance;
    // user_data exists only inside this if, which runs when the data folder's settings do not
    // allow several copies.
    if (const QString user_data = tolvane::get_user_data_path(parser.value(data));
        !tolvane::instance::multi_instance_allowed(user_data)) {
        namespace ti = tolvane::instance;
        const QString path = ti::socket_path(user_data);
        QString error;
        switch (ti::InstanceServer::claim(path, &instance, &error)) {
        case ti::InstanceServer::Claim::Owned:
            break;
        // Without a working check the start goes on as if it owned the instance.
        case ti::InstanceServer::Claim::Failed:
            std::fprintf(stderr, "tolvane: no single-instance check: %s\n", qPrintable(error));
            break;
        case ti::InstanceServer::Claim::Running: {
            QString file;
            // The first positional argument that names an existing file is handed over; the others
            // are ignored.
            for (const QString& arg : parser.positionalArguments())
                if (QFileInfo(arg).isFile()) {
                    file = arg;
                    break;
                }
            // The running copy may ask the operator about unsaved text first.
            if (!ti::hand_over(path, file, 120000, &error)) {
                std::fprintf(stderr, "tolvane: Tolvane runs on %s but the hand-over failed: %s\n",
                             qPrintable(user_data), qPrintable(error));
                return 1;
            }
            // An empty file name means the running copy was only brought forward.
            if (file.isEmpty())
                std::fprintf(stderr, "tolvane: Tolvane already runs on %s; it was brought forward\n",
                             qPrintable(user_data));
            else
                std::fprintf(stderr, "tolvane: handed %s to the Tolvane running on %s\n",
                             qPrintable(QFileInfo(file).absoluteFilePath()), qPrintable(user_data));
            return 0;
        }
        }
    }

    tolvane::StartOptions options;
    options.data_dir = parser.value(data);
    options.system_bus = parser.isSet(system_bus);
    // A machine is selected by an argument such as "<Mill 2>": open 0 and close 7 give mid(1, 6) =
    // "Mill 2"; without '>' the rest of the text is taken, and a later such argument replaces an
    // earlier one.
    for (const QString& arg : parser.positionalArguments())
        if (arg.contains('<')) {
            const qsizetype open = arg.indexOf('<');
            const qsizetype close = arg.indexOf('>', open);
            options.machine_name = arg.mid(open + 1, close < 0 ? -1 : close - open - 1);
        }
#if TOLVANE_HAVE_WINDOW
    // The window also receives the positional arguments, including file names.
    if (window)
        return tolvane::run_window(options, parser.positionalArguments(), instance.get());
#endif
    // Reached without a window, or in a build without one; the instance pointer may be null when
    // no check was made.
    return tolvane::run_headless(options, instance.get());
}
