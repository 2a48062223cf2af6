// The message window: buttons, captions and results by type, the close box,
// and show_message's way to it (body formatting, the remote app's redirect).

#include "app/dnc_frame.h"
#include "app/message_window.h"
#include "core/app_state.h"
#include "core/machine_table.h"
#include "core/messages.h"
#include "support_window_system.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace tolvane;
using namespace tolvane::test;

// Each test builds its own MessageWindow, except the last two, which go through show_message on a
// started window system.
class MessageWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void buttons_by_type_data();
    void buttons_by_type();
    void pressed_button_is_the_result_data();
    void pressed_button_is_the_result();
    void close_box_gives_cancel_data();
    void close_box_gives_cancel();
    void show_message_formats_the_body();
    void remote_app_turns_questions_into_notes();
};

// Type 5 has the same buttons as type 0 and differs only under the remote app; an unknown type
// falls back to a single OK.
void MessageWindowTest::buttons_by_type_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("captions");  // left, middle, right; "" hidden
    QTest::newRow("0 OK") << 0 << QStringList{"", "", "OK"};
    QTest::newRow("1 Yes No") << 1 << QStringList{"", "Yes", "No"};
    QTest::newRow("2 Yes No Cancel") << 2 << QStringList{"Yes", "No", "Cancel"};
    QTest::newRow("3 Yes Cancel") << 3 << QStringList{"", "Yes", "Cancel"};
    QTest::newRow("4 OK Cancel") << 4 << QStringList{"", "OK", "Cancel"};
    QTest::newRow("5 OK") << 5 << QStringList{"", "", "OK"};
    QTest::newRow("6 Abort Ignore") << 6 << QStringList{"", "Abort", "Ignore"};
    QTest::newRow("unknown type: OK") << 42 << QStringList{"", "", "OK"};
}

void MessageWindowTest::buttons_by_type()
{
    QFETCH(int, type);
    QFETCH(QStringList, captions);
    MessageWindow window;
    // A window used before keeps nothing of its earlier type.
    window.prepare("Before", "", MsgYesNoCancel);
    window.prepare("Heading", "Body", type);
    // Positions 1 to 3 run left to right and index the captions at position - 1; a hidden button's
    // caption is not checked.
    for (int position = 1; position <= 3; ++position) {
        QPushButton* b = window.button(position);
        const QString expected = captions[position - 1];
        QCOMPARE(!b->isHidden(), !expected.isEmpty());
        if (!expected.isEmpty())
            QCOMPARE(b->text(), expected);
    }
    QCOMPARE(window.title_label()->text(), QString("Heading"));
    QCOMPARE(window.body_label()->text(), QString("Body"));
}

// Position 3 is always the rightmost button, so it gives the last choice of each type, and OK for
// the single-button types.
void MessageWindowTest::pressed_button_is_the_result_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("result");
    QTest::newRow("OK") << 0 << 3 << int(ResultOk);
    QTest::newRow("Yes of Yes No") << 1 << 2 << int(ResultYes);
    QTest::newRow("No of Yes No") << 1 << 3 << int(ResultNo);
    QTest::newRow("Yes of three") << 2 << 1 << int(ResultYes);
    QTest::newRow("No of three") << 2 << 2 << int(ResultNo);
    QTest::newRow("Cancel of three") << 2 << 3 << int(ResultCancel);
    QTest::newRow("Yes of Yes Cancel") << 3 << 2 << int(ResultYes);
    QTest::newRow("Cancel of Yes Cancel") << 3 << 3 << int(ResultCancel);
    QTest::newRow("OK of OK Cancel") << 4 << 2 << int(ResultOk);
    QTest::newRow("Cancel of OK Cancel") << 4 << 3 << int(ResultCancel);
    QTest::newRow("OK of always a window") << 5 << 3 << int(ResultOk);
    QTest::newRow("Abort of Abort Ignore") << 6 << 2 << int(ResultAbort);
    QTest::newRow("Ignore of Abort Ignore") << 6 << 3 << int(ResultIgnore);
}

void MessageWindowTest::pressed_button_is_the_result()
{
    QFETCH(int, type);
    QFETCH(int, position);
    MessageWindow window;
    window.set_title_caption("Tolvane");
    // The click runs from inside mess's modal wait; mess then returns the pressed button's result,
    // which QTEST compares with the row's result column.
    when_modal([&](QWidget* modal) {
        QCOMPARE(modal, &window);
        QTest::mouseClick(window.button(position), Qt::LeftButton);
    });
    QTEST(window.mess("Heading", "Body", type), "result");
    // The caption set before mess survives the call.
    QCOMPARE(window.windowTitle(), QString("Tolvane"));
}

void MessageWindowTest::close_box_gives_cancel_data()
{
    QTest::addColumn<int>("type");
    // Types 0 and 5 have no Cancel button, yet closing the window still gives Cancel.
    for (int type : {0, 1, 2, 3, 4, 5, 6})
        QTest::newRow(qPrintable(QString::number(type))) << type;
}

void MessageWindowTest::close_box_gives_cancel()
{
    QFETCH(int, type);
    MessageWindow window;
    when_modal([](QWidget* modal) { modal->close(); });
    QCOMPARE(window.mess("Heading", "Body", type), int(ResultCancel));
}

void MessageWindowTest::show_message_formats_the_body()
{
    WindowSystem system;
    QVERIFY(system.write_ini({}, {{"Mill", {}}}));
    QVERIFY(system.start());
    QString title, heading, body;
    // Button 2 of a Yes No window is Yes, matching the table in buttons_by_type_data.
    when_modal([&](QWidget* modal) {
        auto* window = qobject_cast<MessageWindow*>(modal);
        QVERIFY(window);
        title = window->windowTitle();
        heading = window->title_label()->text();
        body = window->body_label()->text();
        QTest::mouseClick(window->button(2), Qt::LeftButton);
    });
    // The call passes no window title; the "Tolvane" title comes from the running system.
    QCOMPARE(show_message("Load File", "C:\\NC\\O1000.NC", MsgYesNo), int(ResultYes));
    QCOMPARE(title, QString("Tolvane"));
    QCOMPARE(heading, QString("Load File"));
    QCOMPARE(body, QString("C:\\NC\\O1000.NC"));  // paths are shown as they are
}

void MessageWindowTest::remote_app_turns_questions_into_notes()
{
    WindowSystem system;
    QVERIFY(system.write_ini({}, {{"Mill", {}}}));
    QVERIFY(system.start());
    // Set after start, on the shared application state, so the same show_message call now takes
    // the remote path.
    app().use_remote_app = true;
    // A question becomes the machine's status note and answers 0 at once.
    QCOMPARE(show_message("Save Text", "Text Not Saved", MsgYesNo), int(ResultNone));
    // No modal window is left open, so nothing waits for an answer.
    QVERIFY(!QApplication::activeModalWidget());
    // Polled, because the note reaches the frame's status label later; heading and body are joined
    // with one space.
    QTRY_COMPARE_WITH_TIMEOUT(system.frame(0)->status_label()->text(),
                              QString("Save Text Text Not Saved"), 10000);
    // Type 5 is always a window.
    bool shown = false;
    when_modal([&](QWidget* modal) {
        shown = true;
        modal->close();
    });
    // Closing the forced window gives Cancel, just as in close_box_gives_cancel.
    QCOMPARE(show_message("Heading", "Must be seen", MsgAlwaysWindow), int(ResultCancel));
    QVERIFY(shown);
}

QTEST_MAIN(MessageWindowTest)
#include "test_message_window.moc"
