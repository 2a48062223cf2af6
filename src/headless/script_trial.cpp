#include "headless/script_trial.h"

#include "comm/control_strings.h"
#include "comm/send_line.h"
#include "comm/send_settings.h"
#include "core/app_state.h"
#include "core/configuration.h"
#include "core/machine_table.h"
#include "core/paths.h"
#include "headless/headless_app_view.h"
#include "headless/headless_machine_view.h"
#include "script/script_engine.h"
#include "script/script_hooks.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <iostream>
#include <string>

namespace tolvane {

namespace {

void write_line(std::FILE* to, const QString& text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fflush(to);
}

// A machine frame whose status texts go to standard error, so standard
// output carries the script's lines only.
class TrialMachineView : public HeadlessMachineView {
public:
    explicit TrialMachineView(const QString& name) : HeadlessMachineView(name), name_(name) {}
    void show_status(const QString& text, const QString&, const QString&) override
    {
        write_line(stderr, name_ + ": " + text);
    }
    void show_port_status(const QString&, bool) override {}

private:
    QString name_;
};

class TrialAppView : public HeadlessAppView {
public:
    std::unique_ptr<MachineView> create_machine_view(int, const QString& name) override
    {
        return std::make_unique<TrialMachineView>(name);
    }
    int ask(const QString&, const QString& heading, const QString& body, int) override
    {
        write_line(stderr, "message: " + (heading.isEmpty() ? body : heading + " " + body));
        return ResultNone;
    }
    void report_error(const QString& text) override { write_line(stderr, "error: " + text); }
};

// "file:line:column: message", or "file: message" for an error without a place.
QString error_line(const ScriptError& e, const QString& script)
{
    const QString file = e.file.isEmpty() ? script : e.file;
    if (e.line <= 0)
        return QStringLiteral("%1: %2").arg(file, e.message);
    return QStringLiteral("%1:%2:%3: %4").arg(file).arg(e.line).arg(e.column).arg(e.message);
}

// What goes out for one line, as printed lines: without the end-of-block
// characters at its end, and a line break inside it (a line the script
// added) printed as a line break of its own.
QString printed_lines(const QString& out)
{
    QString text = send_line::remove_trailing_breaks(out);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// Reads standard input one line at a time (UTF-8; a CR before the LF goes).
bool read_input_line(QString* line)
{
    std::string text;
    if (!std::getline(std::cin, text))
        return false;
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    *line = QString::fromUtf8(text.data(), qsizetype(text.size()));
    return true;
}

// The data folder, its dnc.ini and the machine, selected as a start selects
// it; false (reason on standard error) when something is missing.
bool select_machine_section(const ScriptTrialOptions& o)
{
    AppState& a = app();
    a.user_data_path = get_user_data_path(o.data_dir);
    if (!QFileInfo(a.user_data_path).isDir()) {
        write_line(stderr, "tolvane: the data folder " + a.user_data_path + " does not exist");
        return false;
    }
    if (!QFileInfo(dnc_ini_path()).isFile()) {
        write_line(stderr, "tolvane: there is no dnc.ini in the data folder " + a.user_data_path);
        return false;
    }
    load_machine_list();
    load_application_keys();
    auto index_of = [&](const QString& name) {
        for (int i = 0; i < a.machine_names.size(); ++i)
            if (a.machine_names[i].compare(name, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    };
    int index = 0;
    if (!o.machine_name.isEmpty()) {
        index = index_of(o.machine_name);
        if (index < 0) {
            write_line(stderr, "tolvane: there is no machine " + o.machine_name + " in "
                                   + dnc_ini_path());
            return false;
        }
    } else if (!a.last_machine.isEmpty() && a.last_machine != "0") {
        index = std::max(0, index_of(a.last_machine));
    }
    // One machine, as in single-machine mode: its section is the selected one.
    a.multi_machine = false;
    a.selected_machine = index;
    return true;
}

// Line mode: the output line script over every line. 0, or 1 when the script
// failed (its error is printed already).
int run_lines(const ScriptTrialOptions& o, const bool& failed)
{
    MachineSettingsRecord& r = machine_record(0);
    r.SendLineScript = o.script;
    load_machine_script(0, ScriptOutputLine);
    if (failed || !r.compiled[ScriptOutputLine - 1])
        return 1;
    r.is_first_line = true;
    r.is_last_line = false;
    r.abort2 = false;
    const SendSettings s = SendSettings::from_record(r);

    const bool from_input = o.lines.isEmpty();
    int next_given = 0;
    auto next_line = [&](QString* line) {
        if (!from_input) {
            if (next_given >= o.lines.size())
                return false;
            *line = o.lines[next_given++];
            return true;
        }
        return read_input_line(line);
    };
    QString line;
    bool have = next_line(&line);
    while (have) {
        QString following;
        const bool more = next_line(&following);
        // As in the send: a blank line is skipped before the script sees it.
        if (!(s.StripBlankLines && line.isEmpty())) {
            QString out = send_line::prepare(
                s.strip_chars.isEmpty() ? line : tape::strip_characters(line, s.strip_chars), s.rules);
            r.is_last_line = !more;
            const bool go_on = run_output_line_script(0, &out);
            QCoreApplication::sendPostedEvents();  // the script's notes, in order
            if (!go_on)
                return 1;
            if (!out.isEmpty())  // an emptied line sends nothing
                write_line(stdout, printed_lines(out));
            r.is_first_line = false;
        }
        line = following;
        have = more;
    }
    return 0;
}

// Event mode: the send or receive script once, over the given lines as the
// editor, which is printed afterwards.
int run_event(const ScriptTrialOptions& o, const bool& failed)
{
    MachineSettingsRecord& r = machine_record(0);
    const bool send = o.event == QLatin1String("send");
    (send ? r.SendButtonScript : r.ReceiveButtonScript) = o.script;
    r.is_first_line = true;
    r.is_last_line = false;
    r.abort2 = false;
    MachineView* view = machine_view(0);
    if (view)
        view->set_lines(o.lines);
    run_button_script(0, send ? ScriptSendButton : ScriptReceiveButton);
    QCoreApplication::sendPostedEvents();
    if (failed)
        return 1;
    if (view)
        for (const QString& text : view->lines())
            write_line(stdout, text);
    return 0;
}

}  // namespace

int run_script_trial(const ScriptTrialOptions& options)
{
    if (!options.event.isEmpty() && options.event != QLatin1String("send")
        && options.event != QLatin1String("receive")) {
        write_line(stderr, "tolvane: --event takes send or receive, not " + options.event);
        return 2;
    }
    if (!select_machine_section(options))
        return 2;
    const ScriptTrialOptions& o = options;
    TrialAppView view;
    app().view = &view;
    bool failed = false;
    set_script_error_reporter([&failed, &o](const ScriptError& error, const QString&) {
        failed = true;
        write_line(stderr, error_line(error, o.script));
    });
    install_script_hooks();
    create_all_machines();
    load_machine_settings(0);

    const int code = o.event.isEmpty() ? run_lines(o, failed) : run_event(o, failed);
    QCoreApplication::sendPostedEvents();
    destroy_machine_table();
    set_script_error_reporter({});
    app().view = nullptr;
    return code;
}

}  // namespace tolvane
