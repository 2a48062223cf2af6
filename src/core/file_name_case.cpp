/*
 * Resolves file names and paths against their spelling on disk when they differ only in case.
 * match_name_in_folder is the core step: an exact entry wins, and otherwise the first
 * case-insensitive match in code order. path_for_name and match_path_ignoring_case build on it,
 * the latter one path component at a time.
 */
#include "core/file_name_case.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace tolvane {
namespace {

QString joined(const QString& folder, const QString& name)
{
    // An empty folder leaves the name relative, and an existing trailing '/' is not doubled: "/"
    // and "a" give "/a".
    if (folder.isEmpty() || folder.endsWith('/'))
        return folder + name;
    return folder + '/' + name;
}

// Every entry name of the folder except "." and "..", in code order.
QStringList entry_names(const QString& folder, QDir::Filters kinds)
{
    QStringList names = QDir(folder).entryList(kinds | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                               QDir::NoSort);
    // Sorting by code fixes the choice among names that differ only in case: "ABC" is found before
    // "abc".
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseSensitive) < 0; });
    return names;
}

}  // namespace

QString match_name_in_folder(const QString& folder, const QString& name)
{
    if (name.isEmpty() || name.contains('/'))
        return {};
    const QString exact = joined(folder, name);
    // A dangling symbolic link is an entry too: it is what a write would hit.
    const QFileInfo exact_info(exact);
    if (exact_info.exists() || exact_info.isSymLink())
        return exact;
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    for (const QString& entry : entry_names(folder, QDir::AllEntries))
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return joined(folder, entry);
    return {};
}

QString path_for_name(const QString& folder, const QString& name)
{
    const QString match = match_name_in_folder(folder, name);
    // With no match, the name is joined as given.
    return match.isEmpty() ? joined(folder, name) : match;
}

QString match_path_ignoring_case(const QString& path)
{
    if (!path.startsWith('/'))
        return path;
    const QStringList parts = path.split('/');
    QString result;  // always the spelling found so far, without a trailing '/'
    bool matching = true;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString& part = parts[i];
        const QString folder = result.isEmpty() ? QStringLiteral("/") : result;
        QString next;
        // Empty parts from "//", and "." or "..", are kept as written rather than looked up.
        if (matching && !part.isEmpty() && part != QLatin1String(".") &&
            part != QLatin1String("..")) {
            next = match_name_in_folder(folder, part);
            if (next.isEmpty())
                matching = false;  // nothing below a missing entry can match
        }
        // For "/data/sub/new.txt" with only "/Data/Sub" on disk, the result is
        // "/Data/Sub/new.txt".
        result = next.isEmpty() ? result + '/' + part : next;
    }
    return result.isEmpty() ? QStringLiteral("/") : result;
}

bool has_extension(const QString& file_name, const QString& extension)
{
    if (extension.isEmpty() || extension == QLatin1String(".*"))
        return true;
    // The strict size test keeps a name that is only the extension, such as ".txt", from counting.
    return file_name.size() > extension.size() &&
           file_name.endsWith(extension, Qt::CaseInsensitive);
}

QStringList files_with_extension(const QString& folder, const QString& extension)
{
    QStringList found;
    for (const QString& entry : entry_names(folder, QDir::Files))
        if (has_extension(entry, extension))
            found << entry;
    return found;
}

}  // namespace tolvane
