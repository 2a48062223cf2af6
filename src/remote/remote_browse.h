#pragma once
// What the remote may browse: the listing of folders and files inside the
// browse roots, and the folder texts the app sends and gets back. Folders are
// native paths ending in '/'; the folder "/" stands for the list of roots
// (where the app would show the computer's drives). Anything outside the
// roots, once ".." and symbolic links are resolved, is answered as missing.
// Safe on any thread: it touches only the file system.

#include "remote/remote_texts.h"

#include <QString>
#include <QStringList>

namespace tolvane::remote {

// The folder text that stands for the list of roots.
inline const QString kRootList = QStringLiteral("/");

// A folder text from the app as the remote keeps it: trimmed, '\' taken as
// '/', cleaned and ending in '/'; "" stays "" (no folder given); "/", "\" and a
// drive root such as "C:\" become the root list. A relative folder is kept as
// given (it lies in no root).
QString remote_folder_text(const QString& text);

class BrowseRoots {
public:
    BrowseRoots() = default;
    // Roots as absolute folders; each is resolved once here.
    explicit BrowseRoots(const QStringList& roots);

    const QStringList& roots() const { return shown_; }
    bool is_root_list(const QString& folder) const { return folder == kRootList; }
    // True when the folder is one of the roots themselves.
    bool is_root(const QString& folder) const;
    // An existing folder inside the roots.
    bool folder_allowed(const QString& folder) const;
    // An existing file inside the roots.
    bool file_allowed(const QString& path) const;
    // True when the path (existing or not) lies inside the roots.
    bool inside(const QString& path) const;

    // The sub-folders of the folder matching the pattern (at most kMaxListed),
    // or the roots for the root list; empty for a folder that is not allowed.
    QStringList folders(const QString& folder, const QString& pattern) const;
    // The files of the folder matching the mask, in the file system's order.
    QList<FileEntry> files(const QString& folder, const QString& mask) const;

private:
    QStringList shown_;     // as given, ending in '/'
    QStringList resolved_;  // symbolic links resolved
};

}  // namespace tolvane::remote
