/*
 * Confines remote folder browsing to configured roots. remote_folder_text normalises a typed
 * folder, and BrowseRoots keeps each root both as shown and as resolved. Listings refuse folders
 * outside the roots, skip links that lead out of them, and stop at kMaxListed entries.
 */
#include "remote/remote_browse.h"

#include "core/request_roots.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

namespace tolvane::remote {
namespace {

bool is_drive_root(const QString& text)
{
    return text.size() == 3 && text[0].isLetter() && text[1] == ':'
           && (text[2] == '\\' || text[2] == '/');
}

QString with_slash(const QString& folder)
{
    return folder.endsWith('/') ? folder : folder + '/';
}

// The name filter of a mask; an empty mask matches everything.
QStringList name_filters(const QString& mask)
{
    return {mask.isEmpty() ? QStringLiteral("*") : mask};
}

}  // namespace

QString remote_folder_text(const QString& text)
{
    QString f = text.trimmed();
    if (f.isEmpty())
        return {};
    // A bare drive root such as "C:\" turns into kRootList, so typing a drive shows the roots
    // instead.
    if (is_drive_root(f))
        return kRootList;
    f.replace('\\', '/');
    // A relative folder keeps its form and only gains a trailing slash. An absolute one is cleaned
    // first, so "/data/../x" becomes "/x/".
    if (!QDir::isAbsolutePath(f))
        return with_slash(f);
    f = QDir::cleanPath(f);
    return with_slash(f);
}

BrowseRoots::BrowseRoots(const QStringList& roots)
{
    for (const QString& r : roots) {
        // Relative roots and roots that repeat after cleaning are skipped. A root that does not
        // resolve is still shown but stays out of resolved_, so nothing under it passes inside.
        if (!QDir::isAbsolutePath(r))
            continue;
        const QString shown = with_slash(QDir::cleanPath(r));
        if (shown_.contains(shown))
            continue;
        shown_ << shown;
        const QString resolved = resolve_request_path(shown);
        if (!resolved.isEmpty())
            resolved_ << with_slash(resolved);
    }
}

bool BrowseRoots::inside(const QString& path) const
{
    if (!QDir::isAbsolutePath(path))
        return false;
    return is_inside_request_roots(path, resolved_);
}

bool BrowseRoots::is_root(const QString& folder) const
{
    if (!QDir::isAbsolutePath(folder))
        return false;
    // Comparing resolved forms lets a different spelling of the same root count as that root.
    const QString resolved = resolve_request_path(folder);
    return !resolved.isEmpty() && resolved_.contains(with_slash(resolved));
}

bool BrowseRoots::folder_allowed(const QString& folder) const
{
    return !folder.isEmpty() && QDir::isAbsolutePath(folder) && QFileInfo(folder).isDir()
           && inside(folder);
}

bool BrowseRoots::file_allowed(const QString& path) const
{
    return QDir::isAbsolutePath(path) && QFileInfo(path).isFile() && inside(path);
}

QStringList BrowseRoots::folders(const QString& folder, const QString& pattern) const
{
    // The root list ignores the pattern and returns the shown roots, capped at kMaxListed.
    if (is_root_list(folder))
        return shown_.mid(0, kMaxListed);
    QStringList names;
    if (!folder_allowed(folder))
        return names;
    QDirIterator it(folder, name_filters(pattern),
                    QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext() && names.size() < kMaxListed) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // A link that leads out of the roots is not shown.
        if (info.isSymLink() && !inside(info.absoluteFilePath()))
            continue;
        names << info.fileName();
    }
    return names;
}

QList<FileEntry> BrowseRoots::files(const QString& folder, const QString& mask) const
{
    QList<FileEntry> list;
    if (is_root_list(folder) || !folder_allowed(folder))
        return list;
    QDirIterator it(folder, name_filters(mask), QDir::Files);
    while (it.hasNext() && list.size() < kMaxListed) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink() && !inside(info.absoluteFilePath()))
            continue;
        // The size is in bytes; the modification time is converted to local time.
        list.push_back({info.fileName(), info.size(), info.lastModified().toLocalTime()});
    }
    return list;
}

}  // namespace tolvane::remote
