#pragma once
// NC programs on disk: text in the 8-bit code page (every character 0 to 255
// is the byte of the same value), lines ended by CR LF when written, LF or
// CR LF accepted when read.

#include <QString>
#include <QStringList>

namespace tolvane {

struct TextFileResult {
    bool ok = false;
    QString error;  // why it failed, naming the file
};

// The file's lines; a line end after the last line adds no empty line.
// A missing or unreadable file gives ok false and the error.
TextFileResult read_nc_lines(const QString& path, QStringList* lines);

// The lines as they are written: every line followed by CR LF.
QByteArray nc_file_bytes(const QStringList& lines);

// Writes the lines to a temporary file in the target's folder and renames it
// over the target, so a failed write (full disk, no permission) leaves an
// earlier file of that name whole. A target that exists but may not be
// written is refused, as a read-only file is.
TextFileResult write_nc_lines(const QString& path, const QStringList& lines);

}  // namespace tolvane
