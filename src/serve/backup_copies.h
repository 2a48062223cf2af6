#pragma once
// Numbered backup copies of saved programs: saving 0012.nc with a backup
// folder that holds 0012-01.nc and 0012-02.nc writes the copy 0012-03.nc.

#include <QString>
#include <QStringList>

namespace tolvane {

// The number a listed backup name carries for the saved file's base (the
// file name before its first ".") and extension (from its last "." on, with
// the dot; empty when there is none): 0 for a name without "-" or with a
// number that is not an integer; -1 for a name of another file (its part
// before the first "-" or its extension differs; compared without regard to
// case).
int backup_number(const QString& listed_name, const QString& base, const QString& extension);

// The copy's file name (without folder) for saved file `saved_file_name`,
// given the names found in the backup folder: base + "-" + (largest number
// + 1, at least two digits) + extension.
QString next_backup_name(const QString& saved_file_name, const QStringList& listing);

// The names in `folder` that begin with the saved file's base (without
// regard to case); empty when the folder does not exist.
QStringList backup_listing(const QString& folder, const QString& saved_file_name);

}  // namespace tolvane
