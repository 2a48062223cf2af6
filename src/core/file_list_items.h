#pragma once
// The entries of the main window's file list in the order a script walks
// them (ListFileCount, FirstListFile, NextListFile ...).

#include <QString>
#include <QStringList>

namespace tolvane {

// The entries of `folder`: every sub-folder, then the files whose names
// match one of the `;`-separated masks of `filter` (without regard to case;
// an empty filter lets every file through). Each group sorted by name without
// regard to case; each entry a full path, a folder's ending in '/'.
QStringList file_list_items(const QString& folder, const QString& filter);

// True for an entry of file_list_items() that is a folder.
bool is_folder_item(const QString& item);

}  // namespace tolvane
