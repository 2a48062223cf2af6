#include "app/language.h"

#include "core/app_state.h"
#include "core/text_table.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace tolvane {
namespace {

QString g_in_effect;

bool is_english(const QString& name)
{
    return name.compare(default_english_name(), Qt::CaseInsensitive) == 0;
}

}  // namespace

QString default_english_name() { return QStringLiteral("Default - English"); }

QStringList shipped_language_folders()
{
    const QString exe = QCoreApplication::applicationDirPath();
    QStringList folders;
    for (const QString& f : {exe + QStringLiteral("/lang/"),
                             exe + QStringLiteral("/../share/tolvane/lang/")})
        if (QFileInfo(f).isDir())
            folders << QDir::cleanPath(f) + '/';
    return folders;
}

QStringList language_names()
{
    QStringList folders{app().user_data_path};
    folders << shipped_language_folders();
    QStringList names;
    for (const QString& folder : folders) {
        if (folder.isEmpty())
            continue;
        const QStringList files =
            QDir(folder).entryList({QStringLiteral("*.lang")}, QDir::Files | QDir::Readable);
        for (const QString& f : files)
            if (!names.contains(f, Qt::CaseInsensitive))
                names << f;
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    names.prepend(default_english_name());
    return names;
}

QString language_file_path(const QString& name)
{
    if (name.isEmpty() || is_english(name))
        return QString();
    if (name.contains('/') || name.contains('\\'))
        return name;
    const QString in_data = app().user_data_path + name;
    if (QFileInfo(in_data).isFile())
        return in_data;
    for (const QString& folder : shipped_language_folders())
        if (QFileInfo(folder + name).isFile())
            return folder + name;
    return in_data;
}

QString language_in_effect() { return g_in_effect; }

int load_language_file(const QString& name)
{
    if (!g_in_effect.isEmpty() && !is_english(g_in_effect) && is_english(name)) {
        g_in_effect = name;
        return 1;
    }
    if (name.isEmpty() || is_english(name))
        return 0;
    // A missing file leaves (or puts back) the English texts.
    load_texts_from_file(language_file_path(name));
    g_in_effect = name;
    return 2;
}

void change_language(const QString& name)
{
    switch (load_language_file(name)) {
    case 1:
        set_default_texts();
        apply_language();
        break;
    case 2:
        apply_language();
        break;
    default:
        break;
    }
}

void apply_language() { Q_EMIT LanguageNotifier::instance().language_applied(); }

LanguageNotifier& LanguageNotifier::instance()
{
    static LanguageNotifier notifier;
    return notifier;
}

}  // namespace tolvane
