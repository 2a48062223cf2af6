/*
 * Implements AppView without windows. Messages and errors are written with print_status_line and
 * kept for tests, file dialogs return empty strings, and programs start detached through QProcess.
 * A script-visible file list is kept as the browsed folder (home when unset), one selected entry
 * name and the selected files. Showing a folder resets the selection, and selecting an entry makes
 * it the selected file unless it is a folder item.
 */
#include "headless/headless_app_view.h"

#include "headless/headless_machine_view.h"

#include "core/file_list_items.h"
#include "core/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace tolvane {

std::unique_ptr<MachineView> HeadlessAppView::create_machine_view(int, const QString& name)
{
    // The machine index is ignored; the view only takes the name.
    return std::make_unique<HeadlessMachineView>(name);
}

QString HeadlessAppView::file_list_folder() const
{
    const QString home = QDir::homePath();
    return home.endsWith('/') ? home : home + '/';
}

QStringList HeadlessAppView::file_list_entries() const
{
    return file_list_items(browse_folder_.isEmpty() ? file_list_folder() : browse_folder_, filter_);
}

int HeadlessAppView::file_list_selected_entry() const
{
    // The index is looked up by name on each call, so it is -1 when nothing is selected or the
    // entry is no longer listed.
    return selected_entry_.isEmpty() ? -1 : int(file_list_entries().indexOf(selected_entry_));
}

void HeadlessAppView::select_file_list_entry(int index)
{
    const QStringList entries = file_list_entries();
    if (index < 0 || index >= entries.size())
        return;
    selected_entry_ = entries[index];
    // A folder item can be the selected entry but yields no selected files.
    selected_ = is_folder_item(selected_entry_) ? QStringList() : QStringList{selected_entry_};
}

bool HeadlessAppView::show_file_list_folder(const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    // The folder is stored absolute with a trailing slash. The selection is cleared because it
    // named an entry of the old list.
    browse_folder_ = with_trailing_slash(QDir(folder).absolutePath());
    selected_entry_.clear();
    selected_.clear();
    return true;
}

void HeadlessAppView::set_selected_files(const QStringList& files)
{
    selected_ = files;
    // The last file given becomes the selected entry.
    selected_entry_ = files.isEmpty() ? QString() : files.last();
}

int HeadlessAppView::ask(const QString&, const QString& heading, const QString& body, int)
{
    last_message_ = heading.isEmpty() ? body : heading + " " + body;
    // Newlines become blanks so the message prints as one status line; the answer is ResultNone
    // whatever the type.
    print_status_line("message", QString(last_message_).replace('\n', ' '));
    return ResultNone;
}

void HeadlessAppView::report_error(const QString& text)
{
    last_message_ = text;
    print_status_line("error", text);
}

void HeadlessAppView::run_program(const QString& program, const QStringList& arguments,
                                  const QString& folder)
{
    // Only a failure to start is reported; the program's outcome is never waited for.
    if (!QProcess::startDetached(program, arguments, folder))
        print_status_line("error", "Cannot start " + program);
}

}  // namespace tolvane
