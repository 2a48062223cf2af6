/*
 * Turns request-line text into file names and rebuilds program-number lines, with string work
 * only. name_in_request finds and cleans the name, then uses name_has_extension, file_part and
 * folder_part to add the default extension and the auto-save prefix. name_in_folder later joins a
 * name to a folder.
 */
#include "serve/request_names.h"

#include "script/letter_value.h"

#include <QDir>
#include <cmath>

namespace tolvane {
namespace {

// Drops characters with codes 0 to 32 (blanks, tabs, carriage returns, NULs) from both ends only,
// so " A B\t" gives "A B".
QString trim_controls(const QString& text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && text[b].unicode() <= 32)
        ++b;
    while (e > b && text[e - 1].unicode() <= 32)
        --e;
    return text.mid(b, e - b);
}

}  // namespace

// With no "/", lastIndexOf gives -1 and the whole name is kept; "JOBS/P1.nc" gives "P1.nc".
QString file_part(const QString& name) { return name.mid(name.lastIndexOf('/') + 1); }

QString folder_part(const QString& name) { return name.left(name.lastIndexOf('/') + 1); }

bool name_has_folder(const QString& name) { return name.contains('/'); }

bool name_has_extension(const QString& name)
{
    const QString part = file_part(name);
    const qsizetype dot = part.lastIndexOf('.');
    // A trailing dot is no extension: "P1." is false, ".nc" is true.
    return dot >= 0 && dot + 1 < part.size();
}

QString name_in_request(const QString& line, const QString& command, const NameRules& rules)
{
    if (command.isEmpty())
        return {};
    const qsizetype at = line.indexOf(command);
    if (at < 0)
        return {};
    QString text = line.mid(at + command.size());
    const QString end = rules.end_comment_char.isEmpty() ? QStringLiteral(")")
                                                         : rules.end_comment_char;
    const qsizetype cut = text.indexOf(end);
    if (cut >= 0)
        text.truncate(cut);
    text = trim_controls(text);
    text.replace('\\', '/');
    if (text.isEmpty())
        text = QStringLiteral("temp.nc");
    // A default holding "*" adds nothing; the test runs after the slash swap, so "a.b\c" counts as
    // having no extension.
    if (!rules.default_extension.contains('*') && !name_has_extension(text))
        text += rules.default_extension;
    if (command == rules.auto_save_command && !rules.auto_save_prefix.isEmpty())
        text = folder_part(text) + rules.auto_save_prefix + file_part(text);
    return text;
}

QString name_in_folder(const QString& name, const QString& folder)
{
    if (QDir::isAbsolutePath(name))
        return QDir::cleanPath(name);
    QString joined = folder;
    if (!joined.isEmpty() && !joined.endsWith('/'))
        joined += '/';
    // Folder "/nc/in" with name "../x.nc" gives "/nc/x.nc".
    return QDir::cleanPath(joined + name);
}

QString program_number_line(const QString& line, const QString& marker)
{
    if (marker.isEmpty() || !line.startsWith(marker))
        return {};
    QString text = line;
    const qsizetype paren = text.indexOf('(');
    if (paren >= 0)
        text.truncate(paren);
    text = text.trimmed();
    const double value = letter_value(text, marker);
    const double whole = std::trunc(value);
    // The value is cut toward zero; NaN, infinity or a magnitude of 1e15 or more gives 0.
    const long long number = std::isfinite(whole) && std::fabs(whole) < 1e15 ? (long long)whole : 0;
    // Precision 4 pads with zeros to at least four digits: 12 gives "0012", 123456 stays as it is.
    return marker + QString::asprintf("%.4lld", number);
}

}  // namespace tolvane
