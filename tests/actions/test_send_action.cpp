// The Send action over a pseudo-terminal, with the port layer's port set-up:
// the start signal, the re-open of the port, a direct file, an empty editor.

#include "actions/direct_file_actions.h"
#include "actions/send_action.h"
#include "support/send_fixture.h"

#include "comm/send_engine.h"
#include "comm/send_worker.h"
#include "core/machine_table.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Bound, in ms, on the QTRY waits and on the receive() loop.
constexpr int kTimeout = 10000;

// True only when the status shows the given text and machine 0's send worker is idle.
bool finished(SendFixture& f, const QString& text = QStringLiteral("Finished Sending"))
{
    return f.status() == text && send_worker(0)->idle();
}

// Reads what the control receives while the main thread goes on serving the
// send's hand-overs.
QByteArray receive(PtyPair& control, int count)
{
    // Reads the bytes still missing in 20 ms slices and runs the event loop between slices. It
    // returns whatever has come by the timeout, possibly short, so the comparison shows what is
    // missing.
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (got.size() < count && t.elapsed() < kTimeout) {
        got += control.read(count - int(got.size()), 20);
        QCoreApplication::processEvents();
    }
    return got;
}

}  // namespace

class TestSendAction : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void send_data();
    void send();
    void empty_editor_sends_nothing();
    void direct_file();
    void repeat_send();
};

void TestSendAction::send_data()
{
    QTest::addColumn<bool>("wait");
    QTest::addColumn<bool>("always_init");
    QTest::addColumn<int>("by_line");
    QTest::newRow("at once, by character") << false << false << 0;
    QTest::newRow("after DC1, by character") << true << false << 0;
    // Sending by line with always_init_comm set exercises the port being opened again for the
    // send.
    QTest::newRow("after DC1, by line, port opened again") << true << true << 1;
}

void TestSendAction::send()
{
    QFETCH(bool, wait);
    QFETCH(bool, always_init);
    QFETCH(int, by_line);
    SendFixture f;
    PtyPair& control = f.use_com_port_on_pty(0);
    QVERIFY(control.ok());
    MachineSettingsRecord& r = f.rec();
    r.WaitForSignalChecked = wait;
    r.always_init_comm = always_init;
    r.send_char_or_line = by_line;
    // BeforeString "<18>" appears as the leading \x12 byte of the expected stream, and SendChar20
    // as the trailing \x14.
    r.BeforeString = "<18>";
    r.SendChar20 = true;
    f.set_lines({"%", "N10 G01 X5", "%"});
    SendButtonClick(0);
    QVERIFY(!f.view().transfer_buttons_enabled());
    QVERIFY(f.view().read_only());
    if (wait) {
        QTRY_COMPARE_WITH_TIMEOUT(f.status(), QString("Waiting For Remote Start"), kTimeout);
        // While the send waits for the start signal, nothing may reach the terminal; only then is
        // DC1 (\x11) written.
        QVERIFY(control.read_available(100, 500).isEmpty());
        QVERIFY(control.write(QByteArray("\x11")));
    }
    // Every editor line goes out followed by CR LF.
    const QByteArray expected("\x12%\r\nN10 G01 X5\r\n%\r\n\x14");
    // Both sides pass through shown_bytes, so a mismatch prints the control bytes readably.
    QCOMPARE(shown_bytes(receive(control, expected.size())), shown_bytes(expected));
    QTRY_VERIFY_WITH_TIMEOUT(finished(f), kTimeout);
    QVERIFY(f.view().transfer_buttons_enabled());
    QVERIFY(!f.view().read_only());
}

void TestSendAction::empty_editor_sends_nothing()
{
    SendFixture f;
    PtyPair& control = f.use_com_port_on_pty(0);
    // A single empty line counts as an empty editor: the send flag is never set, the worker stays
    // idle and nothing arrives within 200 ms.
    f.set_lines({""});
    SendButtonClick(0);
    QVERIFY(f.view().transfer_buttons_enabled());
    QVERIFY(!f.rec().send_button_flag);
    QVERIFY(send_worker(0)->idle());
    QVERIFY(control.read_available(50, 200).isEmpty());
}

void TestSendAction::direct_file()
{
    SendFixture f;
    PtyPair& control = f.use_com_port_on_pty(0);
    const QString name = f.data_dir() + "direct.nc";
    {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("N10\r\nN20\r\nN30\r\n");
    }
    f.set_lines({"IN THE EDITOR"});
    // The file's bytes go out as they are, not the editor text, and the editor is emptied.
    QVERIFY(direct_file_send(0, name));
    const QByteArray expected("N10\r\nN20\r\nN30\r\n");
    QCOMPARE(receive(control, expected.size()), expected);
    QTRY_VERIFY_WITH_TIMEOUT(finished(f, "Finished Sending Direct"), kTimeout);
    QCOMPARE(f.view().line_count(), 0);  // the editor was cleared for the direct send
    QVERIFY(!f.rec().direct_file);
}

void TestSendAction::repeat_send()
{
    // RepeatSend set during a send (as a script does): after "Finished
    // Sending" the program goes out again after a Reset; the new Send
    // clears RepeatSend, so it goes out twice in all.
    SendFixture f;
    PtyPair& control = f.use_com_port_on_pty(0);
    MachineSettingsRecord& r = f.rec();
    r.WaitForSignalChecked = true;
    f.set_lines({"N10"});
    SendButtonClick(0);
    QTRY_COMPARE_WITH_TIMEOUT(f.status(), QString("Waiting For Remote Start"), kTimeout);
    r.RepeatSend = true;
    QVERIFY(control.write(QByteArray("\x11")));
    // Five bytes: N10 and CR LF.
    QCOMPARE(receive(control, 5), QByteArray("N10\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(f.status(), QString("Waiting For Remote Start"), kTimeout);
    // The second send cleared RepeatSend, so after this round the status ends at "Finished
    // Sending".
    QVERIFY(!r.RepeatSend);
    QVERIFY(control.write(QByteArray("\x11")));
    QCOMPARE(receive(control, 5), QByteArray("N10\r\n"));
    QTRY_VERIFY_WITH_TIMEOUT(finished(f), kTimeout);
}

QTEST_GUILESS_MAIN(TestSendAction)
#include "test_send_action.moc"
