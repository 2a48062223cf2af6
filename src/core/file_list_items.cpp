/*
 * Builds the file list from two directory listings, sub-folders first and then masked files, both
 * sorted by name without regard to case.
 */
#include "core/file_list_items.h"

#include <QDir>

namespace tolvane {

QStringList file_list_items(const QString& folder, const QString& filter)
{
    if (folder.isEmpty())
        return {};
    QDir dir(folder);
    if (!dir.exists())
        return {};
    const QDir::SortFlags order = QDir::Name | QDir::IgnoreCase;
    QStringList items;
    // The name masks are set only after this listing, so every sub-folder appears whatever the
    // filter.
    for (const QFileInfo& info : dir.entryInfoList(QDir::AllDirs | QDir::NoDotAndDotDot, order))
        items << info.absoluteFilePath() + QLatin1Char('/');
    const QStringList masks = filter.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    dir.setNameFilters(masks);
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files, order))
        items << info.absoluteFilePath();
    return items;
}

bool is_folder_item(const QString& item) { return item.endsWith(QLatin1Char('/')); }

}  // namespace tolvane
