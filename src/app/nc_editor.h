#pragma once
// The NC code editor of a machine frame: QScintilla with a monospaced font,
// typed letters a to z turned into A to Z, a marker for the active line, the
// pop-up menu Undo, Redo, Copy, Cut, and file drops.

#include "app/qsci.h"

#include <QStringList>

class QMenu;

namespace tolvane {

class NcLexer;

class NcEditor : public QsciScintilla {
    Q_OBJECT
public:
    explicit NcEditor(QWidget* parent = nullptr);

    // The document as a list of lines: a final line break ends the last line
    // rather than starting an empty one, so "A\nB\n" is two lines and "\n" one.
    int document_line_count() const;
    QString document_line(int index) const;
    QStringList document_lines() const;
    void set_document_lines(const QStringList& lines);
    void append_document_line(const QString& text);
    // Replaces `count` lines from `first` with `lines` as one undoable edit,
    // which marks the document as modified (a read-only editor too).
    void replace_document_lines(int first, int count, const QStringList& lines);

    // The modified flag of the operator's edits; filling the document from
    // the program (set, append) leaves it as it is.
    bool document_modified() const { return forced_modified_ || isModified(); }
    void set_document_modified(bool on);

    void set_active_line(int index);
    int active_line() const { return active_line_; }
    // The background: the light green of the editor, or the system's window
    // colours with WindowColor.
    void use_window_colours(bool on);

    // Colours the lines from machine `current_machine`'s address highlight
    // rules as they come into view.
    void attach_highlight(int current_machine);
    // Restyles when whether colours show has changed since the lines were
    // styled (a send started or ended, auto serve was switched, the rules
    // were reloaded with `force`).
    void refresh_highlight(bool force = false);
    NcLexer* lexer_in_use() const { return lexer_; }
    // True while the machine sends the editor's program (the send reads the
    // lines as it goes, so they must not change).
    bool being_sent() const;
    // The editor font (with a styler the styler carries it).
    void set_editor_font(const QFont& font);

    QMenu* popup_menu() const { return popup_; }

    // The file list the editor accepts drags from.
    void set_file_list_source(QObject* source) { file_list_source_ = source; }

Q_SIGNALS:
    // A key that changes the text was typed.
    void typed();
    // A click while the editor is writable; `line` is zero-based.
    void clicked_line(int line);
    void files_dropped(const QStringList& files, bool from_file_list);
    void find_requested();
    void replace_requested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool accepts_drop(const QMimeData* data) const;

    void update_lexer_base();

    QMenu* popup_ = nullptr;
    NcLexer* lexer_ = nullptr;
    int machine_ = -1;
    bool window_colours_ = false;
    QObject* file_list_source_ = nullptr;
    int active_marker_ = 0;
    int active_background_ = 1;
    int active_line_ = -1;
    bool forced_modified_ = false;
};

}  // namespace tolvane
