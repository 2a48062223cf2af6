#pragma once
// The answers of the remote: blocks of "Key=value" lines, each line ended
// with CR LF unless said otherwise, exactly as the remote app reads them.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace tolvane::remote {

constexpr int kMaxListed = 151;        // folders and files per listing
constexpr qint64 kMaxViewBytes = 50000;  // bytes of a viewed file

// The machine's mode as the status block gives it: 1 auto serve, 2 binary, 0 other.
int status_mode(bool auto_serve, bool binary);

struct StatusBlock {
    QString default_ext;
    QString mask;
    int mode = 0;
    QString status;
    QString file_name;
    QString path;
};
QString status_block(const StatusBlock& b);
// "[Tolvane]", Mode (1 or 0) and Status, without a final line end.
QString short_status_block(bool auto_serve, const QString& status);
QString folder_block(const QString& path, const QStringList& entries);

struct FileEntry {
    QString name;
    qint64 size = 0;
    QDateTime modified;  // local time
};
// "month/day/year;hour:minuteAM" on a 12-hour clock without leading zeros.
QString file_time_text(const QDateTime& local);
QString file_block(const QList<FileEntry>& files);
QString machine_block(const QStringList& names, const QString& current);
// The answer to a send or receive while the machine is sending (no line end).
QString busy_text(const QString& file_name);
// The file view: the status, the name and the file's lines; `bytes` holds at
// most kMaxViewBytes + 1 bytes of the file, more than kMaxViewBytes meaning
// the file is larger.
QString file_view_text(const QString& status, const QString& file_name, const QByteArray& bytes);
QString file_not_found_text();

}  // namespace tolvane::remote
