/*
 * Builds and runs a non-modal find and replace dialog over an NcEditor held through a QPointer, so
 * a deleted editor reads as null. open_on attaches the editor and shows or hides the replace
 * controls. Each button command reads the text boxes and a fresh options() snapshot. replace_one
 * relies on find_next to select the match it replaces next, while replace_all drives Scintilla
 * target searches directly inside one undo action. Outcomes and refusals go to the result label
 * through say and editor_writable.
 */
#include "app/find_dialog.h"

#include "app/nc_editor.h"
#include "app/translated_text.h"
#include "core/text_table.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tolvane {

FindDialog::FindDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FindDialog"));
    setModal(false);
    find_ = new QLineEdit;
    find_->setObjectName("FindText");
    replace_ = new QLineEdit;
    replace_->setObjectName("ReplaceText");
    replace_label_ = keyed_label("T_REPLACE_WITH", ":");
    match_case_ = with_text(new QCheckBox, "T_MATCH_CASE");
    whole_word_ = with_text(new QCheckBox, "T_MATCH_WHOLE_WORD_ONLY");
    up_ = with_text(new QRadioButton, "T_UP");
    down_ = with_text(new QRadioButton, "T_DOWN");
    down_->setChecked(true);
    result_ = new QLabel;
    result_->setObjectName("FindResult");

    auto* direction = keyed_group("T_DIRECTION");
    auto* direction_layout = new QHBoxLayout(direction);
    direction_layout->addWidget(up_);
    direction_layout->addWidget(down_);

    auto* fields = new QGridLayout;
    fields->addWidget(keyed_label("T_FIND_WHAT", ":"), 0, 0);
    fields->addWidget(find_, 0, 1);
    fields->addWidget(replace_label_, 1, 0);
    fields->addWidget(replace_, 1, 1);
    fields->addWidget(match_case_, 2, 0, 1, 2);
    fields->addWidget(whole_word_, 3, 0, 1, 2);
    fields->addWidget(direction, 4, 0, 1, 2);

    find_button_ = with_text(new QPushButton, "T_FIND_NEXT");
    find_button_->setDefault(true);
    replace_button_ = with_text(new QPushButton, "T_REPLACE");
    replace_all_button_ = with_text(new QPushButton, "T_REPLACE_ALL");
    auto* cancel = with_text(new QPushButton, "T_CANCEL");
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(find_button_);
    buttons->addWidget(replace_button_);
    buttons->addWidget(replace_all_button_);
    buttons->addWidget(cancel);
    buttons->addStretch(1);

    auto* top = new QHBoxLayout;
    top->addLayout(fields, 1);
    top->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(result_);

    connect(find_button_, &QPushButton::clicked, this, [this] { find_next(); });
    connect(replace_button_, &QPushButton::clicked, this, [this] { replace_one(); });
    connect(replace_all_button_, &QPushButton::clicked, this, [this] { replace_all(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::hide);
    // An empty find text matches nothing, so the three command buttons follow it: they start
    // disabled and enable with the first character typed.
    connect(find_, &QLineEdit::textChanged, this, [this](const QString& text) {
        find_button_->setEnabled(!text.isEmpty());
        replace_button_->setEnabled(!text.isEmpty());
        replace_all_button_->setEnabled(!text.isEmpty());
    });
    find_button_->setEnabled(false);
    replace_button_->setEnabled(false);
    replace_all_button_->setEnabled(false);
    // The title is taken from replacing_, so each time this callback runs it keeps the Find or
    // Replace mode set by the last open_on.
    follow_language(this, [this] { setWindowTitle(text_of(replacing_ ? "T_REPLACE" : "T_FIND")); });
}

void FindDialog::open_on(NcEditor* editor, bool replace)
{
    editor_ = editor;
    replacing_ = replace;
    setWindowTitle(text_of(replace ? "T_REPLACE" : "T_FIND"));
    replace_label_->setVisible(replace);
    replace_->setVisible(replace);
    replace_button_->setVisible(replace);
    replace_all_button_->setVisible(replace);
    // The layout built on the direction group made the radio buttons its children, so up_'s parent
    // is that group box.
    up_->parentWidget()->setVisible(true);
    result_->clear();
    // Only a selection within one line seeds the find text; a multi-line selection leaves the
    // previous text in the box.
    if (editor && editor->hasSelectedText()) {
        const QString selected = editor->selectedText();
        if (!selected.contains('\n'))
            find_->setText(selected);
    }
    show();
    raise();
    activateWindow();
    find_->setFocus();
    find_->selectAll();
}

void FindDialog::set_find_text(const QString& text) { find_->setText(text); }
void FindDialog::set_replace_text(const QString& text) { replace_->setText(text); }

void FindDialog::set_options(const FindOptions& options)
{
    match_case_->setChecked(options.match_case);
    whole_word_->setChecked(options.whole_word);
    (options.down ? down_ : up_)->setChecked(true);
}

FindOptions FindDialog::options() const
{
    return {match_case_->isChecked(), whole_word_->isChecked(), down_->isChecked()};
}

QString FindDialog::result_text() const { return result_->text(); }

void FindDialog::say(const QString& text) { result_->setText(text); }

// A null editor is refused without a message. Read-only is tested before sending, so a read-only
// editor that is also being sent reports read-only.
bool FindDialog::editor_writable() const
{
    if (!editor_)
        return false;
    if (editor_->isReadOnly()) {
        result_->setText(text_of("T_EDITOR_IS_READ_ONLY"));
        return false;
    }
    if (editor_->being_sent()) {
        result_->setText(text_of("T_PROGRAM_IS_BEING_SENT"));
        return false;
    }
    return true;
}

bool FindDialog::find_next()
{
    const QString text = find_->text();
    if (!editor_ || text.isEmpty())
        return false;
    const FindOptions o = options();
    int line = 0;
    int index = 0;
    // Down searches from the end of the selection, up from its start.
    if (editor_->hasSelectedText()) {
        int line_from, index_from, line_to, index_to;
        editor_->getSelection(&line_from, &index_from, &line_to, &index_to);
        line = o.down ? line_to : line_from;
        index = o.down ? index_to : index_from;
    } else {
        editor_->getCursorPosition(&line, &index);
    }
    const bool found = editor_->findFirst(text, false, o.match_case, o.whole_word, false, o.down,
                                          line, index, true);
    // A success clears any earlier message.
    say(found ? QString() : text_of("T_CANNOT_FIND_TEXT").arg(text));
    return found;
}

bool FindDialog::replace_one()
{
    if (!editor_writable())
        return false;
    const QString text = find_->text();
    const FindOptions o = options();
    const Qt::CaseSensitivity cs = o.match_case ? Qt::CaseSensitive : Qt::CaseInsensitive;
    bool replaced = false;
    // The selection is replaced when it is a match; then the next is found.
    if (editor_->hasSelectedText() && editor_->selectedText().compare(text, cs) == 0) {
        editor_->replaceSelectedText(replace_->text());
        replaced = true;
        Q_EMIT text_replaced();
    }
    const bool found = find_next();
    // With nothing replaced but a match now selected, the call repeats: the selection now equals
    // the text, so the second pass replaces it and selects the following match.
    if (!replaced && found)
        return replace_one();
    return replaced;
}

int FindDialog::replace_all()
{
    if (!editor_writable())
        return 0;
    // Scintilla's target messages take byte lengths and byte pointers, so both texts are passed as
    // UTF-8 bytes.
    const QByteArray what = find_->text().toUtf8();
    const QByteArray with = replace_->text().toUtf8();
    if (what.isEmpty())
        return 0;
    const FindOptions o = options();
    int flags = 0;
    if (o.match_case)
        flags |= QsciScintillaBase::SCFIND_MATCHCASE;
    if (o.whole_word)
        flags |= QsciScintillaBase::SCFIND_WHOLEWORD;
    // The flags set here are the ones SCI_SEARCHINTARGET uses. No regular-expression flag is set,
    // so the search is literal.
    editor_->SendScintilla(QsciScintillaBase::SCI_SETSEARCHFLAGS, flags);
    int count = 0;
    long pos = 0;
    // Every replacement falls between begin and end, so one undo removes them all.
    editor_->beginUndoAction();
    // The length is re-read on each pass because every replacement changes it. Example: replacing
    // "X1" with "X12" in "X1 X1" first matches at 0, and the target then ends at 3. The next
    // search runs from 3 and matches at 4, and the one after that finds nothing and ends the loop.
    for (;;) {
        const long length = editor_->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
        editor_->SendScintilla(QsciScintillaBase::SCI_SETTARGETSTART, pos);
        editor_->SendScintilla(QsciScintillaBase::SCI_SETTARGETEND, length);
        const long found = editor_->SendScintilla(QsciScintillaBase::SCI_SEARCHINTARGET,
                                                  uintptr_t(what.size()), what.constData());
        if (found < 0)
            break;
        editor_->SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, uintptr_t(with.size()),
                               with.constData());
        // Go on after the replacement, so a replacement that holds the
        // text found is never found again.
        pos = editor_->SendScintilla(QsciScintillaBase::SCI_GETTARGETEND);
        ++count;
    }
    editor_->endUndoAction();
    say(count == 0 ? text_of("T_CANNOT_FIND_TEXT").arg(find_->text())
                   : text_of("T_COUNT_REPLACED").arg(count));
    // The signal fires only when the text actually changed.
    if (count > 0)
        Q_EMIT text_replaced();
    return count;
}

}  // namespace tolvane
