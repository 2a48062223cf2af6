/*
 * Reads and writes NC programs one byte per character; writes go through QSaveFile, so the target
 * is replaced only on commit.
 */
#include "serve/nc_text_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace tolvane {

TextFileResult read_nc_lines(const QString& path, QStringList* lines)
{
    // Cleared first, so a failed read leaves no lines.
    lines->clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {false, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString())};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {false, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString())};
    qsizetype start = 0;
    // Each pass takes up to the next LF; a trailing LF moves start to the end and ends the loop,
    // so "G0\r\nM30\n" gives two lines and an empty file none.
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        const bool last = end < 0;
        if (last)
            end = bytes.size();
        qsizetype stop = end;
        // Only a CR right before the line's end is dropped; a CR elsewhere stays in the text.
        if (stop > start && bytes[stop - 1] == '\r')
            --stop;
        lines->append(QString::fromLatin1(bytes.constData() + start, stop - start));
        start = end + 1;
    }
    return {true, {}};
}

QByteArray nc_file_bytes(const QStringList& lines)
{
    QByteArray out;
    qsizetype size = 0;
    for (const QString& line : lines)
        size += line.size() + 2;
    out.reserve(size);
    for (const QString& line : lines) {
        out += line.toLatin1();
        out += "\r\n";
    }
    return out;
}

TextFileResult write_nc_lines(const QString& path, const QStringList& lines)
{
    const QFileInfo info(path);
    if (info.exists() && (!info.isFile() || !info.isWritable()))
        return {false, QStringLiteral("Cannot write %1: it is not a file that may be written").arg(path)};
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {false, QStringLiteral("Cannot write %1: %2").arg(path, file.errorString())};
    const QByteArray bytes = nc_file_bytes(lines);
    // A short write fails like a failed commit; either way the target is not replaced.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return {false, QStringLiteral("Cannot write %1: %2").arg(path, why)};
    }
    return {true, {}};
}

}  // namespace tolvane
