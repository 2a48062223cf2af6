#include "headless/headless_machine_view.h"

#include <QDateTime>
#include <QFileInfo>
#include <cstdio>
#include <mutex>

namespace tolvane {

void print_status_line(const QString& who, const QString& text)
{
    static std::mutex out;
    const QByteArray line = (QTime::currentTime().toString("HH:mm:ss.zzz") + ' ' + who + ": " +
                             text + '\n').toUtf8();
    std::lock_guard lock(out);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

HeadlessMachineView::HeadlessMachineView(QString name) : name_(std::move(name)) {}

void HeadlessMachineView::show_status(const QString& text, const QString& label_colour,
                                      const QString&)
{
    status_colour_ = label_colour;
    if (text == status_)
        return;  // repeated identical texts need no new line
    status_ = text;
    print_status_line(name_, text);
}

void HeadlessMachineView::show_filename(const QString& full_name)
{
    filename_ = QFileInfo(full_name).fileName();
}

void HeadlessMachineView::show_port_status(const QString& text, bool)
{
    if (text == port_status_)
        return;
    port_status_ = text;
    print_status_line(name_, text);
}

}  // namespace tolvane
