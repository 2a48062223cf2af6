/*
 * Chooses and applies the interface language. Language names come from the .lang files found in
 * the user data folder and in the shipped folders that exist; a name is resolved to a path in that
 * same order. Loading a file fills the text table from it and installs Qt's and the editor
 * component's translations for the file's Locale key. The name last loaded is kept so that a later
 * switch back to English can be told apart from a choice that needs no work. change_language then
 * resets the table if English returned and fires the LanguageNotifier signal, to which open
 * windows are connected.
 */
#include "app/language.h"

#include "core/app_state.h"
#include "core/profile_file.h"
#include "core/text_table.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

#include <algorithm>
#include <memory>
#include <vector>

namespace tolvane {
namespace {

// Name of the language last loaded; empty until load_language_file first loads a file or restores
// English.
QString g_in_effect;

// Qt's and the editor component's own texts (the file dialogs' captions and
// buttons, the standard buttons, the editor's built-in commands) in the
// language a .lang file names in its key Locale ("de"). They come from the
// translations installed with Qt; a missing one leaves those texts English.
class LibraryTexts {
public:
    // Any earlier translators are removed first, so only one locale's translations stay installed.
    // For a Locale of "de" it tries "qtbase_de" and "qscintilla_de" in Qt's translations folder;
    // only those that load are installed and kept.
    void use(const QString& locale)
    {
        clear();
        if (locale.isEmpty() || !QCoreApplication::instance())
            return;
        const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        for (const char* library : {"qtbase", "qscintilla"}) {
            auto t = std::make_unique<QTranslator>();
            if (t->load(QString::fromLatin1(library) + '_' + locale, folder)) {
                QCoreApplication::installTranslator(t.get());
                // The translator must outlive its installation, so the vector keeps ownership
                // until clear() removes it.
                loaded_.push_back(std::move(t));
            }
        }
    }
    void clear()
    {
        for (const auto& t : loaded_)
            QCoreApplication::removeTranslator(t.get());
        loaded_.clear();
    }

private:
    std::vector<std::unique_ptr<QTranslator>> loaded_;
};

LibraryTexts& library_texts()
{
    // Created on first use and kept for the life of the program, so its translators stay installed
    // between calls.
    static LibraryTexts texts;
    return texts;
}

bool is_english(const QString& name)
{
    // The comparison ignores case, so "default - english" also means the built-in texts.
    return name.compare(default_english_name(), Qt::CaseInsensitive) == 0;
}

}  // namespace

QString default_english_name() { return QStringLiteral("Default - English"); }

QStringList shipped_language_folders()
{
    // Each folder that exists is cleaned and given a trailing '/', so
    // "<exe>/../share/tolvane/lang/" comes back as "<parent of exe>/share/tolvane/lang/" and
    // callers can append a file name directly.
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
    // The user data folder is searched first, so when two folders hold the same name in different
    // case, that folder's spelling is the one kept; an empty user data path is skipped.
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
    // Put in front after sorting, so the English entry is first whatever the file names are.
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
    // With no file found, the user data path is returned anyway, so the caller gets a path that
    // may not exist.
    return in_data;
}

QString language_in_effect() { return g_in_effect; }

int load_language_file(const QString& name)
{
    // Only a switch from a non-English language to English counts as "restored": the Qt
    // translations go, while the text table is reset by change_language. English asked for when
    // nothing or English is in effect falls through and returns 0.
    if (!g_in_effect.isEmpty() && !is_english(g_in_effect) && is_english(name)) {
        g_in_effect = name;
        library_texts().clear();
        return 1;
    }
    if (name.isEmpty() || is_english(name))
        return 0;
    // A missing file leaves (or puts back) the English texts.
    const QString path = language_file_path(name);
    load_texts_from_file(path);
    // The Locale is read from the [Language] section of the same file and trimmed; an empty value
    // installs no translators.
    library_texts().use(ProfileFile(path).read_string(QStringLiteral("Language"), QStringLiteral("Locale")).trimmed());
    // The name is kept as given, not the resolved path, so later comparisons use the name.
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
