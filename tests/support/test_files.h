#pragma once
// Whole-file reads and writes for tests: the fixtures' programs and
// settings in, what the system or a control wrote out.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace tolvane::test {

// Replaces the file with `bytes`; false when it cannot be written whole.
inline bool write_file(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The file's bytes; empty when it cannot be read.
inline QByteArray file_bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace tolvane::test
