/*
 * Builds the plain-text answers of the remote as "Key=value" lines ended with CR LF; the short
 * status and busy texts have no final line end. Folder and file listings stop at kMaxListed
 * entries, and their count line gives the number actually written. A viewed file is decoded one
 * byte per character, its line ends become CR LF, and it is cut at kMaxViewBytes with a note.
 */
#include "remote/remote_texts.h"

namespace tolvane::remote {
namespace {

const QString kEnd = QStringLiteral("\r\n");

}  // namespace

int status_mode(bool auto_serve, bool binary)
{
    // Auto serve wins over binary: (true, true) gives 1, (false, true) gives 2 and (false, false)
    // gives 0.
    if (auto_serve)
        return 1;
    return binary ? 2 : 0;
}

QString status_block(const StatusBlock& b)
{
    QString t;
    t += QStringLiteral("[Tolvane]") + kEnd;
    t += QStringLiteral("DefaultExt=") + b.default_ext + kEnd;
    t += QStringLiteral("Mask=") + b.mask + kEnd;
    t += QStringLiteral("Mode=") + QString::number(b.mode) + kEnd;
    t += QStringLiteral("Status=") + b.status + kEnd;
    t += QStringLiteral("Version=3") + kEnd;
    t += QStringLiteral("CurrentFilename=") + b.file_name + kEnd;
    t += QStringLiteral("Path=") + b.path + kEnd;
    return t;
}

QString short_status_block(bool auto_serve, const QString& status)
{
    return QStringLiteral("[Tolvane]") + kEnd + QStringLiteral("Mode=")
           + (auto_serve ? QStringLiteral("1") : QStringLiteral("0")) + kEnd
           + QStringLiteral("Status=") + status;
}

QString folder_block(const QString& path, const QStringList& entries)
{
    QString t = QStringLiteral("Path=") + path + kEnd;
    // Only the first kMaxListed entries are written, and FolderCount gives that capped number: 200
    // entries give Folder0 to Folder150 and FolderCount=151.
    const int count = std::min<int>(int(entries.size()), kMaxListed);
    for (int n = 0; n < count; ++n)
        t += QStringLiteral("Folder%1=").arg(n) + entries[n] + kEnd;
    t += QStringLiteral("FolderCount=%1").arg(count) + kEnd;
    return t;
}

QString file_time_text(const QDateTime& local)
{
    const QDate d = local.date();
    const QTime time = local.time();
    // Midnight is 12 AM and noon 12 PM.
    const int hour24 = time.hour();
    // 0 gives 12 AM, 12 gives 12 PM and 13 gives 1 PM; minutes are padded to two digits, so 13:05
    // gives "1:05PM".
    const int hour12 = hour24 % 12 == 0 ? 12 : hour24 % 12;
    const QString half = hour24 < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
    return QStringLiteral("%1/%2/%3;%4:%5")
               .arg(d.month())
               .arg(d.day())
               .arg(d.year())
               .arg(hour12)
               .arg(time.minute(), 2, 10, QLatin1Char('0'))
           + half;
}

QString file_block(const QList<FileEntry>& files)
{
    QString t;
    const int count = std::min<int>(int(files.size()), kMaxListed);
    for (int n = 0; n < count; ++n) {
        const FileEntry& f = files[n];
        // Each line reads "File<n>=<name>;(<size>) " followed by the time text, for example
        // "File0=a.nc;(1234) 1:05PM" after the date part.
        t += QStringLiteral("File%1=%2;(%3) ").arg(n).arg(f.name).arg(f.size)
             + file_time_text(f.modified) + kEnd;
    }
    t += QStringLiteral("FileCount=%1").arg(count) + kEnd;
    return t;
}

QString machine_block(const QStringList& names, const QString& current)
{
    // Unlike the listings, machines are not capped, and their count line comes first.
    QString t = QStringLiteral("MachineCount=%1").arg(names.size()) + kEnd;
    for (int n = 0; n < names.size(); ++n)
        t += QStringLiteral("Machine%1=").arg(n) + names[n] + kEnd;
    t += QStringLiteral("CurrentMachine=") + current + kEnd;
    return t;
}

QString busy_text(const QString& file_name)
{
    return QStringLiteral("Status: Sending in progress<br>File:") + file_name
           + QStringLiteral("</td>");
}

QString file_view_text(const QString& status, const QString& file_name, const QByteArray& bytes)
{
    QString t = QStringLiteral("Status:") + status + QStringLiteral("<br>") + kEnd + file_name + kEnd;
    // More than kMaxViewBytes bytes means the file is larger. The first kMaxViewBytes are sent as
    // one piece with their line ends unchanged, followed by the size note without a final CR LF.
    if (bytes.size() > kMaxViewBytes) {
        // Files are read as the controls write them: one byte per character.
        t += QString::fromLatin1(bytes.left(kMaxViewBytes)) + kEnd;
        t += QStringLiteral("File over %1 Chars").arg(kMaxViewBytes);
        return t;
    }
    QString text = QString::fromLatin1(bytes);
    // One trailing LF is dropped so a final newline adds no empty line. Each line then loses an
    // ending CR and gets CR LF, so "G0\r\nG1\n" gives the lines "G0" and "G1".
    if (text.endsWith('\n'))
        text.chop(1);
    // An empty file ends right after the status and name, while a file holding only "\n" still
    // gets one empty line.
    if (text.isEmpty() && bytes.isEmpty())
        return t;
    for (QString line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        t += line + kEnd;
    }
    return t;
}

QString file_not_found_text() { return QStringLiteral("File not found"); }

}  // namespace tolvane::remote
