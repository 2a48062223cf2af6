/*
 * Sends the simulator's lines to the right stream: the device path to standard output, events to
 * standard output in report mode or to standard error with a prefix otherwise, and failure
 * sentences always to standard error.
 */
#include "report.h"

#include <cstdio>

namespace tolvane::cncsim {

namespace {

// Each line is written with one fwrite and flushed at once, so a reader on a pipe sees it
// immediately.
void put_line(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

}  // namespace

void Report::device_path(const QString &path)
{
    put_line(stdout, path);
}

void Report::event(const QString &line)
{
    if (report_mode_)
        put_line(stdout, line);
    else
        put_line(stderr, QStringLiteral("cncsim: ") + line);
}

void Report::failure(const QString &event_line, const QString &message)
{
    if (report_mode_ && !event_line.isEmpty())
        put_line(stdout, event_line);
    put_line(stderr, QStringLiteral("cncsim: ") + message);
}

void Report::message(const QString &text)
{
    put_line(stderr, QStringLiteral("cncsim: ") + text);
}

}  // namespace tolvane::cncsim
