#pragma once
// Request roots: the folders that a file name from a machine, the remote app
// or a script may reach. The name is resolved as usual, and the resulting
// path must then lie inside one of the roots once ".." and symbolic links are
// resolved, so that `(G* ../dnc.ini)` or a link pointing out of a root cannot
// read or replace files elsewhere. The operator's own file actions are not
// checked here.

#include <QString>
#include <QStringList>

namespace tolvane {

// The folders of a `[Tolvane] RequestRoots=` value: split at ';', blanks
// around each entry removed, empty entries ignored, normalize_folder applied.
QStringList parse_request_roots(const QString& setting);

// The folders a machine's own requests fall back to.
struct MachineFolders {
    QString read_folder;       // DefaultDir
    QString save_folder;       // DefaultSaveDir
    QString file_list_folder;  // what a machine without either one uses instead
    QString relative_base;     // relative folders are taken from here (the user data folder)
};

// A machine's request roots: the configured folders when there are any,
// otherwise the machine's read and save folders (an empty one stands for the
// file list's folder). Each result is absolute, cleaned and ends in '/';
// duplicates appear once. A relative folder without a base is left out.
QStringList machine_request_roots(const QStringList& configured, const MachineFolders& folders);

// The path as the system would reach it: every existing component with its
// symbolic links resolved, "." and ".." applied as the file system applies
// them. Components below the nearest existing folder are appended as given.
// Empty when the path cannot be resolved safely: a relative path, a dangling
// symbolic link, or ".." below a component that does not exist.
QString resolve_request_path(const QString& path);

// True when `path` (absolute) resolves to a place inside one of `roots` (each
// resolved the same way): the root itself or anything below it. A root
// /srv/nc does not hold /srv/nc2/x. Relative paths and roots hold nothing.
bool is_inside_request_roots(const QString& path, const QStringList& roots);

}  // namespace tolvane
