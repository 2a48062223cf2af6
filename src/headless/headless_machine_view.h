#pragma once
// A machine's frame without a window: the editor is an in-memory document and
// every status change is a line "time machine: text" on standard output.

#include "core/machine_view.h"

#include <QByteArray>

#include <vector>

namespace tolvane {

class HeadlessMachineView : public MachineView {
public:
    explicit HeadlessMachineView(QString name);

    int line_count() const override { return int(starts_.size()); }
    QString line(int index) const override;
    QStringList lines() const override;
    void set_lines(const QStringList& lines) override;
    void append_line(const QString& text) override;
    void clear_document() override;
    void set_active_line(int index) override { active_line_ = index; }
    void move_caret_to_line(int index) override;
    int caret_line() const override { return caret_line_; }
    int selection_start_line() const override { return selection_start_; }
    int selection_end_line() const override { return selection_end_; }
    void select_lines(int first, int last) override;
    void select_all() override;
    void replace_lines(int first, int count, const QStringList& lines) override;
    bool read_only() const override { return read_only_; }
    void set_read_only(bool on) override { read_only_ = on; }
    bool modified() const override { return modified_; }
    void set_modified(bool on) override { modified_ = on; }

    void show_status(const QString& text, const QString& label_colour,
                     const QString& notes_colour) override;
    QString status_text() const override { return status_; }
    void show_filename(const QString& full_name) override;
    void show_progress_visible(bool visible) override { progress_visible_ = visible; }
    void show_progress(double percent) override { progress_ = percent; }
    void show_xon_lamp(bool on) override { xon_lamp_ = on; }
    void show_port_status(const QString& text, bool connected) override;
    void show_sub_program_label(const QString& text) override { sub_program_label_ = text; }
    void set_transfer_buttons_enabled(bool enabled) override { buttons_enabled_ = enabled; }
    bool transfer_buttons_enabled() const override { return buttons_enabled_; }

    // What the frame shows now (for tests and the service's own checks).
    QString status() const { return status_; }
    QString status_colour() const { return status_colour_; }
    QString filename() const { return filename_; }
    QString port_status() const { return port_status_; }
    int active_line() const { return active_line_; }
    bool xon_lamp() const { return xon_lamp_; }
    bool progress_visible() const { return progress_visible_; }
    double progress() const { return progress_; }
    void select_line(int index) { select_lines(index, index); }

private:
    QString name_;
    // The document as UTF-8 text and the offset where each line starts: a
    // received program of megabytes costs about its own size, not the
    // several times that one string per line would.
    QByteArray text_;
    std::vector<qsizetype> starts_;
    int active_line_ = 0;
    int caret_line_ = 0;
    int selection_start_ = -1;  // with selection_end_: the selected lines, -1 for none
    int selection_end_ = -1;
    bool read_only_ = false;
    bool modified_ = false;
    QString status_;
    QString status_colour_;
    QString filename_;
    QString port_status_;
    QString sub_program_label_;
    bool progress_visible_ = false;
    double progress_ = 0;
    bool xon_lamp_ = false;
    bool buttons_enabled_ = true;
};

// Writes one status line to standard output.
void print_status_line(const QString& who, const QString& text);

}  // namespace tolvane
