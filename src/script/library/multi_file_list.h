#pragma once
// The multi-file list: the files a script queues for one multi-file send
// (AddMultiFile, AddBatchFile, PunchMulti). One list for the whole system,
// absent until the first file is queued; the entries are full paths. Any
// thread.

#include <QString>
#include <QStringList>
#include <optional>

namespace tolvane::multi_file_list {

// Appends a path, creating the list when it is absent.
void append(const QString& path);
// Creates the list anew with these paths.
void replace(const QStringList& paths);
// Whether the list exists (it may exist and be empty).
bool exists();
// The number of entries; 0 when the list is absent.
int size();
// Entry `index` (zero-based); nothing when out of range or absent.
std::optional<QString> entry(int index);
// Frees the list.
void discard();

}  // namespace tolvane::multi_file_list
