/*
 * Shows a modal message with a heading, a body and a chosen set of buttons, and returns the
 * caller's answer. The constructor builds the image, the two labels and three buttons once. The
 * buttons sit in a right-aligned row and are reused for every message. prepare() hides all
 * buttons, shows and wires those that `type` needs, then picks the image and the default button.
 * mess() runs prepare() and then exec(), and returns the result that the clicked button stored.
 */
#include "app/message_window.h"

#include "core/app_view.h"
#include "core/text_table.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace tolvane {

MessageWindow::MessageWindow(QWidget* parent) : QDialog(parent)
{
    setModal(true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    image_ = new QLabel(this);
    title_label_ = new QLabel(this);
    QFont heading("Tahoma");
    heading.setPixelSize(15);
    heading.setBold(true);
    title_label_->setFont(heading);
    title_label_->setTextFormat(Qt::PlainText);
    body_label_ = new QLabel(this);
    body_label_->setWordWrap(true);
    body_label_->setTextFormat(Qt::PlainText);
    body_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body_label_->setMinimumWidth(320);

    auto* text = new QVBoxLayout;
    text->addWidget(title_label_);
    text->addWidget(body_label_, 1);
    auto* top = new QHBoxLayout;
    top->addWidget(image_, 0, Qt::AlignTop);
    top->addLayout(text, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // autoDefault is off so that Enter goes only to the single button that prepare() marks as
    // default.
    for (auto*& b : buttons_) {
        b = new QPushButton(this);
        b->setAutoDefault(false);
        row->addWidget(b);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(row);
}

void MessageWindow::set_title_caption(const QString& caption) { setWindowTitle(caption); }

QPushButton* MessageWindow::button(int position) const
{
    // Any position outside 1 to 3 gives null rather than reading past the array.
    return position >= 1 && position <= 3 ? buttons_[position - 1] : nullptr;
}

void MessageWindow::set_button(QPushButton* button, const QString& caption, int result)
{
    button->setText(caption);
    // Drops the click handler left by an earlier prepare(), so a click stores only the result
    // wired for the current message.
    button->disconnect(this);
    connect(button, &QPushButton::clicked, this, [this, result] {
        result_ = result;
        accept();
    });
    button->show();
}

void MessageWindow::prepare(const QString& title, const QString& body, int type)
{
    title_label_->setText(title);
    body_label_->setText(body);
    // Buttons shown for an earlier type would stay visible without this.
    for (auto* b : buttons_)
        b->hide();
    QStyle::StandardPixmap image = QStyle::SP_MessageBoxWarning;
    // Buttons fill from the right, so the right button is the fallback focus; in the OK-alone case
    // it is the only one shown. For example, MsgYesCancel puts Yes in the middle and Cancel on the
    // right.
    QPushButton* focus = buttons_[2];
    switch (type) {
    case MsgYesNo:
        set_button(buttons_[1], text_of("T_YES"), ResultYes);
        set_button(buttons_[2], text_of("T_NO"), ResultNo);
        image = QStyle::SP_MessageBoxQuestion;
        focus = buttons_[1];
        break;
    case MsgYesNoCancel:
        set_button(buttons_[0], text_of("T_YES"), ResultYes);
        set_button(buttons_[1], text_of("T_NO"), ResultNo);
        set_button(buttons_[2], text_of("T_CANCEL"), ResultCancel);
        image = QStyle::SP_MessageBoxQuestion;
        focus = buttons_[0];
        break;
    case MsgYesCancel:
        set_button(buttons_[1], text_of("T_YES"), ResultYes);
        set_button(buttons_[2], text_of("T_CANCEL"), ResultCancel);
        image = QStyle::SP_MessageBoxCritical;
        focus = buttons_[1];
        break;
    case MsgOkCancel:
        set_button(buttons_[1], text_of("T_OK"), ResultOk);
        set_button(buttons_[2], text_of("T_CANCEL"), ResultCancel);
        image = QStyle::SP_MessageBoxCritical;
        focus = buttons_[1];
        break;
    case MsgAbortIgnore:
        set_button(buttons_[1], text_of("T_ABORT"), ResultAbort);
        set_button(buttons_[2], text_of("T_IGNORE"), ResultIgnore);
        focus = buttons_[1];
        break;
    default:  // 0, 5 and any other: OK alone
        set_button(buttons_[2], text_of("T_OK"), ResultOk);
        break;
    }
    const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    image_->setPixmap(style()->standardIcon(image, nullptr, this).pixmap(side, side));
    focus->setDefault(true);
    focus->setFocus();
    // A close by the close box or Escape rejects without a click, so it returns Cancel instead of
    // an earlier answer.
    result_ = ResultCancel;  // the close box, Escape
    adjustSize();
}

int MessageWindow::mess(const QString& title, const QString& body, int type)
{
    prepare(title, body, type);
    // exec()'s own return value is ignored; the button's lambda already set result_.
    exec();
    return result_;
}

}  // namespace tolvane
