#pragma once
// The machine list of multi-machine mode: one entry per machine with its
// caption, the file in its editor, its coloured status note, the
// no-connection image while its port is closed, and a progress bar.

#include "core/transfer_meter.h"

#include <QListWidget>

class QLabel;
class QProgressBar;

namespace tolvane {

class MachineListEntry : public QWidget {
    Q_OBJECT
public:
    MachineListEntry(int current_machine, const QString& name, QWidget* parent = nullptr);

    int machine_index() const { return machine_; }
    // notes_colour is "RRGGBB"; an empty colour shows the text in the default colour.
    void set_caption(const QString& name);
    void set_notes(const QString& text, const QString& notes_colour);
    QString notes() const;
    QString notes_colour() const { return notes_colour_; }
    // The file name part, or "---" while the editor shows no file.
    void set_info(const QString& file_name);
    QString info() const;
    void set_port_connected(bool connected);
    bool no_connection_image_visible() const;
    void set_progress_visible(bool visible);
    bool progress_visible() const;
    void set_progress(double percent);
    int progress() const;
    // The running transfer's figures beside the file name, and its bar;
    // the figures stay after the end.
    void show_transfer(const TransferFigures& figures);
    QString figures() const;
    // Fonts, image and height for the screen's density.
    void apply_scale();
    int entry_height() const;

private:
    const int machine_;
    QLabel* image_ = nullptr;
    QLabel* caption_ = nullptr;
    QLabel* info_ = nullptr;
    QLabel* notes_ = nullptr;
    QLabel* figures_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QString notes_colour_;
    bool connected_ = false;
};

class MachineList : public QListWidget {
    Q_OBJECT
public:
    explicit MachineList(QWidget* parent = nullptr);

    // Adds (or replaces) the entry of machine `index`; the list shows it.
    void set_entry(int index, MachineListEntry* entry);
    void remove_entry(MachineListEntry* entry);
    MachineListEntry* entry(int index) const;
    void apply_scale();

Q_SIGNALS:
    void machine_clicked(int index);
};

}  // namespace tolvane
