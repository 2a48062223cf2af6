#include "headless/headless_app_view.h"

#include "headless/headless_machine_view.h"

#include <QDir>
#include <QProcess>

namespace tolvane {

std::unique_ptr<MachineView> HeadlessAppView::create_machine_view(int, const QString& name)
{
    return std::make_unique<HeadlessMachineView>(name);
}

QString HeadlessAppView::file_list_folder() const
{
    const QString home = QDir::homePath();
    return home.endsWith('/') ? home : home + '/';
}

int HeadlessAppView::ask(const QString&, const QString& heading, const QString& body, int)
{
    last_message_ = heading.isEmpty() ? body : heading + " " + body;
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
    if (!QProcess::startDetached(program, arguments, folder))
        print_status_line("error", "Cannot start " + program);
}

}  // namespace tolvane
