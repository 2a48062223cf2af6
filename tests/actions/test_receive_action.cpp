// The Receive action (arming, the unsaved-text question, the port re-open)
// and the direct-file reception, over a pseudo-terminal.

#include "actions/direct_file_actions.h"
#include "actions/receive_action.h"
#include "comm/direct_receive_file.h"
#include "port/port_layer.h"
#include "core/app_state.h"
#include "core/profile_file.h"
#include "support/receive_fixture.h"

#include <QFile>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Upper bound, in ms, on each QTRY wait for work that crosses the pseudo-terminal and the
// receiving thread.
constexpr int kWait = 10000;

// Returns an empty array when the file cannot be opened, so a missing file fails the comparison
// with the non-empty expected bytes.
QByteArray file_bytes(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// Each test builds a fresh ReceiveFixture from a settings string; cleanup() also closes the direct
// receive file, which is held outside the fixture and would otherwise stay open into the next
// test.
class ReceiveActionTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ReceiveFixture> f_;

    // The keys are a settings string such as "AutoServe=1" or "EndChar20=1", parsed before the
    // fixture starts.
    bool start(const QString& keys)
    {
        f_ = std::make_unique<ReceiveFixture>();
        return f_->start(parse_keys(keys));
    }

private Q_SLOTS:
    void cleanup()
    {
        f_.reset();
        close_direct_receive_file();
    }

    void receive_arms_the_machine_data()
    {
        QTest::addColumn<bool>("auto_serve");
        QTest::addColumn<QString>("status");
        QTest::newRow("manual") << false << "Waiting For Data";
        QTest::newRow("auto serve") << true << "Waiting for Server Command";
    }
    // Receive empties the editor, makes it read-only and disables the transfer buttons at once.
    // The status follows asynchronously, hence the QTRY, and the bytes written afterward prove the
    // port is armed.
    void receive_arms_the_machine()
    {
        QFETCH(bool, auto_serve);
        QFETCH(QString, status);
        QVERIFY(start(auto_serve ? "AutoServe=1" : ""));
        RecordingMachineView* v = f_->view();
        v->set_lines({"OLD"});
        ReceiveButtonClick(0);
        QVERIFY(f_->rec().receiving_flag);
        QVERIFY(!f_->rec().abort2);
        QCOMPARE(v->line_count(), 0);
        QVERIFY(v->read_only());
        QVERIFY(!v->transfer_buttons_enabled());
        QTRY_COMPARE_WITH_TIMEOUT(v->status(), status, kWait);
        QVERIFY(f_->write("N1\n"));
        QTRY_COMPARE_WITH_TIMEOUT(v->lines(), QStringList{"N1"}, kWait);
    }

    void unsaved_text_question_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("armed");
        QTest::newRow("No: the text is dropped") << int(ResultNo) << true;
        // A cleared save answer makes the save dialog cancel, so Yes leaves the text and does not
        // arm.
        QTest::newRow("Yes and the save is cancelled: nothing happens") << int(ResultYes) << false;
    }
    void unsaved_text_question()
    {
        QFETCH(int, answer);
        QFETCH(bool, armed);
        QVERIFY(start(""));
        f_->sys.app_view().ask_answer = answer;
        f_->sys.app_view().save_file_answer.clear();
        RecordingMachineView* v = f_->view();
        v->set_lines({"N1 TYPED"});
        f_->rec().memo_modified = true;
        ReceiveButtonClick(0);
        // In both rows the unsaved-text question is the one message shown.
        QCOMPARE(f_->sys.app_view().messages.size(), 1);
        QCOMPARE(bool(f_->rec().receiving_flag), armed);
        QCOMPARE(v->line_count(), armed ? 0 : 1);
    }

    void receive_opens_a_closed_port()
    {
        QVERIFY(start(""));
        // The port is closed first, so the test shows that Receive opens it again and that data
        // then flows.
        close_port(0);
        QVERIFY(!machine(0).port || !machine(0).port->is_open());
        ReceiveButtonClick(0);
        QVERIFY(machine(0).port && machine(0).port->is_open());
        QVERIFY(f_->rec().receiving_flag);
        QVERIFY(f_->write("N1\n"));
        QTRY_COMPARE_WITH_TIMEOUT(f_->view()->lines(), QStringList{"N1"}, kWait);
    }

    void receive_without_a_port()
    {
        QVERIFY(start(""));
        close_port(0);
        // COM1 now names a device that cannot exist. (A closed terminal's
        // name could be taken over by another process's new terminal.)
        QVERIFY(ProfileFile(dnc_ini_path()).write_string("Tolvane", "ComPort1", "/nonexistent/tty"));
        // With ComPort1 unopenable, Receive does not arm; the buttons stay enabled and the failure
        // is shown in the status.
        ReceiveButtonClick(0);
        QVERIFY(!f_->rec().receiving_flag);
        QVERIFY(f_->view()->transfer_buttons_enabled());
        QTRY_COMPARE_WITH_TIMEOUT(f_->view()->status(),
                                  QString("Cannot Initialize Serial Port: COM1"), kWait);
    }

    // Lines of 10 characters: a progress note after the 51st line (510) and
    // the 102nd (1020); the file holds every line with CR LF.
    void direct_file_reception()
    {
        // EndChar20=1 is set, and the stream written below ends with the \x14 byte after the last
        // line.
        QVERIFY(start("EndChar20=1"));
        const QString name = f_->sys.path("DIRECT.NC");
        f_->sys.app_view().save_file_answer = name;
        CustomItem7Click();
        QVERIFY(f_->rec().direct_file);
        QVERIFY(f_->rec().receiving_flag);
        QByteArray program;
        QByteArray expected;
        // Each line is "N" and nine digits, so ten characters before CR LF; expected lacks the
        // trailing \x14, so the end byte must not reach the file.
        for (int n = 1; n <= 103; ++n) {
            const QByteArray line = QByteArray("N") + QByteArray::number(n).rightJustified(9, '0');
            program += line + "\r\n";
            expected += line + "\r\n";
        }
        QVERIFY(f_->write(program + "\x14"));
        QTRY_VERIFY_WITH_TIMEOUT(f_->view()->statuses.contains("Finished Receiving Direct"), kWait);
        const QStringList notes = f_->view()->statuses.filter("Received");
        QCOMPARE(notes, QStringList({"Received 510 Chars", "Received 1020 Chars"}));
        QCOMPARE(f_->view()->statuses.last(), QString("Finished Receiving Direct"));
        QVERIFY(!f_->rec().direct_file);
        QVERIFY(!direct_receive_file_open());
        QCOMPARE(file_bytes(name), expected);
        // In direct mode the lines go to the file, so the editor stays empty.
        QCOMPARE(f_->view()->line_count(), 0);
    }

    // A direct receive file that cannot be written: the failure is reported
    // and the lines go to the editor instead of being lost.
    void direct_file_that_cannot_be_written()
    {
        QVERIFY(start("EndChar20=1"));
        // /dev/full can be opened, so direct mode starts, but every write to it fails.
        f_->sys.app_view().save_file_answer = "/dev/full";
        CustomItem7Click();
        QVERIFY(f_->rec().direct_file);
        QVERIFY(f_->write("N1\nN2\n\x14"));
        // Waits for the reception to finish before checking where the lines went; the error report
        // may arrive later, hence its own QTRY.
        QTRY_COMPARE_WITH_TIMEOUT(f_->finished_count(), 1, kWait);
        QCOMPARE(f_->view()->lines(), QStringList({"N1", "N2"}));
        QTRY_COMPARE_WITH_TIMEOUT(f_->sys.app_view().errors.size(), 1, kWait);
        QVERIFY(f_->sys.app_view().errors[0].contains("/dev/full"));
    }

    void direct_file_that_cannot_be_created()
    {
        QVERIFY(start(""));
        // The folder does not exist, so the file cannot be created; neither direct mode nor
        // receiving starts, and an error is reported.
        f_->sys.app_view().save_file_answer = f_->sys.path("missing/folder/X.NC");
        CustomItem7Click();
        QVERIFY(!f_->rec().direct_file);
        QVERIFY(!f_->rec().receiving_flag);
        QTRY_COMPARE_WITH_TIMEOUT(f_->sys.app_view().errors.size(), 1, kWait);
    }
};

QTEST_GUILESS_MAIN(ReceiveActionTest)
#include "test_receive_action.moc"
