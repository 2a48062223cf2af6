// Script functions that drive the machine's transfers: writing to its port,
// sending files, restarting and multi-file sends, the frame's Stop and Reset,
// the auto-save trigger, and waiting.

#include "core/app_state.h"
#include "core/app_view.h"
#include "core/machine_table.h"
#include "core/messages.h"
#include "core/status.h"
#include "script/host_library.h"
#include "script/library/multi_file_list.h"
#include "script/library/script_design_ops.h"
#include "script/library/script_library_support.h"

#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <limits>

namespace tolvane {

namespace {

using script::Value;
using script::ValueList;

ScriptTransferHooks& hooks() { return script_transfer_hooks(); }

void write_or_fault(bool written)
{
    if (!written)
        script::fault(QStringLiteral("Cannot Write To Port"));
}

// SendFile: the file's lines through the single-line send step, without the
// output line script. True when every line went out; false when the file
// cannot be read (after asking whether to go on: Cancel aborts the
// transfer), and when the send was cancelled or the script halted on the way.
bool send_file(ScriptEngine& e, const QString& name)
{
    if (name.isEmpty())
        return false;
    const int i = e.tag();
    const auto& punch = required_hook(hooks().punch_line, "SendFile");
    const QString path = on_main(e, [&] {
        const QString completed = required_hook(hooks().complete_send_name, "SendFile")(name);
        const auto& inside = required_hook(hooks().inside_request_roots, "SendFile");
        if (!completed.isEmpty() && !inside(i, completed)) {
            note(i, QStringLiteral("Outside Request Folders: ") + name);
            return QString();
        }
        return completed;
    });
    if (path.isEmpty())
        return false;
    QStringList lines;
    if (!QFileInfo(path).isFile() || !read_text_lines(path, &lines)) {
        if (show_message(QStringLiteral("Cant Open file:"), path, MsgOkCancel) == ResultCancel)
            required_hook(hooks().abort_transfer, "SendFile")(i);
        return false;
    }
    MachineSettingsRecord& r = script_machine(e).rec;
    for (const QString& line : lines) {
        if (e.halt_requested())
            return false;
        r.global_skip_basic_flag = true;
        const int cancelled = punch(i, line);
        r.global_skip_basic_flag = false;
        if (cancelled != 0 || r.abort2)
            return false;
    }
    return true;
}

// Punch: ends the machine's send, resets the machine and sends the editor
// again from the start without reloading the output line script. The new
// send starts 500 ms later from the main thread's timer, so the window goes
// on meanwhile and the reset's halt has ended the calling script first.
void punch_again(ScriptEngine& e)
{
    const int i = e.tag();
    MachineSettingsRecord& r = script_machine(e).rec;
    required_hook(hooks().abort_transfer, "Punch")(i);
    r.RepeatSend = true;
    required_hook(hooks().end_punch, "Punch")(i);
    required_hook(hooks().finished_sending, "Punch")(i);
    required_hook(hooks().reset_action, "Punch")(i);
    r.global_skip_script_load = true;
    const auto send = required_hook(hooks().send_action, "Punch");
    QTimer::singleShot(500, [i, send] {
        if (machine_exists(i))
            send(i);
    });
}

// PunchMulti: see multi_file_list.h. The entries go from the last to the
// first; the end of each send loads the next (actions' send finish).
void punch_multi(ScriptEngine& e)
{
    const int i = e.tag();
    int n = 0;
    if (multi_file_list::exists()) {
        n = multi_file_list::size();
        if (n == 0) {
            multi_file_list::discard();
            return;
        }
    } else {
        const QStringList selected = app().view ? app().view->selected_files() : QStringList();
        n = int(selected.size());
        if (n == 0)
            return;
        multi_file_list::replace(selected);
    }
    const auto& load = required_hook(hooks().load_file, "PunchMulti");
    const auto send = required_hook(hooks().send_action, "PunchMulti");
    MachineSettingsRecord& r = script_machine(e).rec;
    r.global_script_file_flag = true;
    r.WaitForSignalChecked = true;
    r.global_script_file_counter = n;
    const QString last = multi_file_list::entry(n - 1).value_or(QString());
    load(i, last);
    r.global_filename = last;
    set_and_display_filename(i, last);
    // The Send action loads the machine's scripts into this engine, which
    // refuses while the calling script runs: it starts once the script step
    // is over.
    run_on_main([i, send] {
        if (machine_exists(i))
            send(i);
    });
}

// AddBatchFile: every line of an existing file is a file name for the list;
// names outside the request folders are left out with a note.
void add_batch_file(ScriptEngine& e, const QString& name)
{
    const int i = e.tag();
    on_main(e, [&] {
        const auto& resolve = required_hook(hooks().resolve_path, "AddBatchFile");
        const ScriptPath batch = resolve(i, name, ScriptPathUse::Read);
        if (!batch.ok()) {
            note(i, batch.error);
            return;
        }
        QStringList lines;
        if (!QFileInfo(batch.path).isFile() || !read_text_lines(batch.path, &lines))
            return;
        for (const QString& line : lines) {
            const QString entry = line.trimmed();
            if (entry.isEmpty())
                continue;
            const ScriptPath p = resolve(i, entry, ScriptPathUse::Read);
            if (p.ok())
                multi_file_list::append(p.path);
            else
                note(i, p.error);
        }
    });
}

}  // namespace

void register_transfer_control_functions(HostLibrary& library)
{
    const auto none = HostResultKind::None;
    const auto variant = HostResultKind::Variant;

    library.add_function("Output", "S: string", none, [](ScriptEngine& e, const ValueList& a) {
        write_or_fault(required_hook(hooks().write_text, "Output")(e.tag(), a[0].string_value()));
        return Value();
    });
    library.add_function("SendXon", "", none, [](ScriptEngine& e, const ValueList&) {
        write_or_fault(required_hook(hooks().write_char, "SendXon")(e.tag(), QChar(17)));
        return Value();
    });
    library.add_function("SendXoff", "", none, [](ScriptEngine& e, const ValueList&) {
        write_or_fault(required_hook(hooks().write_char, "SendXoff")(e.tag(), QChar(19)));
        return Value();
    });
    library.add_function("SendFile", "Filename: string", variant, [](ScriptEngine& e, const ValueList& a) {
        return Value(send_file(e, a[0].string_value()));
    });
    library.add_function("Punch", "", none, [](ScriptEngine& e, const ValueList&) {
        on_main(e, [&] { punch_again(e); });
        return Value();
    });
    library.add_function("PunchMulti", "", variant, [](ScriptEngine& e, const ValueList&) {
        on_main(e, [&] { punch_multi(e); });
        return Value();
    });
    library.add_function("AddMultiFile", "Filename: String", variant, [](ScriptEngine& e, const ValueList& a) {
        const QString name = a[0].string_value();
        on_main(e, [&] {
            const ScriptPath p = required_hook(hooks().resolve_path, "AddMultiFile")(e.tag(), name, ScriptPathUse::Read);
            if (p.ok())
                multi_file_list::append(p.path);
            else
                note(e.tag(), p.error);
        });
        return Value();
    });
    library.add_function("AddBatchFile", "Filename: String", variant, [](ScriptEngine& e, const ValueList& a) {
        add_batch_file(e, a[0].string_value());
        return Value();
    });
    library.add_function("FinishedSending", "", none, [](ScriptEngine& e, const ValueList&) {
        on_main(e, [&] { required_hook(hooks().finished_sending, "FinishedSending")(e.tag()); });
        return Value();
    });
    library.add_function("TriggerAutoSave", "Filename: string", none, [](ScriptEngine& e, const ValueList& a) {
        const QString name = a[0].string_value();
        on_main(e, [&] {
            // The reception is saved under this name by the request scan; a
            // name outside the request folders is refused now, not then.
            const QString path = script_path_or_fault(e, name, ScriptPathUse::Write);
            MachineSettingsRecord& r = script_machine(e).rec;
            r.trigger_autosave_flag = true;
            r.global_filename = path;
            set_and_display_filename(e.tag(), path);
            if (r.auto_dnc_flag)
                r.auto_receive_flag = true;
        });
        return Value();
    });
    library.add_function("Cancel", "", none, [](ScriptEngine& e, const ValueList&) {
        on_main(e, [&] { required_hook(hooks().stop_action, "Cancel")(e.tag()); });
        return Value();
    });
    library.add_function("Stop", "S: string", none, [](ScriptEngine& e, const ValueList& a) {
        const auto& abort = required_hook(hooks().abort_transfer, "Stop");
        const int answer = show_message(QStringLiteral("Warning"), a[0].string_value(), MsgAbortIgnore);
        if (answer == ResultAbort)
            e.halt();
        abort(e.tag());
        return Value();
    });
    library.add_function("ScriptReset", "", none, [](ScriptEngine& e, const ValueList&) {
        e.halt();
        on_main(e, [&] { script_machine(e).script_file.reset(); });
        return Value();
    });
    library.add_function("ResetButton", "", none, [](ScriptEngine& e, const ValueList&) {
        on_main(e, [&] { required_hook(hooks().reset_action, "ResetButton")(e.tag()); });
        return Value();
    });
    library.add_function("Wait", "Milliseconds: Integer", none, [](ScriptEngine& e, const ValueList& a) {
        script_wait(e, int(std::clamp<long long>(a[0].int_value(), 0, std::numeric_limits<int>::max())));
        return Value();
    });
    library.add_function("ProcessMessages", "", none, [](ScriptEngine& e, const ValueList&) {
        process_pending_events(e);
        return Value();
    });
    // Paper-tape functions of old punches: accepted so that old scripts run.
    library.add_function("PunchManRead", "S: string", none,
                         [](ScriptEngine&, const ValueList&) { return Value(); });
    library.add_function("PunchLeader", "Inches: Integer", none,
                         [](ScriptEngine&, const ValueList&) { return Value(); });
}

}  // namespace tolvane
