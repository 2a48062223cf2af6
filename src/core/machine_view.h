#pragma once
// What an engine shows or asks of one machine's frame. The window face
// implements it with widgets, the headless face with an in-memory document.
// Every method runs on the main thread; engines on other threads reach it
// through the status operations (status.h), which hand over as needed.

#include <QString>
#include <QStringList>

namespace tolvane {

class MachineView {
public:
    virtual ~MachineView() = default;

    // The editor document. Line numbers here are zero-based.
    virtual int line_count() const = 0;
    virtual QString line(int index) const = 0;
    virtual QStringList lines() const = 0;
    virtual void set_lines(const QStringList& lines) = 0;
    virtual void append_line(const QString& text) = 0;
    virtual void clear_document() = 0;
    virtual void set_active_line(int index) = 0;  // the marker of the line being sent
    virtual void move_caret_to_line(int index) = 0;
    virtual int caret_line() const = 0;
    virtual int selection_start_line() const = 0;  // -1 when nothing is selected
    virtual int selection_end_line() const = 0;    // -1 when nothing is selected
    // Selects from the start of line `first` through the last character of
    // line `last` (both clamped to the document); the caret goes to the end.
    virtual void select_lines(int first, int last) = 0;
    virtual void select_all() = 0;
    // Replaces `count` lines from `first` with `lines` as one edit (lines
    // past the end are appended); the text then counts as modified.
    virtual void replace_lines(int first, int count, const QStringList& lines) = 0;
    virtual bool read_only() const = 0;
    virtual void set_read_only(bool on) = 0;
    virtual bool modified() const = 0;
    virtual void set_modified(bool on) = 0;

    // Status.
    // label_colour is "#RRGGBB"; notes_colour the machine list's "RRGGBB", empty
    // in single-machine mode.
    virtual void show_status(const QString& text, const QString& label_colour,
                             const QString& notes_colour) = 0;
    // The text the status label shows now.
    virtual QString status_text() const { return {}; }
    virtual void show_filename(const QString& full_name) = 0;
    virtual void show_progress_visible(bool visible) = 0;
    virtual void show_progress(double percent) = 0;
    virtual void show_xon_lamp(bool on) = 0;
    virtual void show_port_status(const QString& text, bool connected) = 0;
    virtual void show_sub_program_label(const QString& text) = 0;

    // Frame buttons: Send, Receive, Save, Print and Clear together; Reset stays usable.
    virtual void set_transfer_buttons_enabled(bool enabled) = 0;
    virtual bool transfer_buttons_enabled() const = 0;
};

}  // namespace tolvane
