/*
 * Routes messages and file dialogs to the application view on the main thread and builds the
 * dialog filter strings. Dialogs wait through run_on_main_blocking under a system id, so they
 * return what the user chose; running a program and reporting an error are queued and return at
 * once. With the remote app active, most messages become a note on the current machine's status
 * instead of a window.
 */
#include "core/messages.h"

#include "core/app_state.h"
#include "core/machine_table.h"
#include "core/main_thread.h"
#include "core/status.h"
#include "core/text_table.h"

namespace tolvane {
namespace {

// Hand-overs of system-wide dialogs use an id no machine has, so a closing
// machine never abandons them.
constexpr int kSystem = -1;

}  // namespace

QString message_body(const QString& text)
{
    // Paths are shown as they are: a blank put into them would show a path
    // that does not exist. The message window widens for a long one.
    return text;
}

int show_message(const QString& heading, const QString& text, int type)
{
    // With the remote app, only MsgAlwaysWindow opens a window; other types become a note and
    // return ResultNone at once.
    if (app().use_remote_app && type != MsgAlwaysWindow) {
        if (machine_entries() > 0)
            note(get_current_machine(), heading + " " + text);
        return ResultNone;
    }
    // Stays ResultCancel when no view exists to ask.
    int result = ResultCancel;
    run_on_main_blocking(kSystem, [&] {
        if (app().view)
            result = app().view->ask("Tolvane", heading, text, type);
    });
    return result;
}

namespace {

QString all_files_filter() { return text_of("T_ALL_FILES") + " (*.*)|*.*"; }

QString kind_filter(const QString& kind, const QString& extension)
{
    return text_of("T_KIND_FILES").arg(kind) + " (*." + extension + ")|*." + extension + "|" + all_files_filter();
}

}  // namespace

QString open_dialog_filter(const QString& kind, QString extension)
{
    if (extension.isEmpty())
        extension = "*";
    if (kind.isEmpty())
        return all_files_filter();
    // Removes only the first dot: ".nc" becomes "nc", giving the kind text with "(*.nc)|*.nc" and
    // then the all-files entry; an empty extension becomes "*".
    extension.remove(extension.indexOf('.'), extension.contains('.') ? 1 : 0);
    return kind_filter(kind, extension);
}

QString save_dialog_filter(const QString& kind, QString extension)
{
    extension.remove(extension.indexOf('.'), extension.contains('.') ? 1 : 0);
    // Here the dot goes before the empty check, so "." also becomes "*".
    if (extension.isEmpty())
        extension = "*";
    return kind_filter(kind, extension);
}

QString open_file_dialog(const QString& kind, const QString& extension, const QString& folder)
{
    // The suffix handed to the view keeps its dot and is "*" when the extension is empty.
    QString suffix = extension.isEmpty() ? QStringLiteral("*") : extension;
    QString result;
    run_on_main_blocking(kSystem, [&] {
        if (app().view)
            result = app().view->open_file(open_dialog_filter(kind, extension), suffix, folder);
    });
    return result;
}

QString save_file_dialog(const QString& kind, const QString& extension, const QString& folder,
                         bool ask_overwrite, const QString& suggested_name)
{
    QString suffix = extension;
    suffix.remove(suffix.indexOf('.'), suffix.contains('.') ? 1 : 0);
    // A "*" or ".*" extension gives an empty suffix.
    if (suffix == "*")
        suffix.clear();
    QString result;
    run_on_main_blocking(kSystem, [&] {
        if (app().view)
            result = app().view->save_file(save_dialog_filter(kind, extension), suffix, folder,
                                           ask_overwrite, suggested_name);
    });
    return result;
}

void run_program(const QString& program, const QStringList& arguments, const QString& folder)
{
    run_on_main([=] {
        if (app().view)
            app().view->run_program(program, arguments, folder);
    });
}

void report_error(const QString& text)
{
    run_on_main([text] {
        if (app().view)
            app().view->report_error(text);
    });
}

}  // namespace tolvane
