/*
 * Builds the install and user data folders and normalises folder and extension settings, mostly
 * through with_trailing_slash.
 */
#include "core/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace tolvane {

QString with_trailing_slash(const QString& folder)
{
    if (folder.isEmpty() || folder.endsWith('/'))
        return folder;
    return folder + '/';
}

QString install_path()
{
    // applicationDirPath needs a QCoreApplication instance; before one exists, the working folder
    // is used instead.
    if (QCoreApplication::instance())
        return with_trailing_slash(QCoreApplication::applicationDirPath());
    return with_trailing_slash(QDir::currentPath());
}

QString get_user_data_path(const QString& override_dir)
{
    if (!override_dir.isEmpty())
        return with_trailing_slash(QDir(override_dir).absolutePath());
    const QString env = qEnvironmentVariable("TOLVANE_DATA");
    if (!env.isEmpty())
        return with_trailing_slash(QDir(env).absolutePath());
    const QString documents = QDir::homePath() + "/Documents/Quenby/Tolvane/";
    if (QFileInfo(documents).isDir())
        return documents;
    return install_path();
}

QString normalize_extension(const QString& text)
{
    if (text.isEmpty())
        return QStringLiteral(".*");
    // Example: "*.nc" has its dot at 1 and gives ".nc"; "nc" has none and gives ".nc"; ".nc" has
    // it at 0 and is returned unchanged.
    const qsizetype p = text.indexOf('.');
    if (p > 0)
        return text.mid(p);
    if (p < 0)
        return '.' + text;
    return text;
}

QString normalize_folder(const QString& text)
{
    const qsizetype slash = text.lastIndexOf('/');
    // A text whose part after the last '/' holds a dot, such as "/srv/nc/a.nc", is taken for a
    // file and left alone, and so is a text with no '/' at all.
    if (text.isEmpty() || slash < 0 || text.indexOf('.', slash) >= 0)
        return text;
    return with_trailing_slash(text);
}

}  // namespace tolvane
