// The scripted serial port that other tests drive: events on its own thread
// in injection order, modem lines, the output queue and the waits on it.

#include <QtTest>

#include <atomic>
#include <mutex>
#include <thread>

#include "port/scripted_serial_port.h"

using namespace tolvane;

namespace {

// Records events and notes whether any handler ran on the thread that built the recorder.
struct Recorder {
    std::mutex m;
    QStringList events;
    // Starts true and is cleared by the first event raised on the constructing thread.
    bool off_caller_thread = true;
    // The thread that constructs the Recorder, which in each test is the test thread.
    std::thread::id caller = std::this_thread::get_id();

    void add(const QString& e)
    {
        std::lock_guard<std::mutex> l(m);
        events << e;
        if (std::this_thread::get_id() == caller)
            off_caller_thread = false;
    }
    QStringList all()
    {
        std::lock_guard<std::mutex> l(m);
        return events;
    }
    SerialPortEvents handlers()
    {
        SerialPortEvents e;
        e.received = [this](const QByteArray& b) { add("data " + QString::fromLatin1(b)); };
        e.break_received = [this] { add("break"); };
        e.cts_changed = [this](bool on) { add(QStringLiteral("cts %1").arg(int(on))); };
        // The message is kept after "lost " or "error ", e.g. "error framing".
        e.error = [this](const QString& m, bool lost) { add((lost ? "lost " : "error ") + m); };
        return e;
    }
};

}  // namespace

class TestSerialPortScripted : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void events_in_order_on_event_thread();
    void cts_changes_only_while_watched();
    void lines_follow_controls_and_calls();
    void lost_device_closes_port();
    void output_queue_waits();
    void close_releases_blocked_writer();
    void not_present_fails_to_open();
};

void TestSerialPortScripted::events_in_order_on_event_thread()
{
    ScriptedSerialPort port;
    Recorder rec;
    port.set_events(rec.handlers());
    // Injected before open and dropped, since the expected list starts with "data A".
    port.inject_received("ignored while closed");
    QVERIFY(port.open());
    port.inject_received("A");
    port.inject_break();
    port.inject_error("framing", false);
    port.inject_received("B");
    // Blocks up to 5000 ms until the event thread has handled everything injected, so rec.all() is
    // complete.
    QVERIFY(port.wait_events_handled(5000));
    QCOMPARE(rec.all(), QStringList({"data A", "break", "error framing", "data B"}));
    QVERIFY(rec.off_caller_thread);
}

void TestSerialPortScripted::cts_changes_only_while_watched()
{
    ScriptedSerialPort port;
    Recorder rec;
    port.set_events(rec.handlers());
    QVERIFY(port.open());
    // CTS changes while not watched update cts() but raise no event.
    port.set_cts(false);  // not watched
    QVERIFY(!port.cts());
    port.watch_cts(true);
    port.set_cts(true);
    port.set_cts(true);  // no change, no event
    port.set_cts(false);
    QVERIFY(port.wait_events_handled(5000));
    QCOMPARE(rec.all(), QStringList({"cts 1", "cts 0"}));
}

void TestSerialPortScripted::lines_follow_controls_and_calls()
{
    ScriptedSerialPort port;
    // set_dtr fails on a closed port.
    QVERIFY(!port.set_dtr(true));  // closed: nothing changes
    SerialSettings s;
    s.dtr_control = DtrControl::On;
    s.rts_control = RtsControl::Off;
    port.set_settings(s);
    QVERIFY(port.open());
    // DtrControl::On and RtsControl::Off set the lines at open.
    QVERIFY(port.dtr());
    QVERIFY(!port.rts());
    QVERIFY(port.set_rts(true));
    QVERIFY(port.rts());
    QVERIFY(port.act_as_xoff_received());
    QVERIFY(port.output_held());
    QVERIFY(port.act_as_xon_received());
    QVERIFY(!port.output_held());
    QVERIFY(port.write("G1"));
    // write_byte sends DC3 as plain data, so written() holds all three bytes.
    QVERIFY(port.write_byte('\x13'));
    QCOMPARE(port.written(), QByteArray("G1\x13"));
    port.close();
    QVERIFY(!port.dtr());
    // Only state-changing calls are logged, in call order; the writes do not appear.
    QCOMPARE(port.operations(), QStringList({"settings", "open", "rts 1", "xoff", "xon", "close"}));
}

void TestSerialPortScripted::lost_device_closes_port()
{
    ScriptedSerialPort port;
    Recorder rec;
    port.set_events(rec.handlers());
    QVERIFY(port.open());
    // A lost error closes the port after the event, so writes fail afterwards.
    port.inject_error("unplugged", true);
    QVERIFY(port.wait_events_handled(5000));
    QCOMPARE(rec.all(), QStringList({"lost unplugged"}));
    QVERIFY(!port.is_open());
    QVERIFY(!port.write("x"));
    port.inject_received("after");  // a closed port raises nothing
    QVERIFY(port.open());
    QVERIFY(port.is_open());
    // open_count counts each successful open, here 2.
    QCOMPARE(port.open_count(), 2);
}

void TestSerialPortScripted::output_queue_waits()
{
    ScriptedSerialPort port;
    QVERIFY(port.open());
    // The queue size is set directly, with nothing written.
    port.set_output_queue(100);
    QCOMPARE(port.output_queue(), 100);
    // A limit equal to the queue size is already met.
    QVERIFY(port.wait_output_at_most(100, {}));

    std::atomic<int> result{-1};
    // Waits for the queue to fall to 64; 100 - 36 = 64, so drain_output(36) below releases it.
    std::thread waiter([&] { result = port.wait_output_at_most(64, {}) ? 1 : 0; });
    QTest::qWait(50);
    QCOMPARE(result.load(), -1);
    port.drain_output(36);
    QTRY_COMPARE_WITH_TIMEOUT(result.load(), 1, 5000);
    waiter.join();

    // A stop condition ends the wait as soon as the waiters are woken.
    std::atomic<bool> stop{false};
    result = -1;
    // The queue stays at 64, so a limit of 0 is not reached and only the stop predicate can end
    // this wait, with false.
    std::thread stopped([&] { result = port.wait_output_at_most(0, [&] { return stop.load(); }) ? 1 : 0; });
    stop = true;
    // The waiter checks the stop predicate only when woken, so wake_waiters must follow setting
    // stop.
    port.wake_waiters();
    QTRY_COMPARE_WITH_TIMEOUT(result.load(), 0, 5000);
    stopped.join();

    // From here each write adds its size to the queue, so five bytes give 5 once purge_output has
    // emptied it.
    port.set_queue_grows_with_writes(true);
    port.purge_output();
    QVERIFY(port.write("12345"));
    QCOMPARE(port.output_queue(), 5);
}

void TestSerialPortScripted::close_releases_blocked_writer()
{
    ScriptedSerialPort port;
    QVERIFY(port.open());
    // Writes block until released, here by close.
    port.block_writes(true);
    std::atomic<int> result{-1};
    std::thread writer([&] { result = port.write("held") ? 1 : 0; });
    QTest::qWait(50);
    QCOMPARE(result.load(), -1);
    port.close();
    QTRY_COMPARE_WITH_TIMEOUT(result.load(), 0, 5000);
    writer.join();
    // The released write leaves nothing in written().
    QVERIFY(port.written().isEmpty());
}

void TestSerialPortScripted::not_present_fails_to_open()
{
    ScriptedSerialPort port;
    SerialSettings s;
    s.device_name = "/dev/ttyUSB7";
    port.set_settings(s);
    // set_present(false) makes open fail with the device path in the message.
    port.set_present(false);
    QVERIFY(!port.open());
    QVERIFY(port.last_error().contains("/dev/ttyUSB7"));
    port.set_present(true);
    QVERIFY(port.open());
}

QTEST_GUILESS_MAIN(TestSerialPortScripted)
#include "test_serial_port_scripted.moc"
