/*
 * Ties captions to text-table keys. Each routine sets the text now and connects the same setter to
 * the language notifier, with the widget as the connection's context, so Qt drops the connection
 * when the widget is destroyed.
 */
#include "app/translated_text.h"

#include "app/language.h"
#include "core/text_table.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace tolvane {

void follow_language(QObject* owner, std::function<void()> apply)
{
    apply();
    QObject::connect(&LanguageNotifier::instance(), &LanguageNotifier::language_applied, owner,
                     std::move(apply));
}

void keyed_text(QLabel* label, const char* key, const QString& suffix)
{
    // The key pointer is stored, not its text, so it must stay valid while the label lives, as a
    // string literal does; suffix is copied into the setter.
    follow_language(label, [label, key, suffix] { label->setText(text_of(key) + suffix); });
}

void keyed_text(QAbstractButton* button, const char* key, const QString& suffix)
{
    follow_language(button, [button, key, suffix] { button->setText(text_of(key) + suffix); });
}

void keyed_text(QGroupBox* group, const char* key, const QString& suffix)
{
    follow_language(group, [group, key, suffix] { group->setTitle(text_of(key) + suffix); });
}

void keyed_text(QAction* action, const char* key, const QString& suffix)
{
    follow_language(action, [action, key, suffix] { action->setText(text_of(key) + suffix); });
}

void keyed_title(QWidget* window, const char* key)
{
    follow_language(window, [window, key] { window->setWindowTitle(text_of(key)); });
}

void keyed_placeholder(QLineEdit* edit, const char* key)
{
    follow_language(edit, [edit, key] { edit->setPlaceholderText(text_of(key)); });
}

// The new label has no parent; the layout or widget it is added to takes ownership.
QLabel* keyed_label(const char* key, const QString& suffix)
{
    return with_text(new QLabel, key, suffix);
}

QGroupBox* keyed_group(const char* key) { return with_text(new QGroupBox, key); }

}  // namespace tolvane
