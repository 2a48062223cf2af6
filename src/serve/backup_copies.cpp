/*
 * Derives numbered backup names: backup_listing picks the folder's entries that begin with the
 * saved file's base, backup_number reads the number each one carries, and next_backup_name takes
 * the largest plus one.
 */
#include "serve/backup_copies.h"

#include <QDir>

namespace tolvane {
namespace {

QString base_of(const QString& file_name)
{
    // The base ends at the first dot while the extension starts at the last, so "a.b.nc" has base
    // "a" and extension ".nc".
    const qsizetype dot = file_name.indexOf('.');
    return dot < 0 ? file_name : file_name.left(dot);
}

QString extension_of(const QString& file_name)
{
    const qsizetype dot = file_name.lastIndexOf('.');
    return dot < 0 ? QString() : file_name.mid(dot);
}

}  // namespace

int backup_number(const QString& listed_name, const QString& base, const QString& extension)
{
    const qsizetype last_dash = listed_name.lastIndexOf('-');
    if (last_dash < 0)
        return 0;
    // The stem ends at the first dash but the number starts after the last one, so "0012-x-05.nc"
    // is read as 5 for base "0012".
    const QString stem = listed_name.left(listed_name.indexOf('-'));
    if (stem.compare(base, Qt::CaseInsensitive) != 0
        || extension_of(listed_name).compare(extension, Qt::CaseInsensitive) != 0)
        return -1;
    const qsizetype last_dot = listed_name.lastIndexOf('.');
    // A dot before the last dash belongs to no extension: the number then runs to the end of the
    // name.
    const qsizetype end = last_dot > last_dash ? last_dot : listed_name.size();
    bool ok = false;
    const int number = listed_name.mid(last_dash + 1, end - last_dash - 1).toInt(&ok);
    return ok && number > 0 ? number : 0;
}

QString next_backup_name(const QString& saved_file_name, const QStringList& listing)
{
    const QString base = base_of(saved_file_name);
    const QString extension = extension_of(saved_file_name);
    long long largest = 0;
    for (const QString& name : listing)
        largest = std::max<long long>(largest, backup_number(name, base, extension));
    // The -1 of other files never beats the starting 0; "%.2lld" pads to two digits, so 3 becomes
    // "03" and 100 stays "100".
    return base + '-' + QString::asprintf("%.2lld", largest + 1) + extension;
}

QStringList backup_listing(const QString& folder, const QString& saved_file_name)
{
    const QString base = base_of(saved_file_name);
    QStringList names;
    const QDir dir(folder);
    if (!dir.exists())
        return names;
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (name.startsWith(base, Qt::CaseInsensitive))
            names << name;
    return names;
}

}  // namespace tolvane
