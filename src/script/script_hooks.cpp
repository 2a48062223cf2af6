#include "script/script_hooks.h"

#include "core/app_state.h"
#include "core/app_view.h"
#include "core/engine_hooks.h"
#include "core/machine_table.h"
#include "core/main_thread.h"
#include "core/messages.h"
#include "script/library/script_design_ops.h"
#include "script/script_engine.h"
#include "script/script_watchdog.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>

namespace tolvane {

namespace {

const QString& script_error_title()
{
    static const QString title = QStringLiteral("Script Error");
    return title;
}

const QString& script_file_name(const MachineSettingsRecord& r, int kind)
{
    switch (kind) {
    case ScriptInputLine: return r.ReceiveLineScript;
    case ScriptOutputLine: return r.SendLineScript;
    case ScriptSendButton: return r.SendButtonScript;
    default: return r.ReceiveButtonScript;
    }
}

ScriptErrorReporter& error_reporter()
{
    static ScriptErrorReporter reporter;
    return reporter;
}

void report_script_error(const ScriptError& error, const QString& box_text)
{
    if (const ScriptErrorReporter& reporter = error_reporter())
        reporter(error, box_text);
    else
        show_message(script_error_title(), box_text, MsgAlwaysWindow);
}

bool& compiled_flag(MachineSettingsRecord& r, int kind) { return r.compiled[std::size_t(kind - 1)]; }

// The machine's engine in turn for the lifetime of this object. Off the main
// thread it waits for the turn; the main thread waits with its events going
// (user input held back), so a holder that hands work to the main thread
// meanwhile is served, and it works on behalf of a holder whose hand-over it
// is running now (that holder waits for it). ok() is false when the machine
// has no engine or its engine is closed: nothing may be run then.
class MachineTurn {
public:
    explicit MachineTurn(int current_machine)
    {
        if (!machine_exists(current_machine))
            return;
        engine_ = machine(current_machine).script_engine;
        if (!engine_)
            return;
        if (!on_main_thread() || !QCoreApplication::instance()) {
            // Without an application there are no events to keep going.
            held_ = engine_->take_turn() != ScriptEngine::Turn::Closed;
            return;
        }
        for (;;) {
            if (main_thread_serves(engine_->turn_holder())) {
                lent_ = true;
                return;
            }
            QEventLoop loop;
            QPointer<QEventLoop> waiting(&loop);
            const ScriptEngine::Turn turn = engine_->try_take_turn_or_notify([waiting] {
                run_on_main([waiting] {
                    if (waiting)
                        waiting->quit();
                });
            });
            if (turn == ScriptEngine::Turn::Closed)
                return;
            if (turn != ScriptEngine::Turn::Busy) {
                held_ = true;
                return;
            }
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
    }
    ~MachineTurn()
    {
        if (held_)
            engine_->give_turn();
    }
    MachineTurn(const MachineTurn&) = delete;
    MachineTurn& operator=(const MachineTurn&) = delete;

    bool ok() const { return held_ || lent_; }
    ScriptEngine* engine() const { return engine_.get(); }

private:
    std::shared_ptr<ScriptEngine> engine_;
    bool held_ = false;
    bool lent_ = false;
};

// Runs what the machine's engine holds within the budget of its kind
// (ScriptTimeLimit). The caller holds the engine's turn.
ScriptRunResult run_loaded_script(ScriptEngine& engine, int kind)
{
    const bool line_script = kind == ScriptInputLine || kind == ScriptOutputLine;
    return engine.run(script_time_limit_ms(app().service, line_script));
}

// A failing run (one stopped by its budget too) in the script error box with
// the script's file, line and column. Shown after the turn is given back, so
// the machine's other scripts never wait for the box.
void report_failed_run(const ScriptRunResult& result)
{
    if (result.status == ScriptRunStatus::Failed)
        report_script_error(result.error, result.error.text());
}

// A script that could not be loaded: its error and the box's text.
struct LoadFailure {
    ScriptError error;
    QString text;
    bool empty() const { return text.isEmpty(); }
    void report() const
    {
        if (!empty())
            report_script_error(error, text);
    }
};

void clear_globals_in_turn(Machine& m)
{
    for (script::Value& g : m.script_globals)
        g = 0;
}

// load_machine_script's steps in the turn; what failed, if anything.
LoadFailure load_in_turn(int current_machine, int kind, ScriptEngine* engine)
{
    Machine& m = machine(current_machine);
    MachineSettingsRecord& r = m.rec;
    r.compiled.fill(false);
    m.print_buffer.clear();
    clear_globals_in_turn(m);
    if (kind < ScriptInputLine || kind > ScriptReceiveButton)
        return {};
    const QString file = script_file_name(r, kind);
    if (file.isEmpty() || !engine)
        return {};
    if (!engine->load_file(file)) {
        const QString cannot = kind == ScriptReceiveButton ? QStringLiteral("Cannot load ")
                                                           : QStringLiteral("Cannot Load ");
        const ScriptError error = engine->load_error();
        return {error, cannot + file + QStringLiteral(" -") + error.place_and_message()};
    }
    compiled_flag(r, kind) = engine->ready();
    return {};
}

}  // namespace

std::shared_ptr<ScriptEngine> create_machine_script_engine(int current_machine)
{
    return std::make_shared<ScriptEngine>(current_machine);
}

void clear_script_globals(int current_machine)
{
    if (!machine_exists(current_machine))
        return;
    MachineTurn turn(current_machine);
    if (turn.ok() || !turn.engine())
        clear_globals_in_turn(machine(current_machine));
}

int load_machine_script(int current_machine, int kind)
{
    if (!machine_exists(current_machine))
        return -1;
    LoadFailure failure;
    {
        MachineTurn turn(current_machine);
        if (turn.engine() && !turn.ok())
            return -1;  // the machine is closing
        failure = load_in_turn(current_machine, kind, turn.engine());
    }
    failure.report();
    return -1;
}

void run_button_script(int current_machine, int kind)
{
    if (!machine_exists(current_machine))
        return;
    LoadFailure failure;
    ScriptRunResult result;
    {
        MachineTurn turn(current_machine);
        if (!turn.ok())
            return;
        failure = load_in_turn(current_machine, kind, turn.engine());
        if (failure.empty() && compiled_flag(machine_record(current_machine), kind))
            result = run_loaded_script(*turn.engine(), kind);
    }
    failure.report();
    report_failed_run(result);
}

bool run_script_file(int current_machine, const QString& path)
{
    if (!machine_exists(current_machine))
        return false;
    LoadFailure failure;
    ScriptRunResult result;
    {
        MachineTurn turn(current_machine);
        if (!turn.ok() || !turn.engine())
            return false;
        Machine& m = machine(current_machine);
        m.rec.compiled.fill(false);
        clear_globals_in_turn(m);
        if (!turn.engine()->load_file(path)) {
            const ScriptError error = turn.engine()->load_error();
            failure = {error, QStringLiteral("Cannot Load ") + path + QStringLiteral(" -") +
                                  error.place_and_message()};
        } else if (turn.engine()->ready()) {
            result = run_loaded_script(*turn.engine(), ScriptSendButton);
        }
    }
    failure.report();
    report_failed_run(result);
    return failure.empty() && result.status != ScriptRunStatus::Failed &&
           result.status != ScriptRunStatus::Halted;
}

bool run_output_line_script(int current_machine, QString* line)
{
    const int i = current_machine;
    if (!machine_exists(i))
        return false;
    MachineSettingsRecord& r = machine_record(i);
    ScriptRunResult result;
    {
        MachineTurn turn(i);
        if (!turn.ok())
            return false;  // the machine is closing
        r.global_basic_line = *line;
        if (compiled_flag(r, ScriptOutputLine)) {
            result = run_loaded_script(*turn.engine(), ScriptOutputLine);
            if (result.status == ScriptRunStatus::Failed || result.status == ScriptRunStatus::Halted) {
                // A line the script did not finish never goes out as it stands.
                r.abort2 = true;
            }
        }
        *line = r.global_basic_line;
    }
    report_failed_run(result);
    return result.status != ScriptRunStatus::Failed && result.status != ScriptRunStatus::Halted;
}

QString run_input_line_script(int current_machine, const QString& line)
{
    const int i = current_machine;
    if (!machine_exists(i))
        return line;
    MachineSettingsRecord& r = machine_record(i);
    QString text = line;
    ScriptRunResult result;
    {
        MachineTurn turn(i);
        if (!turn.ok())
            return line;
        r.global_basic_line = line;
        if (!compiled_flag(r, ScriptInputLine))
            return line;
        result = run_loaded_script(*turn.engine(), ScriptInputLine);
        if (result.status == ScriptRunStatus::Failed) {
            // Reported once (a run stopped by its time limit too, so a script
            // that loops holds its machine once, not on every line); the rest
            // of the reception arrives unchanged.
            compiled_flag(r, ScriptInputLine) = false;
        } else if (result.ok()) {
            text = r.global_basic_line;
        }
    }
    report_failed_run(result);
    return text;
}

void halt_machine_script(int current_machine)
{
    if (ScriptEngine* engine = machine(current_machine).script_engine.get())
        engine->halt();
}

void set_script_error_reporter(ScriptErrorReporter reporter) { error_reporter() = std::move(reporter); }

void halt_all_scripts(int later_runs_ms) { ScriptWatchdog::shared().stop_all_runs(later_runs_ms); }

void install_script_hooks()
{
    register_script_design_ops();
    EngineHooks& hooks = engine_hooks();
    hooks.create_script_engine = create_machine_script_engine;
    // A machine that stops ends its script first: the send worker or port
    // thread that runs it is then never held by it.
    auto previous = hooks.stop_machine;
    hooks.stop_machine = [previous](int i) {
        if (machine_exists(i))
            if (ScriptEngine* engine = machine(i).script_engine.get())
                engine->close();
        if (previous)
            previous(i);
    };
}

}  // namespace tolvane
