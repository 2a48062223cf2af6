#pragma once
// A machine's frame: the buttons Receive, Send, Save, Print, Clear and Reset,
// the file name box, the XON lamp, the status text, the port status line, the
// sub-program label and the NC editor. The frame knows its machine by index;
// its buttons run the frame actions of that machine.

#include "core/transfer_meter.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace tolvane {

class NcEditor;

class DncFrame : public QWidget {
    Q_OBJECT
public:
    DncFrame(int current_machine, const QString& name, QWidget* parent = nullptr);

    int machine_index() const { return machine_; }
    NcEditor* editor() const { return editor_; }

    QPushButton* receive_button() const { return receive_; }
    QPushButton* send_button() const { return send_; }
    QPushButton* save_button() const { return save_; }
    QPushButton* print_button() const { return print_; }
    QPushButton* clear_button() const { return clear_; }
    QPushButton* reset_button() const { return reset_; }
    // Auto serve on and off in one click; its tick follows the machine's state.
    QPushButton* auto_serve_button() const { return auto_serve_; }
    void sync_auto_serve_button();
    QLabel* status_label() const { return status_; }
    QLabel* com_display() const { return com_display_; }
    QLabel* sub_program_label() const { return sub_program_; }
    QLineEdit* short_filename_display() const { return filename_; }
    QLabel* xon_led() const { return xon_led_; }
    QProgressBar* progress_bar() const { return progress_; }
    // The running transfer's figures, or the last transfer's after its end.
    QLabel* figures_label() const { return figures_; }

    void set_status(const QString& text, const QString& colour);
    void set_xon_lamp(bool on);
    bool xon_lamp() const { return xon_on_; }
    void set_transfer_buttons_enabled(bool enabled);
    // Assigns the button and lamp images for the screen's density; Send and
    // Receive get their script-marked images when the machine runs scripts.
    void assign_images();
    // Shows a transfer's progress: the bar moves while it runs (a busy bar
    // when the total is not known); the figures stay after its end.
    void show_transfer(const TransferFigures& figures);
    // Captions from the text table.
    void set_frame_language();

Q_SIGNALS:
    // Each status text as it is shown, in order.
    void status_shown(const QString& text);

private:
    QPushButton* make_button(const QString& caption);

    const int machine_;
    NcEditor* editor_ = nullptr;
    QPushButton* receive_ = nullptr;
    QPushButton* send_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* print_ = nullptr;
    QPushButton* clear_ = nullptr;
    QPushButton* reset_ = nullptr;
    QPushButton* auto_serve_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* com_display_ = nullptr;
    QLabel* sub_program_ = nullptr;
    QLineEdit* filename_ = nullptr;
    QLabel* xon_led_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* figures_ = nullptr;
    bool xon_on_ = false;
    QString status_colour_;
};

}  // namespace tolvane
