/*
 * Keeps the one direct send file and its sent and reported counts as globals behind a single
 * mutex, so the worker's reads and the main thread's close or reset always see a consistent state.
 * Each read takes one line and strips its line end.
 */
#include "comm/direct_send_file.h"

#include <QFile>

#include <memory>
#include <mutex>

namespace tolvane {
namespace direct_send_file {
namespace {

std::mutex g_mutex;
std::unique_ptr<QFile> g_file;
long long g_sent = 0;
long long g_reported = 0;

}  // namespace

bool open(const QString& file_name, QString* error)
{
    // The file is opened before the lock is taken, so a failed open leaves the previous file and
    // its counters untouched.
    auto file = std::make_unique<QFile>(file_name);
    if (!file->open(QIODevice::ReadOnly)) {
        if (error)
            *error = file_name + QStringLiteral(": ") + file->errorString();
        return false;
    }
    std::lock_guard lock(g_mutex);
    g_file = std::move(file);
    g_sent = 0;
    g_reported = 0;
    return true;
}

bool is_open()
{
    std::lock_guard lock(g_mutex);
    return g_file != nullptr;
}

void close()
{
    std::lock_guard lock(g_mutex);
    // Once reset, at_end reports true and read_line reports false.
    g_file.reset();
}

bool at_end()
{
    std::lock_guard lock(g_mutex);
    return !g_file || g_file->atEnd();
}

bool read_line(QString* line)
{
    std::lock_guard lock(g_mutex);
    if (!g_file || g_file->atEnd())
        return false;
    QByteArray raw = g_file->readLine();
    qsizetype n = raw.size();
    // Removes one LF and then one CR: "A\r\n" gives "A", while "A\r\r\n" gives "A\r".
    if (n > 0 && raw[n - 1] == '\n')
        --n;
    if (n > 0 && raw[n - 1] == '\r')
        --n;
    *line = QString::fromLatin1(raw.constData(), n);
    return true;
}

long long sent_chars()
{
    std::lock_guard lock(g_mutex);
    return g_sent;
}

void add_sent_chars(long long count)
{
    std::lock_guard lock(g_mutex);
    g_sent += count;
}

long long reported_chars()
{
    std::lock_guard lock(g_mutex);
    return g_reported;
}

void set_reported_chars(long long count)
{
    std::lock_guard lock(g_mutex);
    g_reported = count;
}

void reset_counters()
{
    std::lock_guard lock(g_mutex);
    g_sent = 0;
    g_reported = 0;
}

}  // namespace direct_send_file
}  // namespace tolvane
