#pragma once
// The editor's Find and Replace dialog: one non-modal dialog, attached to the
// current machine's editor each time it opens. Find Next searches from the
// caret down or up (no wrap); Replace replaces the found text and finds the
// next; Replace All replaces every match in the document as one undoable edit.

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tolvane {

class NcEditor;

struct FindOptions {
    bool match_case = false;
    bool whole_word = false;
    bool down = true;
};

class FindDialog : public QDialog {
    Q_OBJECT
public:
    explicit FindDialog(QWidget* parent = nullptr);

    // Shows the dialog on `editor`: without replace it is the Find dialog.
    // The selected text of one line, if any, becomes the text to find.
    void open_on(NcEditor* editor, bool replace);

    void set_find_text(const QString& text);
    void set_replace_text(const QString& text);
    void set_options(const FindOptions& options);
    FindOptions options() const;

    // The commands of the buttons; each returns what it did.
    bool find_next();        // true when a match is now selected
    bool replace_one();      // true when a match was replaced
    int replace_all();       // the number of matches replaced
    QString result_text() const;

Q_SIGNALS:
    // The editor's text was changed by a replace.
    void text_replaced();

private:
    void say(const QString& text);
    bool editor_writable() const;
    bool replacing_ = false;

    QPointer<NcEditor> editor_;
    QLineEdit* find_ = nullptr;
    QLineEdit* replace_ = nullptr;
    QLabel* replace_label_ = nullptr;
    QCheckBox* match_case_ = nullptr;
    QCheckBox* whole_word_ = nullptr;
    QRadioButton* up_ = nullptr;
    QRadioButton* down_ = nullptr;
    QPushButton* find_button_ = nullptr;
    QPushButton* replace_button_ = nullptr;
    QPushButton* replace_all_button_ = nullptr;
    QLabel* result_ = nullptr;
};

}  // namespace tolvane
