#pragma once
// Captions that follow the language: a widget's text is tied to a key of the
// text table, set at once and set again whenever a language is applied, for
// as long as the widget lives. Windows built before a language change need
// no routine of their own for these captions.

#include <QString>

#include <functional>

class QAbstractButton;
class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QObject;
class QWidget;

namespace tolvane {

// Runs `apply` now and after every language change while `owner` lives.
void follow_language(QObject* owner, std::function<void()> apply);

// The key's current text followed by `suffix` on the control, now and after
// every language change.
void keyed_text(QLabel* label, const char* key, const QString& suffix = QString());
void keyed_text(QAbstractButton* button, const char* key, const QString& suffix = QString());
void keyed_text(QGroupBox* group, const char* key, const QString& suffix = QString());
void keyed_text(QAction* action, const char* key, const QString& suffix = QString());
// The same, giving the control back: with_text(new QCheckBox, "T_BOLD").
template <class Control>
Control* with_text(Control* control, const char* key, const QString& suffix = QString())
{
    keyed_text(control, key, suffix);
    return control;
}
// A window's title, and a line edit's grey hint.
void keyed_title(QWidget* window, const char* key);
void keyed_placeholder(QLineEdit* edit, const char* key);

// New controls with a keyed caption.
QLabel* keyed_label(const char* key, const QString& suffix = QString());
QGroupBox* keyed_group(const char* key);

}  // namespace tolvane
