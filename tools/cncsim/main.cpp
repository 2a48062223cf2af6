// cncsim: a virtual CNC control on a pseudo-terminal. See `cncsim --help` and
// README.md in this folder.

#include "control_player.h"
#include "mazak_control.h"
#include "mazak_options.h"
#include "pty_line.h"
#include "report.h"
#include "sim_options.h"
#include "stop_signal.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

using namespace tolvane::cncsim;

// How long the simulator waits at its end for the server to read the last bytes.
constexpr double kLastBytesSeconds = 5.0;

// The Mazak mode: its own control on its own line (which a dropped line replaces).
static int run_mazak(const SimOptions &options, const MazakOptions &mazak)
{
    // Errors while setting up the line exit with 1; the line lives on the heap so that
    // MazakControl can own it and replace it when a fault drops the line.
    QString error;
    auto line = std::make_unique<PtyLine>();
    if (!line->open(&error) || (!options.link.isEmpty() && !line->make_link(options.link, &error))) {
        Report::message(error);
        return 1;
    }
    Report report(options.report_mode);
    report.device_path(line->device_path());
    // The link path is handed on so a line that replaces a dropped one is linked under the same
    // name.
    MazakControl control(mazak, std::move(line), options.link, report);
    try {
        const bool ok = control.run(options.wait_open, options.settle);
        if (!ok)
            return 1;
        report.event(QStringLiteral("done"));
        for (;;) {  // keep the line open until stopped
            // The line is reached through the control, since the local pointer was moved into it
            // and a dropped line swaps it for a new one.
            if (control.line().wait(TimePoint::max(), false).input)
                control.line().read_some();
        }
    } catch (const Interrupted &) {
        // A stop signal during the actions or during the idle loop ends here, and the exit code is
        // 0 in both cases.
        report.event(QStringLiteral("interrupted"));
    }
    return 0;
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    SimOptions options;
    QString error;
    // Usage errors exit with 2 and runtime failures with 1; the program name is left out of the
    // parsed arguments.
    if (!parse_command_line(QCoreApplication::arguments().mid(1), &options, &error)) {
        Report::message(error);
        Report::message(QStringLiteral("see cncsim --help"));
        return 2;
    }
    if (options.help) {
        const QByteArray text = (help_text() + mazak_help_text()).toLocal8Bit();
        std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
        return 0;
    }
    if (!options.wire_log.isEmpty() && !PtyLine::log_wire(options.wire_log, &error)) {
        Report::message(error);
        return 2;
    }
    if (!options.save_dir.isEmpty() && !QDir().mkpath(options.save_dir)) {
        Report::message(QStringLiteral("cannot make the save folder %1").arg(options.save_dir));
        return 2;
    }
    // Signal handling is installed before any line is opened or waited on.
    if (!StopSignal::install()) {
        Report::message(QStringLiteral("cannot set up signal handling"));
        return 1;
    }

    MazakOptions mazak;
    if (options.mazak && !parse_mazak_arguments(options.mazak_arguments, &mazak, &error)) {
        Report::message(error);
        Report::message(QStringLiteral("see cncsim --help"));
        return 2;
    }
    // Without a save folder of its own, the Mazak mode uses the general one, and only then is its
    // folder created.
    if (options.mazak && mazak.save_dir.isEmpty())
        mazak.save_dir = options.save_dir;
    if (options.mazak && !mazak.save_dir.isEmpty() && !QDir().mkpath(mazak.save_dir)) {
        Report::message(QStringLiteral("cannot make the save folder %1").arg(mazak.save_dir));
        return 2;
    }
    if (options.mazak)
        return run_mazak(options, mazak);

    PtyLine line;
    if (!line.open(&error) || (!options.link.isEmpty() && !line.make_link(options.link, &error))) {
        Report::message(error);
        return 1;
    }
    Report report(options.report_mode);
    report.device_path(line.device_path());

    ControlPlayer player(options, line, report);
    // Tells a stop signal inside run() apart from one during let_server_read() or idle().
    bool finished = false;
    try {
        const bool ok = player.run();
        finished = true;
        // This runs even when an action failed, so bytes already written reach the server before
        // the line closes.
        player.let_server_read(kLastBytesSeconds);
        if (!ok)
            return 1;
        // A run with neither command-line actions nor a script only keeps the line open.
        if (!options.actions.empty() || !options.script.isEmpty())
            report.event(QStringLiteral("done"));
        else
            player.idle();  // no actions: keep the line open until stopped
    } catch (const Interrupted &) {
        report.event(QStringLiteral("interrupted"));
        // Everything asked for was done unless report mode was cut short.
        if (player.any_failed() || (report.report_mode() && !finished && !options.actions.empty()))
            return 1;
    }
    return 0;
}
