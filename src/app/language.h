#pragma once
// Choosing and applying the language of the interface. The choice is the
// [Tolvane] key LanguageFile of dnc.ini: "Default - English" (or empty) for
// the built-in texts, or the name of a .lang file. A plain file name is
// looked up in the user data folder first and then among the language files
// shipped with the program (the "lang" folder beside the executable, or
// ../share/tolvane/lang); a name with a folder is used as given.
//
// Applying a language replaces the text table (core/text_table.h) and tells
// every window through LanguageNotifier, so that open windows change at once.

#include <QObject>
#include <QString>
#include <QStringList>

namespace tolvane {

// The [Tolvane] key that holds the chosen language.
inline constexpr char kLanguageFileKey[] = "LanguageFile";
// The name of the built-in English texts.
QString default_english_name();

// The folders of the shipped language files that exist.
QStringList shipped_language_folders();
// The choices for a language list: "Default - English", then every .lang
// file of the user data folder and of the shipped folders, once each,
// sorted without regard to case.
QStringList language_names();
// The file a language name stands for (may not exist); empty for English.
QString language_file_path(const QString& name);

// The language in effect: the name last applied, empty before the first.
QString language_in_effect();
// 0 nothing to do, 1 English restored, 2 a file was read (or English put
// back because the file is missing).
int load_language_file(const QString& name);
// Loads the language and, when something changed, applies it to all windows.
void change_language(const QString& name);
// Tells every window to take the current texts.
void apply_language();

// Windows connect to language_applied and set their captions from the
// text table when it fires (main thread).
class LanguageNotifier : public QObject {
    Q_OBJECT
public:
    static LanguageNotifier& instance();
Q_SIGNALS:
    void language_applied();
};

}  // namespace tolvane
