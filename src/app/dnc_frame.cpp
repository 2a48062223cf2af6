/*
 * Builds one machine's frame and keeps its widgets in step with that machine's record. The
 * constructor lays out the buttons, file name box, lamp, status lines, transfer bar and editor. It
 * connects each button and editor signal to a frame action for the machine index it was built
 * with. The other methods are called from outside to show status, the XON lamp, transfer figures
 * and which buttons are enabled, and set_frame_language runs again on each language change.
 * assign_images reads the machine's script settings, so the Send and Receive images follow them
 * each time the buttons are enabled.
 */
#include "app/dnc_frame.h"

#include "app/app_images.h"
#include "app/frame_commands.h"
#include "app/nc_editor.h"
#include "app/language.h"
#include "app/screen_density.h"
#include "app/settings/machine_settings_save.h"
#include "core/messages.h"
#include "app/window_texts.h"
#include "core/machine_table.h"
#include "core/text_table.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvane {

DncFrame::DncFrame(int current_machine, const QString& name, QWidget* parent)
    : QWidget(parent), machine_(current_machine)
{
    setObjectName(QStringLiteral("DncFrame%1").arg(current_machine));
    // The object names stay English whatever the captions say.
    receive_ = make_button("Receive");
    send_ = make_button("Send");
    save_ = make_button("Save");
    print_ = make_button("Print");
    clear_ = make_button("Clear");
    reset_ = make_button("Reset");
    auto_serve_ = make_button("Auto Serve");
    auto_serve_->setCheckable(true);

    // The file name box only shows the name; it cannot be edited and takes focus only from a
    // click.
    filename_ = new QLineEdit(this);
    filename_->setReadOnly(true);
    filename_->setFocusPolicy(Qt::ClickFocus);
    xon_led_ = new QLabel(this);
    xon_led_->setToolTip("XON");
    sub_program_ = new QLabel(this);
    status_ = new QLabel(text_of("T_COMM"), this);
    status_->setTextFormat(Qt::PlainText);
    QFont bold = status_->font();
    bold.setBold(true);
    status_->setFont(bold);
    // The Ignored horizontal policy lets a long status be cut off rather than widen the frame; the
    // port line and the figures use the same policy.
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    com_display_ = new QLabel(text_of("T_NOT_CONNECTED"), this);
    com_display_->setTextFormat(Qt::PlainText);
    com_display_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("TransferProgress"));
    progress_->setRange(0, 100);
    progress_->setTextVisible(false);
    progress_->setMaximumWidth(160);
    // The bar stays hidden until show_transfer sees a running transfer.
    progress_->hide();
    figures_ = new QLabel(this);
    figures_->setObjectName(QStringLiteral("TransferFigures"));
    figures_->setTextFormat(Qt::PlainText);
    figures_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    editor_ = new NcEditor(this);
    editor_->setObjectName(QStringLiteral("Memo1"));
    editor_->setAccessibleName(name + " editor");

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {receive_, send_, save_, print_})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(auto_serve_);
    buttons->addWidget(clear_);
    buttons->addWidget(reset_);
    auto* file_row = new QHBoxLayout;
    file_row->addWidget(filename_, 1);
    file_row->addWidget(sub_program_);
    file_row->addWidget(xon_led_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addLayout(buttons);
    layout->addLayout(file_row);
    layout->addWidget(status_);
    auto* transfer_row = new QHBoxLayout;
    transfer_row->addWidget(progress_);
    transfer_row->addWidget(figures_, 1);
    layout->addLayout(transfer_row);
    layout->addWidget(com_display_);
    layout->addWidget(editor_, 1);

    // The handlers capture the index rather than the frame, so each calls its action for the
    // machine by number.
    const int i = current_machine;
    connect(receive_, &QPushButton::clicked, this, [i] { frame_receive_clicked(i); });
    connect(send_, &QPushButton::clicked, this, [i] { frame_send_clicked(i); });
    connect(save_, &QPushButton::clicked, this, [i] { frame_save_clicked(i); });
    // Print acts on whichever machine is current at the click, not on this frame's own index.
    connect(print_, &QPushButton::clicked, this, [] { frame_print_clicked(get_current_machine()); });
    connect(clear_, &QPushButton::clicked, this, [i] { frame_clear_clicked(i); });
    connect(reset_, &QPushButton::clicked, this, [i] { frame_reset_clicked(i); });
    // Whether set_auto_serve succeeds or refuses (its reason is shown in a message), the button is
    // synced afterwards so its tick matches the machine's record rather than the click.
    connect(auto_serve_, &QPushButton::clicked, this, [this, i](bool on) {
        QString why;
        if (!set_auto_serve(i, on, &why))
            show_message(text_of("T_AUTO_SERVE"), why, MsgOk);
        sync_auto_serve_button();
    });
    connect(editor_, &NcEditor::typed, this, [i] { frame_editor_typed(i); });
    connect(editor_, &NcEditor::clicked_line, this, [i](int line) { frame_editor_clicked(i, line); });
    connect(editor_, &NcEditor::files_dropped, this,
            [i](const QStringList& files, bool from_list) { frame_files_dropped(i, files, from_list); });

    // This sets xon_on_ before assign_images, which redraws the lamp from that field.
    set_xon_lamp(false);
    assign_images();
    set_frame_language();
    connect(&LanguageNotifier::instance(), &LanguageNotifier::language_applied, this,
            &DncFrame::set_frame_language);
}

void DncFrame::set_frame_language()
{
    receive_->setText(text_of("T_RECEIVE"));
    send_->setText(text_of("T_SEND"));
    save_->setText(text_of("T_SAVE"));
    print_->setText(text_of("T_PRINT"));
    clear_->setText(text_of("T_CLEAR"));
    reset_->setText(text_of("T_RESET"));
    auto_serve_->setText(text_of("T_AUTO_SERVE"));
    auto_serve_->setToolTip(text_of("T_AUTO_SERVE_HINT"));
    filename_->setPlaceholderText(text_of("T_FILENAME"));
    filename_->setToolTip(text_of("T_FILE_IN_THE_EDITOR"));
    // The figures of the last transfer are said again in the new language.
    if (machine_exists(machine_) && !figures_->text().isEmpty())
        figures_->setText(transfer_text(transfer_figures(machine_)));
}

void DncFrame::show_transfer(const TransferFigures& figures)
{
    const bool running = figures.state == TransferState::Running;
    if (running) {
        // A negative percent means the total is not known.
        const double percent = figures.percent();
        if (percent < 0) {
            progress_->setRange(0, 0);  // a busy bar: the end is not known
        } else {
            progress_->setRange(0, 100);
            progress_->setValue(int(percent));
        }
    }
    // The bar hides once the transfer is no longer running, while the figures text stays as the
    // last transfer's.
    progress_->setVisible(running);
    figures_->setText(transfer_text(figures));
}

QPushButton* DncFrame::make_button(const QString& caption)
{
    auto* b = new QPushButton(caption, this);
    // The object name is the caption plus "Button", so "Auto Serve" gives "Auto ServeButton", and
    // it is never translated.
    b->setObjectName(caption + "Button");
    // The buttons take focus only from Tab, not from a click.
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

void DncFrame::sync_auto_serve_button()
{
    if (!machine_exists(machine_))
        return;
    const MachineSettingsRecord& r = machine_record(machine_);
    // Signals are blocked while the tick is set from the record, so the change is not taken as an
    // operator's choice. Auto serve is disabled for binary files.
    QSignalBlocker block(auto_serve_);
    auto_serve_->setChecked(r.auto_dnc_flag);
    auto_serve_->setEnabled(r.file_type != FileBinary);
}

void DncFrame::set_status(const QString& text, const QString& colour)
{
    // Every status update refreshes the auto serve button, so its tick follows state changes made
    // elsewhere.
    sync_auto_serve_button();
    // The style sheet is rewritten only when the colour changes, and an empty colour removes it;
    // this happens even when the text stays the same.
    if (colour != status_colour_) {
        status_colour_ = colour;
        status_->setStyleSheet(colour.isEmpty() ? QString() : "color: " + colour + ";");
    }
    if (text == status_->text())
        return;  // an identical text needs no repaint
    // status_shown is emitted only for a changed text, so a repeated status is reported once.
    status_->setText(text);
    Q_EMIT status_shown(text);
}

void DncFrame::set_xon_lamp(bool on)
{
    xon_on_ = on;
    xon_led_->setPixmap(app_image(on ? ImageLampOn : ImageLampOff));
}

void DncFrame::set_transfer_buttons_enabled(bool enabled)
{
    // Reset and Auto Serve are left as they are.
    for (QPushButton* b : {send_, receive_, save_, print_, clear_})
        b->setEnabled(enabled);
    if (enabled)
        assign_images();  // the script marks may have changed with the settings
}

void DncFrame::assign_images()
{
    bool send_script = false;
    bool receive_script = false;
    if (machine_exists(machine_)) {
        const MachineSettingsRecord& r = machine_record(machine_);
        // A button gets the script mark when either its line script or its button script is set.
        send_script = !r.SendLineScript.isEmpty() || !r.SendButtonScript.isEmpty();
        receive_script = !r.ReceiveLineScript.isEmpty() || !r.ReceiveButtonScript.isEmpty();
    }
    auto put = [](QPushButton* b, int index) {
        const QPixmap image = app_image(index);
        b->setIcon(image);
        b->setIconSize(image.size());
    };
    put(receive_, receive_script ? ImageReceiveScript : ImageReceive);
    put(send_, send_script ? ImageSendScript : ImageSend);
    put(save_, ImageSave);
    put(print_, ImagePrint);
    put(clear_, ImageClear);
    put(reset_, ImageReset);
    // The lamp is redrawn in its current state at the new size.
    set_xon_lamp(xon_on_);
}

}  // namespace tolvane
