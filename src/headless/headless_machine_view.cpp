/*
 * Keeps a machine's editor as one UTF-8 byte buffer plus a vector of line start offsets, and
 * prints status and port texts as timestamped lines on standard output. Lines are only ever
 * appended or the whole document rebuilt: replace_lines reads every line out, edits the list and
 * calls set_lines, which clears and appends again. Caret and selection are line indices, with -1
 * for no selection; clear_document drops the selection but keeps the caret. Status and port texts
 * print only when they change.
 */
#include "headless/headless_machine_view.h"

#include <QDateTime>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <mutex>

namespace tolvane {

void print_status_line(const QString& who, const QString& text)
{
    // One mutex for every caller, so lines written from several threads never interleave; the text
    // is built before locking to keep the lock short.
    static std::mutex out;
    const QByteArray line = (QTime::currentTime().toString("HH:mm:ss.zzz") + ' ' + who + ": " +
                             text + '\n').toUtf8();
    std::lock_guard lock(out);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

HeadlessMachineView::HeadlessMachineView(QString name) : name_(std::move(name)) {}

QString HeadlessMachineView::line(int index) const
{
    if (index < 0 || size_t(index) >= starts_.size())
        return QString();
    const qsizetype begin = starts_[size_t(index)];
    const qsizetype end =
        size_t(index) + 1 < starts_.size() ? starts_[size_t(index) + 1] : text_.size();
    return QString::fromUtf8(text_.constData() + begin, end - begin);
}

QStringList HeadlessMachineView::lines() const
{
    QStringList all;
    all.reserve(qsizetype(starts_.size()));
    for (int i = 0; i < line_count(); ++i)
        all.append(line(i));
    return all;
}

void HeadlessMachineView::set_lines(const QStringList& lines)
{
    clear_document();
    starts_.reserve(size_t(lines.size()));
    for (const QString& text : lines)
        append_line(text);
}

void HeadlessMachineView::append_line(const QString& text)
{
    // The offset is taken before appending, so an empty line shares its start with the next line
    // and still counts as one.
    starts_.push_back(text_.size());
    text_ += text.toUtf8();
}

void HeadlessMachineView::clear_document()
{
    text_ = QByteArray();
    // Assigning a fresh vector releases its capacity, which clear() would keep.
    starts_ = std::vector<qsizetype>();
    selection_start_ = selection_end_ = -1;
}

void HeadlessMachineView::move_caret_to_line(int index)
{
    // As in an editor, moving the caret ends the selection.
    caret_line_ = index;
    selection_start_ = selection_end_ = -1;
}

void HeadlessMachineView::select_lines(int first, int last)
{
    const int n = line_count();
    if (n == 0)
        return;
    first = std::clamp(first, 0, n - 1);
    last = std::clamp(last, first, n - 1);
    selection_start_ = first;
    selection_end_ = last;
    caret_line_ = last;
}

void HeadlessMachineView::select_all() { select_lines(0, line_count() - 1); }

void HeadlessMachineView::replace_lines(int first, int count, const QStringList& replacement)
{
    QStringList all = lines();
    // first may equal the line count, so a count of 0 there appends the replacement at the end.
    first = std::clamp(first, 0, int(all.size()));
    count = std::clamp(count, 0, int(all.size()) - first);
    all.remove(first, count);
    for (int k = 0; k < replacement.size(); ++k)
        all.insert(first + k, replacement[k]);
    // set_lines clears the selection, so it is saved and restored, unshifted by any change in line
    // count.
    const int start = selection_start_, end = selection_end_;
    set_lines(all);
    selection_start_ = start;
    selection_end_ = end;
    modified_ = true;
}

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
    // Only the name part is kept: "/nc/A.nc" becomes "A.nc".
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
