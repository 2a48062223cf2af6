/*
 * Adapts one machine's DncFrame and its MachineList entry to the view calls the rest of the
 * program makes. Document reads and edits go to the frame's NcEditor, while status, file name,
 * progress and transfer figures go to the frame, the list entry, or both. Each method checks its
 * pointer first, so with no frame or entry a call does nothing or returns 0, -1, false or an empty
 * value. The destructor takes the entry out of the list and hands both widgets to deleteLater.
 */
#include "app/frame_view.h"

#include "app/dnc_frame.h"
#include "app/machine_list.h"
#include "app/nc_editor.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace tolvane {

FrameView::FrameView(DncFrame* frame, MachineList* list, MachineListEntry* entry)
    : frame_(frame), list_(list), entry_(entry)
{
}

FrameView::~FrameView()
{
    // The entry is removed from the list before it is queued for deletion, so the list no longer
    // refers to it.
    if (list_ && entry_)
        list_->remove_entry(entry_);
    if (entry_)
        entry_->deleteLater();
    if (frame_) {
        // Hiding the frame and detaching it from its parent removes it from the window at once.
        // deleteLater then waits for the event loop before the actual delete.
        frame_->hide();
        frame_->setParent(nullptr);
        frame_->deleteLater();
    }
}

int FrameView::line_count() const { return frame_ ? frame_->editor()->document_line_count() : 0; }

QString FrameView::line(int index) const
{
    return frame_ ? frame_->editor()->document_line(index) : QString();
}

QStringList FrameView::lines() const
{
    return frame_ ? frame_->editor()->document_lines() : QStringList();
}

void FrameView::set_lines(const QStringList& lines)
{
    if (frame_)
        frame_->editor()->set_document_lines(lines);
}

void FrameView::append_line(const QString& text)
{
    if (frame_)
        frame_->editor()->append_document_line(text);
}

void FrameView::clear_document()
{
    if (frame_)
        frame_->editor()->set_document_lines({});
}

void FrameView::set_active_line(int index)
{
    if (frame_)
        frame_->editor()->set_active_line(index);
}

void FrameView::move_caret_to_line(int index)
{
    if (!frame_)
        return;
    frame_->editor()->setCursorPosition(index, 0);
    frame_->editor()->ensureLineVisible(index);
}

// Gives a zero-based line. With no frame it gives 0, which looks the same as the first line.
int FrameView::caret_line() const
{
    if (!frame_)
        return 0;
    int line = 0;
    int index = 0;
    frame_->editor()->getCursorPosition(&line, &index);
    return line;
}

// -1 means there is no selection or no frame.
int FrameView::selection_start_line() const
{
    if (!frame_ || !frame_->editor()->hasSelectedText())
        return -1;
    int line_from = 0, index_from = 0, line_to = 0, index_to = 0;
    frame_->editor()->getSelection(&line_from, &index_from, &line_to, &index_to);
    return line_from;
}

int FrameView::selection_end_line() const
{
    if (!frame_ || !frame_->editor()->hasSelectedText())
        return -1;
    int line_from = 0, index_from = 0, line_to = 0, index_to = 0;
    frame_->editor()->getSelection(&line_from, &index_from, &line_to, &index_to);
    // A selection through the final line break ends on the empty line after
    // it, which is no line of the document.
    const int last = frame_->editor()->document_line_count() - 1;
    return std::max(line_from, std::min(line_to, last));
}

void FrameView::select_lines(int first, int last)
{
    if (!frame_)
        return;
    NcEditor* editor = frame_->editor();
    const int n = editor->document_line_count();
    if (n == 0)
        return;
    first = std::clamp(first, 0, n - 1);
    last = std::clamp(last, first, n - 1);
    editor->setSelection(first, 0, last, int(editor->document_line(last).size()));
}

void FrameView::select_all()
{
    if (frame_)
        frame_->editor()->selectAll(true);
}

void FrameView::replace_lines(int first, int count, const QStringList& lines)
{
    if (frame_)
        frame_->editor()->replace_document_lines(first, count, lines);
}

bool FrameView::read_only() const { return frame_ && frame_->editor()->isReadOnly(); }

void FrameView::set_read_only(bool on)
{
    if (frame_)
        frame_->editor()->setReadOnly(on);
}

bool FrameView::modified() const { return frame_ && frame_->editor()->document_modified(); }

void FrameView::set_modified(bool on)
{
    if (frame_)
        frame_->editor()->set_document_modified(on);
}

void FrameView::show_status(const QString& text, const QString& label_colour,
                            const QString& notes_colour)
{
    if (frame_) {
        frame_->set_status(text, label_colour);
        // Auto serve switched on or off says so in the status.
        frame_->editor()->refresh_highlight();
    }
    // An empty notes colour leaves the list entry's notes as they were, while the frame's status
    // still changes.
    if (entry_ && !notes_colour.isEmpty())
        entry_->set_notes(text, notes_colour);
}

QString FrameView::status_text() const
{
    return frame_ ? frame_->status_label()->text() : QString();
}

void FrameView::show_filename(const QString& full_name)
{
    // Only the file-name part is shown. An empty full name clears both the frame's display and the
    // entry's.
    const QString name = full_name.isEmpty() ? QString() : QFileInfo(full_name).fileName();
    if (frame_)
        frame_->short_filename_display()->setText(name);
    if (entry_)
        entry_->set_info(name);
}

void FrameView::show_progress_visible(bool visible)
{
    if (entry_)
        entry_->set_progress_visible(visible);
}

void FrameView::show_progress(double percent)
{
    if (entry_)
        entry_->set_progress(percent);
}

void FrameView::show_xon_lamp(bool on)
{
    // The lamp is set only when its state differs from the one shown.
    if (frame_ && frame_->xon_lamp() != on)
        frame_->set_xon_lamp(on);
}

void FrameView::show_port_status(const QString& text, bool connected)
{
    if (frame_)
        frame_->com_display()->setText(text);
    if (entry_)
        entry_->set_port_connected(connected);
}

void FrameView::show_sub_program_label(const QString& text)
{
    if (frame_)
        frame_->sub_program_label()->setText(text);
}

void FrameView::show_transfer(const TransferFigures& figures)
{
    if (frame_)
        frame_->show_transfer(figures);
    if (entry_)
        entry_->show_transfer(figures);
}

void FrameView::set_transfer_buttons_enabled(bool enabled)
{
    if (frame_) {
        frame_->set_transfer_buttons_enabled(enabled);
        // Colours are off while the machine sends.
        frame_->editor()->refresh_highlight();
    }
}

bool FrameView::transfer_buttons_enabled() const
{
    // Only the send button's enabled state is read.
    return frame_ && frame_->send_button()->isEnabled();
}

}  // namespace tolvane
