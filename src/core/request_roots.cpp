/*
 * Turns a RequestRoots setting or a machine's folders into absolute root folders and checks
 * requested paths against them. resolve_request_path walks a path one component at a time,
 * resolving each existing part through canonicalFilePath. is_inside_request_roots resolves both
 * the path and each root this way before comparing prefixes.
 */
#include "core/request_roots.h"

#include "core/paths.h"

#include <QDir>
#include <QFileInfo>

namespace tolvane {

QStringList parse_request_roots(const QString& setting)
{
    QStringList roots;
    for (const QString& entry : setting.split(';')) {
        const QString folder = entry.trimmed();
        if (!folder.isEmpty())
            roots << normalize_folder(folder);
    }
    return roots;
}

QStringList machine_request_roots(const QStringList& configured, const MachineFolders& folders)
{
    QStringList wanted = configured;
    if (wanted.isEmpty()) {
        // With no configured roots, the read folder and then the save folder are used, each
        // replaced by the file list folder when empty. When both are empty, the duplicate check
        // below keeps that folder once.
        for (const QString& own : {folders.read_folder, folders.save_folder})
            wanted << (own.isEmpty() ? folders.file_list_folder : own);
    }
    QStringList roots;
    for (QString folder : wanted) {
        if (folder.isEmpty())
            continue;
        if (!QDir::isAbsolutePath(folder)) {
            if (folders.relative_base.isEmpty())
                continue;
            folder = folders.relative_base + '/' + folder;
        }
        // cleanPath removes "." and ".." as text only; links are followed later, when
        // resolve_request_path compares the roots.
        folder = QDir::cleanPath(folder);
        if (!folder.endsWith('/'))
            folder += '/';
        if (!roots.contains(folder))
            roots << folder;
    }
    return roots;
}

QString resolve_request_path(const QString& path)
{
    if (!path.startsWith('/'))
        return {};
    const QStringList parts = path.split('/', Qt::SkipEmptyParts);
    QString current = QStringLiteral("/");  // resolved, exists
    qsizetype i = 0;
    for (; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // `current` has no links left, so its parent is the real parent.
            current = QFileInfo(current).absolutePath();
            continue;
        }
        const QString next = current == QLatin1String("/") ? '/' + part : current + '/' + part;
        const QFileInfo info(next);
        // isSymLink with exists false means a link whose target is missing.
        if (info.isSymLink() && !info.exists())
            return {};  // a write would follow the link to wherever it points
        if (!info.exists())
            break;
        // canonicalFilePath resolves every link in `next`; an empty result means it could not be
        // resolved, and the path is refused.
        current = info.canonicalFilePath();
        if (current.isEmpty())
            return {};
    }
    // The rest does not exist yet (a new file, say). A ".." below a missing
    // folder would fail when opened; refuse it rather than guess.
    QString result = current;
    // Example: for "/srv/nc/new/a.nc", with /srv/nc present and "new" missing, the first loop
    // stops with current at "/srv/nc" and this loop appends "new" and "a.nc".
    for (; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String(".."))
            return {};
        result = result == QLatin1String("/") ? '/' + part : result + '/' + part;
    }
    return result;
}

bool is_inside_request_roots(const QString& path, const QStringList& roots)
{
    const QString resolved = resolve_request_path(path);
    if (resolved.isEmpty())
        return false;
    for (const QString& root : roots) {
        const QString r = resolve_request_path(root);
        if (r.isEmpty())
            continue;
        // Adding '/' to r keeps "/srv/nc2/x" outside the root "/srv/nc". A root that resolves to
        // "/" holds every path.
        if (r == QLatin1String("/") || resolved == r || resolved.startsWith(r + '/'))
            return true;
    }
    return false;
}

}  // namespace tolvane
