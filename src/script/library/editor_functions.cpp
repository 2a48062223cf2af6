// Script functions of the machine's editor (line numbers 1-based, the
// frame's own zero-based) and the machine's folder and extension settings.
// Every access to the frame runs on the main thread.

#include "core/machine_table.h"
#include "core/paths.h"
#include "core/status.h"
#include "script/host_library.h"
#include "script/library/script_design_ops.h"
#include "script/library/script_library_support.h"

#include <QDir>
#include <algorithm>

namespace tolvane {

namespace {

using script::Value;
using script::ValueList;

// A change a script made to the editor's text: the text needs saving.
void mark_edited(ScriptEngine& e, MachineView& v)
{
    // Two flags are set: the machine record's memo_modified and the view's own modified state.
    // ClearEditor resets the same two, so they move together.
    machine_record(e.tag()).memo_modified = true;
    v.set_modified(true);
}

// Faults unless 1 <= index <= count, counting in the script's 1-based numbering, so an empty
// editor (count 0) rejects every index. Taking a long long lets an out-of-range script integer be
// checked before it is narrowed to int.
void check_line_number(long long index, int count)
{
    if (index < 1 || index > count)
        script::fault(QStringLiteral("Invalid Line Number: %1").arg(index));
}

// A folder setting written by a script: normalised like the settings file's
// folders, and only a folder inside the machine's request roots (or empty:
// the machine falls back to the file list's folder), so a script cannot
// widen what the machine's requests reach.
QString checked_folder(ScriptEngine& e, const QString& value)
{
    // Blanks are trimmed and backslashes turned into slashes before normalize_folder, so "C:\Jobs"
    // and "C:/Jobs" are checked the same way.
    const QString folder = normalize_folder(value.trimmed().replace(QLatin1Char('\\'), QLatin1Char('/')));
    // An empty setting skips the root check and is stored empty.
    if (folder.isEmpty())
        return folder;
    const auto& inside = required_hook(script_transfer_hooks().inside_request_roots, "Folder Settings");
    // The relative-path test comes first, so a relative folder faults without the request roots
    // being consulted.
    if (!QDir::isAbsolutePath(folder) || !inside(e.tag(), QDir::cleanPath(folder)))
        script::fault(QStringLiteral("Outside Request Folders: ") + value);
    // The stored form goes through QDir::cleanPath, so "/jobs/a/../b" becomes "/jobs/b" before
    // with_trailing_slash.
    return with_trailing_slash(QDir::cleanPath(folder));
}

// Registers one String property over the MachineSettingsRecord member that field points to.
// DefaultSaveDir and DefaultReadDir thus share one getter and one setter, and every write goes
// through checked_folder.
void add_folder_property(HostLibrary& library, const char* name, QString MachineSettingsRecord::*field)
{
    library.add_property(
        QLatin1String(name), HostParamType::String,
        [field](ScriptEngine& e) {
            return on_main(e, [&] { return Value(script_machine(e).rec.*field); });
        },
        [field](ScriptEngine& e, const Value& v) {
            // The script value is turned into text before the hand-over. The folder check and the
            // store both run on the main thread.
            const QString text = v.to_string();
            on_main(e, [&] { script_machine(e).rec.*field = checked_folder(e, text); });
        });
}

}  // namespace

// Scripts number lines from 1. The functions convert at the boundary (caret_line() + 1 going out,
// index - 1 coming in), and each read or change of the view happens inside an on_main hand-over.
void register_editor_functions(HostLibrary& library)
{
    const auto none = HostResultKind::None;
    const auto variant = HostResultKind::Variant;
    const auto integer = HostResultKind::Integer;

    add_folder_property(library, "DefaultSaveDir", &MachineSettingsRecord::DefaultSaveDirectory);
    add_folder_property(library, "DefaultReadDir", &MachineSettingsRecord::DefaultReadDirectory);
    library.add_property(
        QStringLiteral("DefaultExt"), HostParamType::String,
        [](ScriptEngine& e) { return on_main(e, [&] { return Value(script_machine(e).rec.DefaultExtension); }); },
        [](ScriptEngine& e, const Value& v) {
            // Unlike the folders, the extension is only trimmed and normalised, with no root
            // check.
            const QString ext = normalize_extension(v.to_string().trimmed());
            on_main(e, [&] { script_machine(e).rec.DefaultExtension = ext; });
        });

    library.add_function("LineCount", "", integer, [](ScriptEngine& e, const ValueList&) {
        return on_main(e, [&] { return Value(script_view(e).line_count()); });
    });
    library.add_function("CurrentLineNum", "", integer, [](ScriptEngine& e, const ValueList&) {
        return on_main(e, [&] { return Value(script_view(e).caret_line() + 1); });
    });
    library.add_function("CurrentLine", "", variant, [](ScriptEngine& e, const ValueList&) {
        return on_main(e, [&] {
            MachineView& v = script_view(e);
            return Value(v.line(v.caret_line()));
        });
    });
    library.add_function("SetCurrentLine", "S: string", none, [](ScriptEngine& e, const ValueList& a) {
        on_main(e, [&] {
            MachineView& v = script_view(e);
            // An empty editor gets its first line.
            const int caret = std::clamp(v.caret_line(), 0, std::max(v.line_count() - 1, 0));
            v.replace_lines(caret, 1, {a[0].string_value()});
            mark_edited(e, v);
        });
        return Value();
    });
    library.add_function("GetLine", "Index: Integer", variant, [](ScriptEngine& e, const ValueList& a) {
        // The index is read before the hand-over. An out-of-range index, 0 included, gives an
        // empty string here instead of the fault that SetLine and DeleteLine raise.
        const long long index = a[0].int_value();
        return on_main(e, [&] {
            MachineView& v = script_view(e);
            return Value(index >= 1 && index <= v.line_count() ? v.line(int(index - 1)) : QString());
        });
    });
    library.add_function("SetLine", "Index: Integer; Line: string", none,
                         [](ScriptEngine& e, const ValueList& a) {
                             const long long index = a[0].int_value();
                             on_main(e, [&] {
                                 MachineView& v = script_view(e);
                                 // The check uses the current count on the main thread, so
                                 // SetLine(6, ...) on 5 lines is rejected, not appended.
                                 check_line_number(index, v.line_count());
                                 v.replace_lines(int(index - 1), 1, {a[1].string_value()});
                                 mark_edited(e, v);
                             });
                             return Value();
                         });
    library.add_function("InsertLine", "S: string", none, [](ScriptEngine& e, const ValueList& a) {
        on_main(e, [&] {
            MachineView& v = script_view(e);
            const int caret = std::clamp(v.caret_line(), 0, v.line_count());
            v.replace_lines(caret, 0, {a[0].string_value()});
            // The caret stays on its line, now one further down, so lines
            // inserted one after the other keep their order.
            v.move_caret_to_line(caret + 1);
            mark_edited(e, v);
        });
        return Value();
    });
    library.add_function("DeleteLine", "Index: Integer", none, [](ScriptEngine& e, const ValueList& a) {
        const long long index = a[0].int_value();
        on_main(e, [&] {
            MachineView& v = script_view(e);
            check_line_number(index, v.line_count());
            const int caret = v.caret_line();
            v.replace_lines(int(index - 1), 1, {});
            if (caret >= index)
                v.move_caret_to_line(std::max(caret - 1, 0));
            mark_edited(e, v);
        });
        return Value();
    });
    library.add_function("AddLine", "Line: string", none, [](ScriptEngine& e, const ValueList& a) {
        on_main(e, [&] {
            MachineView& v = script_view(e);
            // The line goes after the last one wherever the caret is; the caret is not moved here.
            v.append_line(a[0].string_value());
            mark_edited(e, v);
        });
        return Value();
    });
    library.add_function("GotoLine", "Index: Integer", none, [](ScriptEngine& e, const ValueList& a) {
        const long long index = a[0].int_value();
        on_main(e, [&] {
            MachineView& v = script_view(e);
            const int n = v.line_count();
            // An empty editor has no line to move to, so the call does nothing.
            if (n == 0)
                return;
            v.move_caret_to_line(int(std::clamp<long long>(index, 1, n) - 1));
        });
        return Value();
    });
    library.add_function("SelectStart", "", integer, [](ScriptEngine& e, const ValueList&) {
        return on_main(e, [&] {
            MachineView& v = script_view(e);
            const int first = v.selection_start_line();
            // A negative start line means no selection, so the caret's line stands in; the result
            // is 1-based.
            return Value((first >= 0 ? first : v.caret_line()) + 1);
        });
    });
    library.add_function("SelectEnd", "", integer, [](ScriptEngine& e, const ValueList&) {
        return on_main(e, [&] {
            MachineView& v = script_view(e);
            const int last = v.selection_end_line();
            // Same rule as SelectStart: with no selection the caret's line is both start and end.
            return Value((last >= 0 ? last : v.caret_line()) + 1);
        });
    });
    library.add_function("SelectLines", "StartLine: Integer; EndLine: Integer", none,
                         [](ScriptEngine& e, const ValueList& a) {
                             const long long first = a[0].int_value();
                             const long long last = a[1].int_value();
                             on_main(e, [&] {
                                 MachineView& v = script_view(e);
                                 const long long n = v.line_count();
                                 if (n == 0)
                                     return;
                                 // Both ends are clamped to 1..n, made 0-based and then ordered,
                                 // so SelectLines(8, 3) on 10 lines selects 0-based 2 through 7.
                                 const long long a0 = std::clamp<long long>(first, 1, n) - 1;
                                 const long long a1 = std::clamp<long long>(last, 1, n) - 1;
                                 v.select_lines(int(std::min(a0, a1)), int(std::max(a0, a1)));
                             });
                             return Value();
                         });
    library.add_function("SelectAll", "", none, [](ScriptEngine& e, const ValueList&) {
        on_main(e, [&] { script_view(e).select_all(); });
        return Value();
    });
    library.add_function("ClearEditor", "", variant, [](ScriptEngine& e, const ValueList&) {
        on_main(e, [&] {
            MachineView& v = script_view(e);
            // Clearing also resets both modified flags, so an emptied editor does not count as an
            // unsaved change, unlike the edits that call mark_edited.
            v.clear_document();
            v.set_modified(false);
            machine_record(e.tag()).memo_modified = false;
        });
        return Value();
    });
    library.add_function("LoadFile", "Filename: string", none, [](ScriptEngine& e, const ValueList& a) {
        const QString name = a[0].string_value();
        on_main(e, [&] {
            // The name is resolved and checked for reading before anything is loaded.
            const QString path = script_path_or_fault(e, name, ScriptPathUse::Read);
            const auto& load = required_hook(script_transfer_hooks().load_file, "LoadFile");
            load(e.tag(), path);  // a missing file is noted there; the name is kept all the same
            // Both global_filename and the displayed name take the resolved path, not the text the
            // script passed.
            script_machine(e).rec.global_filename = path;
            set_and_display_filename(e.tag(), path);
        });
        return Value();
    });
    library.add_function("AddFile", "Filename: String", variant, [](ScriptEngine& e, const ValueList& a) {
        const QString name = a[0].string_value();
        on_main(e, [&] {
            const QString path = script_path_or_fault(e, name, ScriptPathUse::Read);
            QStringList lines;
            // A file that cannot be read faults with the name as given. Otherwise its lines are
            // appended one by one after the existing text, and the text counts as edited.
            if (!read_text_lines(path, &lines))
                script::fault(QStringLiteral("Can't find Filename ") + name);
            MachineView& v = script_view(e);
            for (const QString& line : lines)
                v.append_line(line);
            mark_edited(e, v);
        });
        return Value();
    });
}

}  // namespace tolvane
