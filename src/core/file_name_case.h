#pragma once
// File names that come from a machine, the remote app or a script match the
// files of a folder without regard to case, as they did on the controls' home
// platform: `(G* o1234)` finds O1234.nc.
//
// The rule for one name in one folder:
//   1. the entry of exactly that spelling, when it exists;
//   2. otherwise the entry whose name equals it without regard to case;
//   3. when several entries match that way, the first in sorted order, where
//      names are ordered by their characters' codes (so upper case sorts
//      before lower case: O1234.NC, O1234.nc, o1234.nc).
// Files and folders both count as entries; "." and ".." are taken as given.
// These functions only look at the file system; they never create anything.

#include <QString>
#include <QStringList>

namespace tolvane {

// The path of the entry in `folder` that `name` stands for, or an empty text
// when none matches. `name` is a plain name without '/'; `folder` may end in
// '/' or not. The result is `folder` + '/' (when missing) + the name as it is
// spelled on disk.
QString match_name_in_folder(const QString& folder, const QString& name);

// The path to read or write for `name` in `folder`: the matching entry's path
// when there is one, else `folder` + `name` as given (a new file). A save
// therefore replaces O1234.nc rather than creating a second spelling.
QString path_for_name(const QString& folder, const QString& name);

// Applies the rule to every component of an absolute path, from the root
// down, as long as the folders exist; the rest keeps its spelling. "." and
// ".." components are kept as they are (they are not resolved here).
QString match_path_ignoring_case(const QString& path);

// True when `file_name` ends in `extension` (".nc") without regard to case.
// ".*" and an empty extension match every name.
bool has_extension(const QString& file_name, const QString& extension);

// The names of the files (not folders) in `folder` that end in `extension`
// without regard to case, in the sorted order of the rule above.
QStringList files_with_extension(const QString& folder, const QString& extension);

}  // namespace tolvane
