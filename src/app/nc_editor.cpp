/*
 * Turns a QScintilla widget into the NC program editor. The constructor sets a fixed-pitch font,
 * Unix line ends, a single symbol margin that carries the active-line markers, and a custom pop-up
 * menu. Callers read and write the text as whole lines through the document_line and
 * document_lines methods and set, append and replace, which hide the empty line Scintilla counts
 * after a final line break. An NcLexer is made once by attach_highlight, and update_lexer_base
 * keeps its base colours and font in step with use_window_colours and set_editor_font. Key, mouse
 * and drop events reach the rest of the program only as the class's signals.
 */
#include "app/nc_editor.h"

#include "app/nc_lexer.h"
#include "app/translated_text.h"
#include "core/machine_table.h"
#include "editor/highlight.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QMenu>
#include <QMimeData>
#include <QPalette>
#include <QUrl>

#include <algorithm>

namespace tolvane {
namespace {

// 15925225 is a Windows colour value (blue, green, red): a light green.
const QColor kEditorBackground(0xE9, 0xFF, 0xF2);

}  // namespace

NcEditor::NcEditor(QWidget* parent) : QsciScintilla(parent)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(11);
    setFont(font);
    setUtf8(true);
    setEolMode(EolUnix);
    setWrapMode(WrapNone);
    // Margins 0 and 1 get zero width, so the 14-pixel symbol margin 2 is the only one shown.
    setMarginWidth(1, 0);
    setMarginWidth(0, 0);
    setMarginType(2, SymbolMargin);
    setMarginWidth(2, 14);
    setMarginSensitivity(2, false);
    setCaretLineVisible(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);

    // The triangle is marker 0 and the line tint is marker 1, matching the field defaults.
    active_marker_ = markerDefine(RightTriangle, 0);
    setMarkerBackgroundColor(QColor(0, 120, 0), active_marker_);
    setMarkerForegroundColor(QColor(0, 80, 0), active_marker_);
    active_background_ = markerDefine(Background, 1);
    setMarkerBackgroundColor(QColor(200, 230, 255), active_background_);
    // The mask lets only the triangle draw in margin 2; the Background marker tints the whole text
    // line instead.
    setMarginMarkerMask(2, 1 << active_marker_);
    // The light green is the starting look; no lexer exists yet, so update_lexer_base returns at
    // once here.
    use_window_colours(false);

    popup_ = new QMenu(this);
    // The lambda below finds these actions by index (0 Undo, 1 Redo, 2 Copy, 3 Cut), so the order
    // of the addAction calls matters; the actions that change the text also emit typed.
    keyed_text(popup_->addAction(QString(), this, [this] { undo(); Q_EMIT typed(); }), "T_UNDO");
    keyed_text(popup_->addAction(QString(), this, [this] { redo(); Q_EMIT typed(); }), "T_REDO");
    keyed_text(popup_->addAction(QString(), this, [this] { copy(); }), "T_COPY");
    keyed_text(popup_->addAction(QString(), this, [this] { cut(); Q_EMIT typed(); }), "T_CUT");
    // The custom policy replaces QScintilla's own context menu with popup_.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QList<QAction*> actions = popup_->actions();
        // Enabled states are worked out each time the menu opens, since undo history, selection
        // and read-only state change in between; Copy stays available in a read-only editor.
        actions[0]->setEnabled(isUndoAvailable() && !isReadOnly());
        actions[1]->setEnabled(isRedoAvailable() && !isReadOnly());
        actions[2]->setEnabled(hasSelectedText());
        actions[3]->setEnabled(hasSelectedText() && !isReadOnly());
        popup_->popup(mapToGlobal(at));
    });
}

void NcEditor::use_window_colours(bool on)
{
    const QPalette palette = QApplication::palette();
    setPaper(on ? palette.color(QPalette::Base) : kEditorBackground);
    setColor(on ? palette.color(QPalette::Text) : QColor(Qt::black));
    setMarginsBackgroundColor(on ? palette.color(QPalette::Base) : kEditorBackground);
    window_colours_ = on;
    // Once a lexer is set, its defaults govern painting, so it must get the same colours.
    update_lexer_base();
}

void NcEditor::update_lexer_base()
{
    if (!lexer_)
        return;
    const QPalette palette = QApplication::palette();
    // Attribute colour index 0 in the lexer stands for these two colours, so they must match the
    // editor's own text and paper.
    lexer_->set_base(window_colours_ ? palette.color(QPalette::Text) : QColor(Qt::black),
                     window_colours_ ? palette.color(QPalette::Base) : kEditorBackground, font());
}

void NcEditor::attach_highlight(int current_machine)
{
    machine_ = current_machine;
    // The lexer is built once; later calls only change machine_, which being_sent and
    // refresh_highlight read, while the lexer keeps the machine it was built with.
    if (!lexer_) {
        lexer_ = new NcLexer(current_machine, this);
        update_lexer_base();
        setLexer(lexer_);
        // setLexer takes the lexer's colours for the margins too.
        use_window_colours(window_colours_);
    }
}

bool NcEditor::being_sent() const
{
    // machine_exists is checked before machine_record is read; -1 means no machine, which is never
    // sending.
    return machine_ >= 0 && machine_exists(machine_) && machine_record(machine_).punching;
}

void NcEditor::set_editor_font(const QFont& f)
{
    setFont(f);
    update_lexer_base();
}

void NcEditor::refresh_highlight(bool force)
{
    if (!lexer_)
        return;
    // This is the same choice NcLexer::styleText makes, so comparing it with styled_with_colours
    // shows whether the styles on screen are stale.
    const bool shown = machine_ < 0 ? highlight_settings().use_color_highlight : highlight_shown(machine_);
    if (!force && lexer_->styled_with_colours() == shown)
        return;
    // Everything counts as unstyled again; Scintilla asks for the lines it
    // draws next.
    SendScintilla(SCI_STARTSTYLING, 0UL, 0L);
    // The repaint makes Scintilla request styles again for the visible lines.
    viewport()->update();
}

int NcEditor::document_line_count() const
{
    const int n = lines();
    // An empty document still reports one line of length 0. For "A\nB\n", lines() is 3 and the
    // last line is empty, so 2 is returned.
    if (n == 1 && length() == 0)
        return 0;
    // Scintilla counts the empty line after a final line break.
    if (n > 1 && lineLength(n - 1) == 0)
        return n - 1;
    return n;
}

QString NcEditor::document_line(int index) const
{
    if (index < 0 || index >= document_line_count())
        return QString();
    QString t = text(index);
    // text(index) includes the line end; the loop also strips a CR LF pair.
    while (t.endsWith('\n') || t.endsWith('\r'))
        t.chop(1);
    return t;
}

QStringList NcEditor::document_lines() const
{
    QStringList result;
    const int n = document_line_count();
    result.reserve(n);
    for (int i = 0; i < n; ++i)
        result << document_line(i);
    return result;
}

void NcEditor::set_document_modified(bool on)
{
    // forced_modified_ can report modified while Scintilla's flag is clear; clearing it clears
    // Scintilla's flag too.
    forced_modified_ = on;
    if (!on)
        setModified(false);
}

void NcEditor::set_document_lines(const QStringList& lines)
{
    const bool was_read_only = isReadOnly();
    const bool was_modified = isModified();
    // Scintilla refuses text changes while read-only, so the editor is made writable for the
    // change and then restored.
    setReadOnly(false);
    // The stored active line index does not belong to the new text.
    active_line_ = -1;
    // Every line gets its own break, so ["A","B"] becomes "A\nB\n" and counts back as 2 lines; an
    // empty list gives an empty document of 0 lines.
    setText(lines.isEmpty() ? QString() : lines.join('\n') + '\n');
    if (!was_modified)
        setModified(false);
    setReadOnly(was_read_only);
}

void NcEditor::append_document_line(const QString& line)
{
    const bool was_read_only = isReadOnly();
    const bool was_modified = isModified();
    setReadOnly(false);
    // If the document is "A" with no final break, add becomes "\nB\n", giving "A\nB\n"; if it is
    // "A\n", the empty last line means no extra break is added.
    QString add = line + '\n';
    const int len = length();
    if (len > 0) {
        const int last = lines() - 1;
        if (lineLength(last) > 0)  // the last line has no line break yet
            add.prepend('\n');
    }
    const QByteArray bytes = add.toUtf8();
    // SCI_APPENDTEXT takes a byte count, so the UTF-8 length is passed, not the QString size.
    SendScintilla(SCI_APPENDTEXT, bytes.size(), bytes.constData());
    if (!was_modified)
        setModified(false);
    setReadOnly(was_read_only);
}

void NcEditor::replace_document_lines(int first, int count, const QStringList& lines)
{
    const int n = document_line_count();
    // With n = 5, first = 7 and count = 3, first becomes 5 and count becomes 0: a pure insertion
    // at the end.
    first = std::clamp(first, 0, n);
    count = std::clamp(count, 0, n - first);
    // Scintilla positions are byte offsets of the UTF-8 text.
    const long length = SendScintilla(SCI_GETLENGTH);
    // A range that starts or ends past the last line maps to the document length.
    const long start = first < n ? SendScintilla(SCI_POSITIONFROMLINE, first) : length;
    const long end = first + count < n ? SendScintilla(SCI_POSITIONFROMLINE, first + count) : length;
    QString replacement;
    // For "A\nB" (n = 2) with first = 2, the replacement starts with "\n" so that B keeps its own
    // line.
    if (first == n && n > 0 && !text(n - 1).endsWith('\n'))
        replacement += '\n';  // the last line has no line break yet
    for (const QString& line : lines)
        replacement += line + '\n';
    const QByteArray bytes = replacement.toUtf8();
    const bool was_read_only = isReadOnly();
    setReadOnly(false);
    SendScintilla(SCI_SETTARGETSTART, start);
    SendScintilla(SCI_SETTARGETEND, end);
    // The target positions and the length are UTF-8 byte counts, hence bytes.size().
    SendScintilla(SCI_REPLACETARGET, bytes.size(), bytes.constData());
    setReadOnly(was_read_only);
}

void NcEditor::set_active_line(int index)
{
    // Both markers are removed from every line first, so at most one line carries them; an
    // out-of-range index is still stored but shows no marker.
    markerDeleteAll(active_marker_);
    markerDeleteAll(active_background_);
    active_line_ = index;
    if (index < 0 || index >= lines())
        return;
    markerAdd(index, active_marker_);
    markerAdd(index, active_background_);
    ensureLineVisible(index);
}

void NcEditor::keyPressEvent(QKeyEvent* event)
{
    const QString text = event->text();
    // Only Ctrl and Alt count; Shift still gives a plain key.
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    // typed is emitted before the key is processed, for any key that yields text and for Delete.
    if (!isReadOnly() && (!text.isEmpty() || event->key() == Qt::Key_Delete))
        Q_EMIT typed();
    // A lowercase letter is replaced by a copy of the event with uppercase text and the same key
    // code, so typing g inserts G; the copy's accepted state is passed back to the original event.
    if (plain && text.size() == 1 && text[0] >= 'a' && text[0] <= 'z') {
        QKeyEvent upper(event->type(), event->key(), event->modifiers(), text.toUpper(),
                        event->isAutoRepeat(), ushort(event->count()));
        QsciScintilla::keyPressEvent(&upper);
        event->setAccepted(upper.isAccepted());
        return;
    }
    QsciScintilla::keyPressEvent(event);
}

void NcEditor::keyReleaseEvent(QKeyEvent* event)
{
    // Ctrl+F and Ctrl+R are caught on release and become signals; QScintilla never sees those
    // releases.
    if (event->modifiers() & Qt::ControlModifier) {
        if (event->key() == Qt::Key_F) {
            Q_EMIT find_requested();
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_R) {
            Q_EMIT replace_requested();
            event->accept();
            return;
        }
    }
    QsciScintilla::keyReleaseEvent(event);
}

void NcEditor::mouseReleaseEvent(QMouseEvent* event)
{
    // The base handler runs first so the cursor has already moved to the click before it is read.
    QsciScintilla::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || isReadOnly())
        return;
    int line = 0;
    int index = 0;
    getCursorPosition(&line, &index);
    Q_EMIT clicked_line(line);
}

bool NcEditor::accepts_drop(const QMimeData* data) const
{
    // One local file URL is enough; dropEvent later skips the non-local ones.
    if (!data || !data->hasUrls())
        return false;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            return true;
    return false;
}

void NcEditor::dragEnterEvent(QDragEnterEvent* event)
{
    // The drag must be accepted on enter and on move, or Qt does not deliver the drop.
    if (accepts_drop(event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    QsciScintilla::dragEnterEvent(event);
}

void NcEditor::dragMoveEvent(QDragMoveEvent* event)
{
    if (accepts_drop(event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    QsciScintilla::dragMoveEvent(event);
}

void NcEditor::dropEvent(QDropEvent* event)
{
    if (!accepts_drop(event->mimeData())) {
        QsciScintilla::dropEvent(event);
        return;
    }
    QStringList files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            files << url.toLocalFile();
    // A drag that started in this process and not in the file list (another
    // editor, say) carries no files to load.
    QObject* source = event->source();
    // source() is null for a drag from another application, so outside drops load with
    // from_file_list false.
    const bool from_file_list = source && source == file_list_source_;
    if (source && !from_file_list) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    Q_EMIT files_dropped(files, from_file_list);
}

}  // namespace tolvane
