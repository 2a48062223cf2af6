/*
 * Compares an editor's lines with a file on disk and prepares a side-by-side comparison.
 * compare_editor_with_file counts the editor text as CR LF-terminated lines. Only when that count
 * equals the file's byte size does it read the file, split it with text_file_lines and look for
 * the first unequal line. write_editor_copy puts the editor text into a temporary folder that is
 * kept afterwards, and compare_program finds the outside program that will show the comparison.
 */
#include "editor/check_file.h"

#include "core/app_state.h"
#include "core/profile_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace tolvane {

qint64 editor_text_size(const QStringList& lines)
{
    qint64 size = 0;
    for (const QString& line : lines)
        size += line.size() + 2;
    return size;
}

QStringList text_file_lines(const QByteArray& bytes)
{
    QStringList lines;
    const qsizetype n = bytes.size();
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < n) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            lines << QString::fromLatin1(bytes.constData() + start, i - start);
            // CR directly followed by LF ends a single line; "A\r\n\rB" gives "A", "" and "B".
            i += (c == '\r' && i + 1 < n && bytes[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    // Text after the last line break is the final line; when there is none, no empty line is
    // added.
    if (start < n)
        lines << QString::fromLatin1(bytes.constData() + start, n - start);
    return lines;
}

CheckFileResult compare_editor_with_file(const QStringList& editor_lines, const QString& path)
{
    CheckFileResult result;
    result.editor_size = editor_text_size(editor_lines);
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        result.outcome = CheckFileOutcome::FileUnreadable;
        return result;
    }
    result.file_size = file.size();
    if (result.file_size != result.editor_size) {
        result.outcome = CheckFileOutcome::DifferentSize;
        return result;
    }
    const QStringList file_lines = text_file_lines(file.readAll());
    // Only the lines both lists have are compared; when all of them match, the outcome stays Same.
    const qsizetype n = std::min(file_lines.size(), editor_lines.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (file_lines[i] != editor_lines[i]) {
            result.outcome = CheckFileOutcome::DifferentLine;
            result.line = int(i + 1);
            return result;
        }
    }
    return result;
}

QString write_editor_copy(const QStringList& editor_lines, const QString& name)
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tolvane-check-XXXXXX"));
    if (!dir.isValid())
        return QString();
    // The compare program reads the copy after this returns.
    dir.setAutoRemove(false);
    QString base = QFileInfo(name).fileName();
    // A name with no file part, such as an empty one, gives the copy the name editor.nc.
    if (base.isEmpty())
        base = QStringLiteral("editor.nc");
    const QString path = dir.filePath(base);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    QByteArray bytes;
    for (const QString& line : editor_lines)
        bytes += line.toLatin1() + "\r\n";
    // After a short write the partial file is deleted and the caller gets an empty path.
    if (file.write(bytes) != bytes.size()) {
        file.remove();
        return QString();
    }
    return path;
}

QString compare_program(const QString& setting, bool* configured)
{
    const QString wanted = setting.trimmed();
    if (configured)
        *configured = !wanted.isEmpty();
    if (!wanted.isEmpty()) {
        // A setting containing '/' is a path and must be an executable file; otherwise it is
        // looked up on PATH. Once the key is set, the three fallback programs are never tried,
        // even when nothing is found.
        if (wanted.contains('/')) {
            const QFileInfo info(wanted);
            return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
        }
        return QStandardPaths::findExecutable(wanted);
    }
    // The order sets the preference: meld first, kdiff3 last.
    for (const char* name : {"meld", "kompare", "kdiff3"}) {
        const QString found = QStandardPaths::findExecutable(QLatin1String(name));
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

QString compare_program_setting()
{
    return ProfileFile(dnc_ini_path()).read_string(QStringLiteral("Tolvane"),
                                                   QStringLiteral("CompareProgram"));
}

}  // namespace tolvane
