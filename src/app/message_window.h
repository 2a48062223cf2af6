#pragma once
// The message window: a modal dialog with a bold heading, a word-wrapped body,
// one of three images and up to three buttons chosen by the message type.

#include <QDialog>

class QLabel;
class QPushButton;

namespace tolvane {

class MessageWindow : public QDialog {
    Q_OBJECT
public:
    explicit MessageWindow(QWidget* parent = nullptr);

    // The window caption.
    void set_title_caption(const QString& caption);
    // Shows heading and body with the buttons of `type` and returns the
    // pressed button's result (1 OK, 2 Cancel, 6 Yes, 7 No); closing the
    // window without a button gives 2.
    int mess(const QString& title, const QString& body, int type);
    // Lays the window out for `type` without showing it.
    void prepare(const QString& title, const QString& body, int type);

    QLabel* title_label() const { return title_label_; }
    QLabel* body_label() const { return body_label_; }
    QPushButton* button(int position) const;  // 1 left, 2 middle, 3 right
    int result_code() const { return result_; }

private:
    void set_button(QPushButton* button, const QString& caption, int result);

    QLabel* image_ = nullptr;
    QLabel* title_label_ = nullptr;
    QLabel* body_label_ = nullptr;
    QPushButton* buttons_[3] = {};
    int result_ = 2;
};

}  // namespace tolvane
