// Script functions of the main window's file list (one for all machines):
// its selected files, its folder and filter, and walking its items.

#include "core/app_state.h"
#include "core/app_view.h"
#include "core/file_list_items.h"
#include "core/machine_table.h"
#include "script/host_library.h"
#include "script/library/script_design_ops.h"
#include "script/library/script_library_support.h"

#include <QDir>

namespace tolvane {

namespace {

using script::Value;
using script::ValueList;

// The one file list lives on the app's view; the function faults when the app has no view.
AppView& app_view()
{
    if (!app().view)
        script::fault(QStringLiteral("No File List"));
    return *app().view;
}

// The first item from `from` on that is not a folder; -1 when none.
int next_file_item(const QStringList& items, int from)
{
    // A negative start counts as 0, so the search then begins at the first item.
    for (int k = std::max(from, 0); k < items.size(); ++k)
        if (!is_folder_item(items[k]))
            return k;
    return -1;
}

// SetListFolder: the folder a script shows must lie inside the machine's
// request folders, since the list's folder is what a machine without
// folders of its own falls back to and PunchMulti sends its selected files.
bool set_list_folder(ScriptEngine& e, const QString& name)
{
    // Backslashes become slashes and the path is cleaned before the checks. Trimming is used only
    // for the emptiness test, so a name of blanks returns false.
    const QString folder = QDir::cleanPath(QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')));
    // Empty and relative names return false without a fault; only a folder outside the request
    // roots faults.
    if (name.trimmed().isEmpty() || !QDir::isAbsolutePath(folder))
        return false;
    const auto& inside = required_hook(script_transfer_hooks().inside_request_roots, "SetListFolder");
    if (!inside(e.tag(), folder))
        script::fault(QStringLiteral("Outside Request Folders: ") + name);
    // The result is whatever show_file_list_folder reports.
    return app_view().show_file_list_folder(folder);
}

}  // namespace

// Selected-file indexes here are 0-based, unlike the editor's 1-based line numbers.
void register_file_list_functions(HostLibrary& library)
{
    const auto none = HostResultKind::None;
    const auto variant = HostResultKind::Variant;
    const auto integer = HostResultKind::Integer;

    library.add_function("GetSelectedFileCount", "", integer, [](ScriptEngine& e, const ValueList&) {
        return on_main(e, [&] { return Value(int(app_view().selected_files().size())); });
    });
    library.add_function("GetSelectedFilename", "Index: integer", variant,
                         [](ScriptEngine& e, const ValueList& a) {
                             const long long index = a[0].int_value();
                             return on_main(e, [&] {
                                 const QStringList files = app_view().selected_files();
                                 // Index 0 is the first selected file; an out-of-range index gives
                                 // an empty string.
                                 return Value(index >= 0 && index < files.size() ? files[int(index)] : QString());
                             });
                         });
    library.add_function("SetListFolder", "FolderName: string", variant, [](ScriptEngine& e, const ValueList& a) {
        const QString name = a[0].string_value();
        return on_main(e, [&] { return Value(set_list_folder(e, name)); });
    });
    library.add_function("ListFileFilter", "Filter: string", none, [](ScriptEngine& e, const ValueList& a) {
        on_main(e, [&] { app_view().set_file_list_filter(a[0].string_value()); });
        return Value();
    });
    library.add_function("ListFileCount", "", integer, [](ScriptEngine& e, const ValueList&) {
        // Every entry is counted, folder items included.
        return on_main(e, [&] { return Value(int(app_view().file_list_entries().size())); });
    });
    library.add_function("FirstListFile", "", none, [](ScriptEngine& e, const ValueList&) {
        on_main(e, [&] {
            AppView& v = app_view();
            // Selects the first entry that is not a folder. With no such entry the selection is
            // left as it was.
            const int k = next_file_item(v.file_list_entries(), 0);
            if (k >= 0)
                v.select_file_list_entry(k);
        });
        return Value();
    });
    library.add_function("NextListFile", "", none, [](ScriptEngine& e, const ValueList&) {
        on_main(e, [&] {
            AppView& v = app_view();
            // The search starts just after the selected entry, or at the first entry when the
            // selected index is negative.
            const int k = next_file_item(v.file_list_entries(), v.file_list_selected_entry() + 1);
            if (k >= 0)
                v.select_file_list_entry(k);
        });
        return Value();
    });
    library.add_function("FileNameFromList", "", variant, [](ScriptEngine& e, const ValueList&) {
        return on_main(e, [&] {
            AppView& v = app_view();
            const int k = v.file_list_selected_entry();
            const QStringList items = v.file_list_entries();
            QString path = k >= 0 && k < items.size() ? items[k] : QString();
            // A folder item loses its last character before it is returned; a one-character item
            // is returned whole. A missing or out-of-range selection gives an empty string.
            if (is_folder_item(path) && path.size() > 1)
                path.chop(1);
            return Value(path);
        });
    });
    library.add_function("IsLastListFile", "", variant, [](ScriptEngine& e, const ValueList&) {
        return on_main(e, [&] {
            AppView& v = app_view();
            const int count = int(v.file_list_entries().size());
            // True for an empty list, or when the selection is on the last entry or beyond. Folder
            // items count, so a selection followed only by folder items is not the last.
            return Value(count == 0 || v.file_list_selected_entry() >= count - 1);
        });
    });
}

}  // namespace tolvane
