/*
 * Turns a caller's file name into a cleaned absolute path, putting the machine's read or save
 * folder before a relative name; when confine is set, a path outside the machine's request folders
 * is refused.
 */
#include "remote/automation_file_names.h"

#include "remote/automation_names.h"
#include "serve/file_service.h"

#include <QDir>
#include <QFileInfo>

namespace tolvane::automation {

CallerFile caller_file(int current_machine, const QString& name, NameUse use, bool confine)
{
    CallerFile f;
    if (name.trimmed().isEmpty()) {
        f.error = QStringLiteral("No file name given");
        f.error_name = kErrorInvalidArgs;
        return f;
    }
    QString path = name;
    if (QDir::isRelativePath(path))
        path = machine_default_directory(current_machine, use == NameUse::Read ? KindRead : KindSave)
               + path;
    // Cleaning before the confine check folds any .. segments, so the path is judged by where it
    // really points.
    path = QDir::cleanPath(path);
    if (confine && !inside_request_roots(current_machine, path)) {
        f.error = outside_request_note(name);
        f.error_name = kErrorOutside;
        return f;
    }
    f.path = path;
    return f;
}

}  // namespace tolvane::automation
