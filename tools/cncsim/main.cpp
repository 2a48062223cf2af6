// cncsim: a virtual CNC control on a pseudo-terminal. See `cncsim --help` and
// README.md in this folder.

#include "control_player.h"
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

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    SimOptions options;
    QString error;
    if (!parse_command_line(QCoreApplication::arguments().mid(1), &options, &error)) {
        Report::message(error);
        Report::message(QStringLiteral("see cncsim --help"));
        return 2;
    }
    if (options.help) {
        const QByteArray text = help_text().toLocal8Bit();
        std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
        return 0;
    }
    if (!options.save_dir.isEmpty() && !QDir().mkpath(options.save_dir)) {
        Report::message(QStringLiteral("cannot make the save folder %1").arg(options.save_dir));
        return 2;
    }
    if (!StopSignal::install()) {
        Report::message(QStringLiteral("cannot set up signal handling"));
        return 1;
    }

    PtyLine line;
    if (!line.open(&error) || (!options.link.isEmpty() && !line.make_link(options.link, &error))) {
        Report::message(error);
        return 1;
    }
    Report report(options.report_mode);
    report.device_path(line.device_path());

    ControlPlayer player(options, line, report);
    bool finished = false;
    try {
        const bool ok = player.run();
        finished = true;
        player.let_server_read(kLastBytesSeconds);
        if (!ok)
            return 1;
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
