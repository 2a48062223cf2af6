#pragma once
// The window's MachineView: what the engines show or ask of one machine goes
// to its frame and, in multi-machine mode, its machine list entry. The view
// owns both widgets; they go when the machine entry goes.

#include "core/machine_view.h"
#include "core/transfer_meter.h"

#include <QPointer>

namespace tolvane {

class DncFrame;
class MachineList;
class MachineListEntry;

class FrameView : public MachineView {
public:
    FrameView(DncFrame* frame, MachineList* list, MachineListEntry* entry);
    ~FrameView() override;

    DncFrame* frame() const { return frame_; }
    MachineListEntry* list_entry() const { return entry_; }

    int line_count() const override;
    QString line(int index) const override;
    QStringList lines() const override;
    void set_lines(const QStringList& lines) override;
    void append_line(const QString& text) override;
    void clear_document() override;
    void set_active_line(int index) override;
    void move_caret_to_line(int index) override;
    int caret_line() const override;
    int selection_start_line() const override;
    int selection_end_line() const override;
    void select_lines(int first, int last) override;
    void select_all() override;
    void replace_lines(int first, int count, const QStringList& lines) override;
    bool read_only() const override;
    void set_read_only(bool on) override;
    bool modified() const override;
    void set_modified(bool on) override;

    void show_status(const QString& text, const QString& label_colour,
                     const QString& notes_colour) override;
    QString status_text() const override;
    void show_filename(const QString& full_name) override;
    void show_progress_visible(bool visible) override;
    void show_progress(double percent) override;
    void show_xon_lamp(bool on) override;
    void show_port_status(const QString& text, bool connected) override;
    void show_sub_program_label(const QString& text) override;
    // The figures of the running transfer, and at its end the last ones.
    void show_transfer(const TransferFigures& figures);
    void set_transfer_buttons_enabled(bool enabled) override;
    bool transfer_buttons_enabled() const override;

private:
    QPointer<DncFrame> frame_;
    QPointer<MachineList> list_;
    QPointer<MachineListEntry> entry_;
};

}  // namespace tolvane
