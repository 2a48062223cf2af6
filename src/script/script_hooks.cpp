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

bool& compiled_flag(MachineSettingsRecord& r, int kind) { return r.compiled[std::size_t(kind - 1)]; }

// Runs what the machine's engine holds within the budget of its kind
// (ScriptTimeLimit); a failure, or a run stopped by the budget, is shown in
// the script error box with the script's file, line and column. Main thread.
ScriptRunResult run_loaded_script(int current_machine, int kind)
{
    ScriptEngine* engine = machine(current_machine).script_engine.get();
    if (!engine)
        return {};
    const bool line_script = kind == ScriptInputLine || kind == ScriptOutputLine;
    ScriptRunResult result = engine->run(script_time_limit_ms(app().service, line_script));
    if (result.status == ScriptRunStatus::Failed)
        show_message(script_error_title(), result.error.text(), MsgAlwaysWindow);
    return result;
}

}  // namespace

std::shared_ptr<ScriptEngine> create_machine_script_engine(int current_machine)
{
    return std::make_shared<ScriptEngine>(current_machine);
}

void clear_script_globals(int current_machine)
{
    for (script::Value& g : machine(current_machine).script_globals)
        g = 0;
}

int load_machine_script(int current_machine, int kind)
{
    Machine& m = machine(current_machine);
    MachineSettingsRecord& r = m.rec;
    r.compiled.fill(false);
    m.print_buffer.clear();
    clear_script_globals(current_machine);
    if (kind < ScriptInputLine || kind > ScriptReceiveButton)
        return -1;
    const QString file = script_file_name(r, kind);
    if (file.isEmpty() || !m.script_engine)
        return -1;
    if (!m.script_engine->load_file(file)) {
        const QString cannot = kind == ScriptReceiveButton ? QStringLiteral("Cannot load ")
                                                           : QStringLiteral("Cannot Load ");
        show_message(script_error_title(),
                     cannot + file + QStringLiteral(" -") + m.script_engine->load_error().place_and_message(),
                     MsgAlwaysWindow);
        return -1;
    }
    compiled_flag(r, kind) = m.script_engine->ready();
    return -1;
}

void run_button_script(int current_machine, int kind)
{
    load_machine_script(current_machine, kind);
    if (compiled_flag(machine_record(current_machine), kind))
        run_loaded_script(current_machine, kind);
}

bool run_output_line_script(int current_machine)
{
    const int i = current_machine;
    bool go_on = true;
    const bool ran = run_on_main_blocking(i, [i, &go_on] {
        if (!machine_exists(i) || !compiled_flag(machine_record(i), ScriptOutputLine))
            return;
        const ScriptRunResult result = run_loaded_script(i, ScriptOutputLine);
        if (result.status == ScriptRunStatus::Failed || result.status == ScriptRunStatus::Halted) {
            // A line the script did not finish never goes out as it stands.
            machine_record(i).abort2 = true;
            go_on = false;
        }
    });
    return ran && go_on;
}

QString run_input_line_script(int current_machine, const QString& line)
{
    const int i = current_machine;
    QString result = line;
    run_on_main_blocking(i, [i, &line, &result] {
        if (!machine_exists(i))
            return;
        MachineSettingsRecord& r = machine_record(i);
        r.global_basic_line = line;
        if (!compiled_flag(r, ScriptInputLine))
            return;
        const ScriptRunResult run = run_loaded_script(i, ScriptInputLine);
        if (run.status == ScriptRunStatus::Failed) {
            // Reported once (a run stopped by its time limit too, so a script
            // that loops holds the main thread once, not on every line); the
            // rest of the reception arrives unchanged.
            compiled_flag(r, ScriptInputLine) = false;
            return;
        }
        if (run.ok())
            result = r.global_basic_line;
    });
    return result;
}

void halt_machine_script(int current_machine)
{
    if (ScriptEngine* engine = machine(current_machine).script_engine.get())
        engine->halt();
}

void halt_all_scripts(int later_runs_ms) { ScriptWatchdog::shared().stop_all_runs(later_runs_ms); }

void install_script_hooks()
{
    register_script_design_ops();
    engine_hooks().create_script_engine = create_machine_script_engine;
}

}  // namespace tolvane
