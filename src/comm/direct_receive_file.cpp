/*
 * Holds the application's single direct receive file behind a mutex in a function-local static, so
 * the port thread writing lines and the main thread opening or closing the file never overlap.
 * Opening drops any previous file and zeroes the counts. Each line that is written adds to the
 * character count and raises a progress note once more than 500 characters have gone in since the
 * last note. A failed write cuts the file back to where that line began and closes it.
 */
#include "comm/direct_receive_file.h"

#include "comm/receive_engine.h"
#include "comm/receive_texts.h"
#include "core/machine_table.h"
#include "core/messages.h"
#include "core/status.h"

#include <QFile>

#include <memory>
#include <mutex>

namespace tolvane {
namespace {

// The application's one direct receive file and its counts.
struct DirectReceiveFile {
    std::mutex mutex;
    std::unique_ptr<QFile> file;
    qint64 count = 0;
    qint64 noted = 0;
};

DirectReceiveFile& direct()
{
    static DirectReceiveFile d;
    return d;
}

}  // namespace

bool open_direct_receive_file(const QString& file_name, QString* error)
{
    DirectReceiveFile& d = direct();
    std::lock_guard lock(d.mutex);
    // The old file is closed and the counts zeroed even when the new open then fails, so a failed
    // open leaves no file open.
    if (d.file)
        d.file->close();
    d.file.reset();
    d.count = 0;
    d.noted = 0;
    // Unbuffered: every line is with the file system when its write returns,
    // so a failure is seen at the line that caused it.
    auto file = std::make_unique<QFile>(file_name);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        if (error)
            *error = file_name + ": " + file->errorString();
        return false;
    }
    d.file = std::move(file);
    return true;
}

void close_direct_receive_file()
{
    DirectReceiveFile& d = direct();
    std::lock_guard lock(d.mutex);
    if (d.file)
        d.file->close();
    d.file.reset();
}

bool direct_receive_file_open()
{
    DirectReceiveFile& d = direct();
    std::lock_guard lock(d.mutex);
    return d.file != nullptr;
}

QString direct_receive_file_name()
{
    DirectReceiveFile& d = direct();
    std::lock_guard lock(d.mutex);
    return d.file ? d.file->fileName() : QString();
}

bool write_direct_receive_line(int current_machine, const QString& line, QString* error)
{
    DirectReceiveFile& d = direct();
    std::lock_guard lock(d.mutex);
    if (!d.file) {
        if (error)
            *error = QStringLiteral("The direct receive file is not open");
        return false;
    }
    // Characters 0 ... 255 become the same byte; the CR LF is appended after the conversion.
    QByteArray bytes = line.toLatin1();
    bytes.append("\r\n", 2);
    // The position before the write marks the last whole line, so a partial write can be cut back
    // to it.
    const qint64 before = d.file->pos();
    if (d.file->write(bytes) != bytes.size()) {
        // Keep the file at its last whole line; the caller keeps the line.
        const QString why = d.file->errorString();
        // Resize happens before close, while the file is still open; afterwards the file is
        // dropped and direct_receive_file_open reports false.
        d.file->resize(before);
        if (error)
            *error = d.file->fileName() + ": " + why;
        d.file->close();
        d.file.reset();
        return false;
    }
    // Only the line's own characters are counted, not the CR LF.
    d.count += line.size();
    // With 100-character lines, the first note comes at 600; noted then becomes 600 and the next
    // note comes at 1200.
    if (d.count - d.noted > 500) {
        note(current_machine, rx_text::received() + " " + QString::number(d.count) + " " +
                                  rx_text::chars());
        d.noted = d.count;
    }
    return true;
}

qint64 direct_receive_count()
{
    DirectReceiveFile& d = direct();
    std::lock_guard lock(d.mutex);
    return d.count;
}

qint64 direct_receive_noted_count()
{
    DirectReceiveFile& d = direct();
    std::lock_guard lock(d.mutex);
    return d.noted;
}

void reset_direct_receive_counts()
{
    DirectReceiveFile& d = direct();
    std::lock_guard lock(d.mutex);
    d.count = 0;
    d.noted = 0;
}

}  // namespace tolvane
