// The send engine on scripted ports: what goes on the line by line and by
// character, the start signal, flow control by XON/XOFF and RTS/CTS with a
// shallow driver queue, cancelling, a port that goes away, direct files and
// the close of a machine whose send waits.

#include "support/send_fixture.h"

#include "comm/direct_send_file.h"
#include "comm/punch_line.h"
#include "comm/send_engine.h"
#include "comm/send_start.h"
#include "comm/send_worker.h"
#include "core/app_state.h"
#include "core/machine_table.h"
#include "core/status.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Runs the send engine for machine 0 against a ScriptedSerialPort. The port records every byte
// written and every control operation, can inject received bytes such as DC1 and DC3, and can
// model a driver output queue that grows with writes and shrinks only when the test drains it.
// Each test sets fields of the machine record, loads editor lines and calls start_send. It then
// waits with QTRY until finished() sees the wanted status with an idle worker, and compares the
// written bytes. The flow-control tests drain the queue by hand to stand in for the wire, and
// measure how many bytes follow a DC3. kTimeout bounds every wait in milliseconds.
constexpr int kTimeout = 10000;

QByteArray bytes_of(const QString& latin1) { return latin1.toLatin1(); }

// Starts a prepared send the way the port set-up does.
void start_send(int i = 0)
{
    machine_record(i).send_button_flag = true;
    start_send_after_port_setup(i);
}

// The status alone is not enough: the worker must also be idle, so no further write can follow the
// byte comparison.
bool finished(SendFixture& f, const QString& text = QStringLiteral("Finished Sending"))
{
    return f.status() == text && send_worker(0)->idle();
}

// X is k modulo 97, which keeps the lines short and distinct: k = 100 gives "N100 G01 X3".
QStringList numbered_lines(int count)
{
    QStringList lines;
    for (int k = 1; k <= count; ++k)
        lines << QStringLiteral("N%1 G01 X%2").arg(k).arg(k % 97);
    return lines;
}

// CR LF is the default end of block; "\n\r\r" is the other form used by these tests.
QByteArray joined(const QStringList& lines, const QByteArray& eob = "\r\n")
{
    QByteArray out;
    for (const QString& l : lines)
        out += l.toLatin1() + eob;
    return out;
}

}  // namespace

class TestSendEngine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void output_data();
    void output();
    void long_program_in_order();
    void start_signal_data();
    void start_signal();
    void send_start_by_handshake_data();
    void send_start_by_handshake();
    void dc3_stops_the_wire_within_a_shallow_queue_data();
    void dc3_stops_the_wire_within_a_shallow_queue();
    void rts_cts_data();
    void rts_cts();
    void clear_during_wait_data();
    void clear_during_wait();
    void port_lost_during_send();
    void character_delay();
    void direct_file_of_three_lines();
    void close_while_waiting();
    void single_line_senders_data();
    void single_line_senders();
    void drip_xon_lamp_blinks_off();
};

void TestSendEngine::output_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("by_line");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("eob");
    QTest::addColumn<bool>("strip_comments");
    QTest::addColumn<bool>("strip_blank");
    QTest::addColumn<QString>("strip_chars");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("dc4");
    QTest::addColumn<QByteArray>("expected");

    const QStringList two{"N10 G01 X5", "N20 M30"};
    // Each of the four rows is added once for each mode, so the by-character and by-line paths
    // must produce identical bytes.
    for (int by_line : {0, 1}) {
        const char* mode = by_line ? "by line" : "by character";
        QTest::addRow("%s: plain lines", mode)
            << two << by_line << 1 << 0 << false << false << "" << "" << "" << false
            << QByteArray("N10 G01 X5\r\nN20 M30\r\n");
        // "<n>" in BeforeString and AfterString stands for the byte with decimal code n, so
        // "%<13><10>" becomes "%\r\n". SendChar20 puts DC4 after everything else.
        QTest::addRow("%s: before, after and DC4 last", mode)
            << QStringList{"N10"} << by_line << 1 << 0 << false << false << "" << "%<10>"
            << "%<13><10>" << true << QByteArray("%\nN10\r\n%\r\n\x14");
        // Stripping keeps the space before "(FEED)". A line that was only a comment is dropped
        // with its end of block.
        QTest::addRow("%s: comments stripped", mode)
            << QStringList{"N10 G01 X5 (FEED)", "(ONLY A COMMENT)", "N20"} << by_line << 1 << 0
            << true << false << "" << "" << "" << false << QByteArray("N10 G01 X5 \r\nN20\r\n");
        // punch_format 3 sets the top bit on any byte with an odd number of one bits. '1' is 0x31,
        // with three ones, so it goes out as 0xB1; 'X' 0x58 becomes 0xD8; CR 0x0D becomes 0x8D.
        // 'N', '0', 'G', '5' and LF have an even count and go out unchanged.
        QTest::addRow("%s: ISO parity", mode)
            << QStringList{"N10G1X5"} << by_line << 3 << 0 << false << false << "" << "" << ""
            << false << QByteArray("\x4E\xB1\x30\x47\xB1\xD8\x35\x8D\x0A");
    }
    QTest::newRow("blank line sends the end of block")
        << QStringList{"N10", "", "N20"} << 0 << 1 << 0 << false << false << "" << "" << "" << false
        << QByteArray("N10\r\n\r\nN20\r\n");
    QTest::newRow("blank line stripped")
        << QStringList{"N10", "", "N20"} << 0 << 1 << 0 << false << true << "" << "" << "" << false
        << QByteArray("N10\r\nN20\r\n");
    // Eight NUL bytes are inserted before the '%' of a "$PART1%" line.
    QTest::newRow("NUL leader before %")
        << QStringList{"$PART1%"} << 0 << 1 << 0 << false << false << "" << "" << "" << false
        << QByteArray("$PART1") + QByteArray(8, '\0') + QByteArray("%\r\n");
    QTest::newRow("strip characters")
        << QStringList{"G01 X10"} << 0 << 1 << 0 << false << false << " " << "" << "" << false
        << QByteArray("G01X10\r\n");
    // EOB_type 1 ends each block with LF CR CR instead of CR LF.
    QTest::newRow("end of block LF CR CR")
        << QStringList{"N10"} << 0 << 1 << 1 << false << false << "" << "" << "" << false
        << QByteArray("N10\n\r\r");
}

void TestSendEngine::output()
{
    QFETCH(QStringList, lines);
    QFETCH(int, by_line);
    QFETCH(int, format);
    QFETCH(int, eob);
    QFETCH(bool, strip_comments);
    QFETCH(bool, strip_blank);
    QFETCH(QString, strip_chars);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(bool, dc4);
    QFETCH(QByteArray, expected);

    SendFixture f;
    MachineSettingsRecord& r = f.rec();
    r.send_char_or_line = by_line;
    r.punch_format = format;
    r.EOB_type = eob;
    r.StripComments = strip_comments;
    r.StartCommentChar = "(";
    r.EndCommentChar = ")";
    r.StripBlankLines = strip_blank;
    r.translated_strip_chars_string = strip_chars;
    r.BeforeString = before;
    r.AfterString = after;
    r.SendChar20 = dc4;
    f.set_lines(lines);
    start_send();
    // After finishing, the send must have handed the editor back: buttons enabled, not read-only,
    // punching cleared.
    QTRY_VERIFY_WITH_TIMEOUT(finished(f), kTimeout);
    QCOMPARE(shown_bytes(f.scripted()->written()), shown_bytes(expected));
    QVERIFY(f.view().transfer_buttons_enabled());
    QVERIFY(!f.view().read_only());
    QVERIFY(!r.punching);
}

void TestSendEngine::long_program_in_order()
{
    // More lines than one hand-over reads from the editor.
    SendFixture f;
    // 10000 lines are more than one hand-over from the editor, so the exact comparison proves
    // nothing is lost, repeated or reordered between batches.
    const QStringList lines = numbered_lines(10000);
    f.set_lines(lines);
    start_send();
    QTRY_VERIFY_WITH_TIMEOUT(finished(f), kTimeout);
    QCOMPARE(f.scripted()->written(), joined(lines));
}

void TestSendEngine::start_signal_data()
{
    QTest::addColumn<int>("by_line");
    QTest::addRow("by character") << 0;
    QTest::addRow("by line") << 1;
}

void TestSendEngine::start_signal()
{
    // XON/XOFF waiting for the start signal: nothing goes out before the
    // machine's DC1, then BeforeString and the program.
    QFETCH(int, by_line);
    SendFixture f;
    MachineSettingsRecord& r = f.rec();
    r.send_char_or_line = by_line;
    r.WaitForSignalChecked = true;
    r.BeforeString = "%<10>";
    f.set_lines({"N10", "N20"});
    start_send();
    // The wait is kept in record flags, not in a running worker, which is why the worker is idle
    // and nothing has been written.
    QVERIFY(r.waiting_for_xon_to_punch);
    QVERIFY(!r.xon);
    QVERIFY(send_worker(0)->idle());
    QVERIFY(f.scripted()->written().isEmpty());

    // DC1 arrives as a received byte, just as the machine would send it.
    f.scripted()->inject_received(QByteArray("\x11"));
    QTRY_VERIFY_WITH_TIMEOUT(finished(f), kTimeout);
    QCOMPARE(f.scripted()->written(), QByteArray("%\nN10\r\nN20\r\n"));
    QVERIFY(!r.waiting_for_xon_to_punch);
}

void TestSendEngine::send_start_by_handshake_data()
{
    // The handshake numbers follow the row names: 0 XON/XOFF, 1 none, 2 drip XON, 3 DTR and 4
    // RTS/CTS. adapter_class changes the outcome only in the drip-XON rows with a wait.
    QTest::addColumn<int>("handshake");
    QTest::addColumn<bool>("wait");
    QTest::addColumn<int>("adapter_class");
    QTest::addColumn<bool>("starts");
    QTest::addColumn<bool>("waiting_for_xon");
    QTest::addColumn<bool>("waiting_for_cts");
    // Control operations the port records during start_send, in order; "settings" entries are
    // removed before comparing.
    QTest::addColumn<QStringList>("operations");

    QTest::newRow("xon/xoff, no wait") << 0 << false << 1 << true << false << false
                                       << QStringList{"dtr 1", "xon"};
    QTest::newRow("xon/xoff, wait") << 0 << true << 1 << false << true << false
                                    << QStringList{"dtr 1"};
    QTest::newRow("none, no wait") << 1 << false << 1 << true << false << false << QStringList{};
    QTest::newRow("none, wait") << 1 << true << 1 << false << true << false << QStringList{};
    QTest::newRow("drip xon, no wait") << 2 << false << 1 << true << false << false
                                       << QStringList{"rts 1", "dtr 1", "xon"};
    QTest::newRow("drip xon, wait, class 0: driver holds output")
        << 2 << true << 0 << false << true << false << QStringList{"rts 1", "dtr 1", "xoff"};
    QTest::newRow("drip xon, wait, class 1: DC1 reaches the receive event")
        << 2 << true << 1 << false << true << false << QStringList{"rts 1", "dtr 1"};
    QTest::newRow("dtr (3) starts nothing") << 3 << false << 1 << false << false << false
                                            << QStringList{"dtr 1"};
    QTest::newRow("rts/cts, no wait") << 4 << false << 1 << true << false << false
                                      << QStringList{};
    QTest::newRow("rts/cts, wait") << 4 << true << 1 << false << false << true << QStringList{};
}

void TestSendEngine::send_start_by_handshake()
{
    QFETCH(int, handshake);
    QFETCH(bool, wait);
    QFETCH(int, adapter_class);
    QFETCH(bool, starts);
    QFETCH(bool, waiting_for_xon);
    QFETCH(bool, waiting_for_cts);
    QFETCH(QStringList, operations);

    SendFixture f;
    app().usb_adapter_class = adapter_class;
    MachineSettingsRecord& r = f.rec();
    r.comm_handshake = handshake;
    r.WaitForSignalChecked = wait;
    f.set_lines({"N10"});
    // Cleared so that only the operations of start_send itself are compared.
    f.scripted()->clear_operations();
    start_send();
    QCOMPARE(r.waiting_for_xon_to_punch.load(), waiting_for_xon);
    QCOMPARE(r.waiting_for_cts_to_punch.load(), waiting_for_cts);
    QStringList seen = f.scripted()->operations();
    seen.removeAll("settings");
    QCOMPARE(seen, operations);
    if (starts) {
        QTRY_VERIFY_WITH_TIMEOUT(finished(f), kTimeout);
        QCOMPARE(f.scripted()->written(), QByteArray("N10\r\n"));
    } else {
        QVERIFY(send_worker(0)->idle());
        QVERIFY(f.scripted()->written().isEmpty());
        if (wait)
            QVERIFY(!r.xon);
    }
}

void TestSendEngine::dc3_stops_the_wire_within_a_shallow_queue_data()
{
    QTest::addColumn<int>("drained_before_dc3");
    QTest::addRow("at the start") << 0;
    QTest::addRow("in the middle") << 3000;
}

void TestSendEngine::dc3_stops_the_wire_within_a_shallow_queue()
{
    // The driver queue only shrinks as fast as the test drains it (the wire).
    // After the machine's DC3 no more than 64 bytes may follow on the wire,
    // and the next character waits for DC1.
    QFETCH(int, drained_before_dc3);
    SendFixture f;
    ScriptedSerialPort& port = *f.scripted();
    // From here on, writes pile up in the queue until drain_output removes them.
    port.set_queue_grows_with_writes(true);
    const QStringList lines = numbered_lines(600);
    f.set_lines(lines);
    start_send();
    int drained = 0;
    // Drains at most 7 bytes at a time, each time waiting for the engine to queue more, until the
    // wanted amount has reached the wire.
    while (drained < drained_before_dc3) {
        QTRY_VERIFY_WITH_TIMEOUT(port.output_queue() > 0, kTimeout);
        const int n = std::min(port.output_queue(), 7);
        port.drain_output(n);
        drained += n;
    }
    // The engine must keep more than 32 bytes queued, but no more than 64, when the DC3 arrives.
    QTRY_VERIFY_WITH_TIMEOUT(port.output_queue() > 32, kTimeout);
    QVERIFY(port.output_queue() <= 64);
    port.inject_received(QByteArray("\x13"));
    // Waits until the received DC3 has been handled before anything is measured.
    QVERIFY(port.wait_events_handled(kTimeout));
    const int wire_at_dc3 = drained;
    // The wire empties the queue; the send must then sleep in its wait.
    QTRY_VERIFY_WITH_TIMEOUT((port.drain_output(1 << 20), send_worker(0)->waiting_for_machine()),
                             kTimeout);
    // written() counts every byte, drained or still queued. Subtracting the wire position at DC3
    // gives the bytes that followed it: with 3000 drained and 3050 written, 50 followed, which is
    // within 64.
    const int held = int(port.written().size());
    QVERIFY2(held - wire_at_dc3 <= 64,
             qPrintable(QString("%1 bytes after DC3").arg(held - wire_at_dc3)));

    // DC1 releases the send; the rest goes to a line that takes it at once.
    port.set_queue_grows_with_writes(false);
    // The throttle is removed and the queue emptied, so the rest of the program is not held back
    // after DC1.
    port.set_output_queue(0);
    port.inject_received(QByteArray("\x11"));
    QTRY_VERIFY_WITH_TIMEOUT(finished(f), kTimeout);
    QCOMPARE(port.written(), joined(lines));
}

void TestSendEngine::rts_cts_data()
{
    QTest::addColumn<bool>("wait");
    QTest::addRow("no wait, CTS low at the start") << false;
    QTest::addRow("waiting for CTS") << true;
}

void TestSendEngine::rts_cts()
{
    QFETCH(bool, wait);
    SendFixture f;
    ScriptedSerialPort& port = *f.scripted();
    MachineSettingsRecord& r = f.rec();
    r.comm_handshake = HandshakeRtsCts;
    r.WaitForSignalChecked = wait;
    // With CTS low at the start, nothing may be written. With a wait the engine holds the send in
    // the record flag; without one the worker starts and blocks.
    port.set_cts(false);
    f.set_lines({"N10", "N20"});
    start_send();
    if (wait) {
        QVERIFY(r.waiting_for_cts_to_punch);
        QVERIFY(send_worker(0)->idle());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(send_worker(0)->waiting_for_machine(), kTimeout);
    }
    QVERIFY(port.written().isEmpty());
    port.set_cts(true);
    QTRY_VERIFY_WITH_TIMEOUT(finished(f), kTimeout);
    QCOMPARE(port.written(), QByteArray("N10\r\nN20\r\n"));
    QVERIFY(!r.waiting_for_cts_to_punch);
}

void TestSendEngine::clear_during_wait_data()
{
    QTest::addColumn<int>("by_line");
    QTest::addRow("by character") << 0;
    QTest::addRow("by line") << 1;
}

void TestSendEngine::clear_during_wait()
{
    // Clear while the send waits for the machine's DC1: the worker stops,
    // and neither AfterString nor DC4 goes out.
    QFETCH(int, by_line);
    SendFixture f;
    ScriptedSerialPort& port = *f.scripted();
    MachineSettingsRecord& r = f.rec();
    r.send_char_or_line = by_line;
    r.AfterString = "%";
    r.SendChar20 = true;
    // A growing queue plus a DC3 makes the worker wait for DC1 with most of the 300 lines unsent.
    port.set_queue_grows_with_writes(true);
    const QStringList lines = numbered_lines(300);
    f.set_lines(lines);
    start_send();
    QTRY_VERIFY_WITH_TIMEOUT(port.output_queue() > 32, kTimeout);
    port.inject_received(QByteArray("\x13"));
    QVERIFY(port.wait_events_handled(kTimeout));
    QTRY_VERIFY_WITH_TIMEOUT((port.drain_output(1 << 20), send_worker(0)->waiting_for_machine()),
                             kTimeout);
    const QByteArray before_clear = port.written();

    // The Clear action's flags, then stop_button's reset of the run state.
    r.punching = false;
    r.exit_loops_flag = true;
    r.abort2 = true;
    reset_run_state(0);
    QTRY_VERIFY_WITH_TIMEOUT(send_worker(0)->idle(), kTimeout);
    const QByteArray after = port.written();
    // At most one byte may follow the clear. The checks below show that neither AfterString nor
    // DC4 was sent.
    QVERIFY(after.size() - before_clear.size() <= 1);
    QVERIFY(!after.endsWith('\x14'));
    QVERIFY(!after.contains('%'));
    QVERIFY(f.status() != "Finished Sending");
}

void TestSendEngine::port_lost_during_send()
{
    // A port that goes away ends the send with a message instead of
    // reporting the program as sent.
    SendFixture f;
    ScriptedSerialPort& port = *f.scripted();
    port.set_queue_grows_with_writes(true);
    f.set_lines(numbered_lines(300));
    // The buttons are disabled first, so the later check proves that the end of the send enabled
    // them again.
    f.view().set_transfer_buttons_enabled(false);
    start_send();
    QTRY_VERIFY_WITH_TIMEOUT(port.output_queue() > 32, kTimeout);
    // The port closes while bytes are still queued, in the middle of the send.
    port.close();
    QTRY_VERIFY_WITH_TIMEOUT(f.status().startsWith("Send Cancelled"), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(send_worker(0)->idle(), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(f.view().transfer_buttons_enabled(), kTimeout);
    QVERIFY(!f.rec().punching);
}

void TestSendEngine::character_delay()
{
    // punch_wait 10 by character: at least 10 ms after every character.
    SendFixture f;
    f.rec().punch_wait = 10;
    f.set_lines({"N10 G01 X1"});  // 10 characters and CR LF
    QElapsedTimer t;
    t.start();
    start_send();
    QTRY_VERIFY_WITH_TIMEOUT(finished(f), kTimeout);
    // 10 characters plus CR LF make 12 bytes, and 12 times 10 ms gives a lower bound of 120 ms.
    QVERIFY2(t.elapsed() >= 12 * 10, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(f.scripted()->written(), QByteArray("N10 G01 X1\r\n"));
}

void TestSendEngine::direct_file_of_three_lines()
{
    SendFixture f;
    const QString name = f.data_dir() + "direct.nc";
    {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file mixes CR LF and bare LF endings; both come out as CR LF.
        file.write("N10 G01\r\nN20 G02\nN30 M30\r\n");
    }
    // The editor line must never be sent, because the direct file replaces the editor as the
    // source.
    f.set_lines({"IGNORED"});
    QString error;
    QVERIFY(direct_send_file::open(name, &error));
    f.rec().direct_file = true;
    start_send();
    QTRY_VERIFY_WITH_TIMEOUT(finished(f, "Finished Sending Direct"), kTimeout);
    QCOMPARE(f.scripted()->written(), QByteArray("N10 G01\r\nN20 G02\r\nN30 M30\r\n"));
    // The direct send clears direct_file and closes the file when it ends.
    QVERIFY(!f.rec().direct_file);
    QVERIFY(!direct_send_file::is_open());
}

void TestSendEngine::close_while_waiting()
{
    // Closing a machine whose send waits for the machine's DC1 returns at
    // once and leaves no worker behind.
    auto f = std::make_unique<SendFixture>();
    // No start signal is awaited, so the send begins at once and the DC3 below is what makes it
    // wait.
    f->rec().WaitForSignalChecked = false;
    f->set_lines(numbered_lines(50));
    set_xon_lamp(0, false);
    f->rec().send_button_flag = true;
    f->scripted()->set_queue_grows_with_writes(true);
    start_send_after_port_setup(0);
    QTRY_VERIFY_WITH_TIMEOUT(f->scripted()->output_queue() > 32, kTimeout);
    f->scripted()->inject_received(QByteArray("\x13"));
    QVERIFY(f->scripted()->wait_events_handled(kTimeout));
    QTRY_VERIFY_WITH_TIMEOUT(
        (f->scripted()->drain_output(1 << 20), send_worker(0)->waiting_for_machine()), kTimeout);
    QElapsedTimer t;
    t.start();
    // Destroying the fixture closes the machine; this must take under 2000 ms even though the
    // worker is blocked waiting for DC1.
    f.reset();
    QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
}

void TestSendEngine::single_line_senders_data()
{
    QTest::addColumn<int>("by_line");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QByteArray>("expected");
    for (int by_line : {0, 1}) {
        const char* mode = by_line ? "by line" : "by character";
        QTest::addRow("%s: lines with end of block", mode)
            << by_line << QStringList{"N10 X1", "N20"} << QByteArray("N10 X1\r\nN20\r\n");
        QTest::addRow("%s: a comment-only line is not sent", mode)
            << by_line << QStringList{"(NOTE)", "N10 (A)"} << QByteArray("N10 \r\n");
        QTest::addRow("%s: strip characters", mode)
            << by_line << QStringList{"G01 X 1"} << QByteArray("G01X1\r\n");
    }
}

void TestSendEngine::single_line_senders()
{
    // punch_line_main outside a send (scripts, subprogram files, automation):
    // the line rules, and "Sending Data" once two lines went out.
    QFETCH(int, by_line);
    QFETCH(QStringList, lines);
    QFETCH(QByteArray, expected);
    SendFixture f;
    MachineSettingsRecord& r = f.rec();
    r.send_char_or_line = by_line;
    r.StripComments = true;
    r.StartCommentChar = "(";
    r.EndCommentChar = ")";
    // Strip characters are set only for the row whose line is "G01 X 1"; the other rows keep their
    // spaces.
    r.translated_strip_chars_string = lines.first().contains("G01 X 1") ? " " : "";
    // The counter is reset so that the status check below depends only on these calls; every
    // punch_line_main call must return 0.
    r.xon_counter = 0;
    for (const QString& line : lines)
        QCOMPARE(punch_line_main(0, line), 0);
    QCOMPARE(f.scripted()->written(), expected);
    // Only the two-line rows reach a count of 2 and must show "Sending Data".
    if (r.xon_counter >= 2)
        QTRY_COMPARE_WITH_TIMEOUT(f.status(), QString("Sending Data"), kTimeout);
}

void TestSendEngine::drip_xon_lamp_blinks_off()
{
    // Drip XON: the lamp goes on with the characters and its 250 ms timer
    // turns it off once they stop.
    SendFixture f;
    MachineSettingsRecord& r = f.rec();
    r.comm_handshake = HandshakeDripXon;
    f.set_lines({"N10", "N20"});
    start_send();
    QTRY_VERIFY_WITH_TIMEOUT(finished(f), kTimeout);
    QCOMPARE(f.scripted()->written(), QByteArray("N10\r\nN20\r\n"));
    // Both the record's flag and the view's lamp must go off after the send, which shows the timer
    // ran to the end.
    QTRY_VERIFY_WITH_TIMEOUT(!r.winsoft_xon_flag && !f.view().xon_lamp(), kTimeout);
}

// The moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestSendEngine)
#include "test_send_engine.moc"
