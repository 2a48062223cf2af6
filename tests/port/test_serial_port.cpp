// The serial port on Linux terminals, exercised over pseudo-terminal pairs:
// the test plays the control on the master side.

#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "port/parmrk_decoder.h"
#include "port/posix_serial_port.h"
#include "port/termios2_baud.h"
#include "port/termios_settings.h"
#include "support/pty_pair.h"

using namespace tolvane;
using tolvane::test::PtyPair;

namespace {

// Collects a port's events as the event thread raises them.
struct EventLog {
    // Guards all three members below, because the handlers run on the port's event thread while
    // the test thread polls bytes() and events().
    std::mutex m;
    QByteArray received;
    QStringList order;  // "data", "break", "error", "lost", "cts 1" ...
    // The thread on which the last data handler ran, compared with the test thread to prove data
    // is delivered off it.
    std::thread::id thread;

    // Each callback captures this, so the log must outlive every port that holds these handlers.
    SerialPortEvents handlers()
    {
        SerialPortEvents e;
        // Each delivery appends its bytes and adds one "data" entry, so a message split over
        // several reads yields several entries.
        e.received = [this](const QByteArray& b) {
            std::lock_guard<std::mutex> l(m);
            received += b;
            order << QStringLiteral("data");
            thread = std::this_thread::get_id();
        };
        e.break_received = [this] {
            std::lock_guard<std::mutex> l(m);
            order << QStringLiteral("break");
        };
        // The message text is dropped; only whether the device was lost is kept, as "lost" or
        // "error".
        e.error = [this](const QString&, bool lost) {
            std::lock_guard<std::mutex> l(m);
            order << (lost ? QStringLiteral("lost") : QStringLiteral("error"));
        };
        e.cts_changed = [this](bool on) {
            std::lock_guard<std::mutex> l(m);
            // Recorded as "cts 1" or "cts 0".
            order << QStringLiteral("cts %1").arg(int(on));
        };
        return e;
    }
    // Returns a copy taken under the lock, so the caller can compare it while the event thread
    // keeps appending.
    QByteArray bytes()
    {
        std::lock_guard<std::mutex> l(m);
        return received;
    }
    QStringList events()
    {
        std::lock_guard<std::mutex> l(m);
        return order;
    }
};

// The terminal settings of a pty slave as another descriptor sees them.
termios slave_termios(const QString& path)
{
    // Zero-initialised so a failed open returns all-zero flags instead of indeterminate ones.
    termios t {};
    // O_NOCTTY keeps the slave from becoming the test's controlling terminal, and O_NONBLOCK keeps
    // the open from blocking.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        tcgetattr(fd, &t);
        ::close(fd);
    }
    return t;
}

// Reads the speed through a second descriptor with current_baud, since terminal settings belong to
// the device and not to one descriptor; returns -1 when the slave cannot be opened.
int slave_baud(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    const int baud = current_baud(fd);
    ::close(fd);
    return baud;
}

// Bundles a fresh pty pair with a port aimed at its slave; members are built in declaration order,
// so pty exists before the constructor asks for its path.
struct OpenPort {
    PtyPair pty;
    PosixSerialPort port;
    EventLog log;

    // Any device_name in s is replaced by the slave path; with_handlers false leaves the port
    // without events so received bytes stay for read_all.
    explicit OpenPort(SerialSettings s = {}, bool with_handlers = true)
    {
        s.device_name = pty.slave_path();
        port.set_settings(s);
        if (with_handlers)
            port.set_events(log.handlers());
    }
};

}  // namespace

class TestSerialPort : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decoder_data();
    void decoder();

    void open_sets_raw_mode_and_framing_data();
    void open_sets_raw_mode_and_framing();
    void baud_rates_data();
    void baud_rates();
    void bytes_pass_unchanged_both_ways();
    void open_failures_data();
    void open_failures();
    void close_and_reopen();
    void second_holder_is_refused();
    void vanished_device_closes_port();
    void driver_xon_xoff_holds_output();
    void acting_as_xoff_holds_output_until_xon();
    void close_wakes_a_blocked_writer();
    void writes_of_two_threads_stay_whole();
    void read_all_without_handler();
    void close_inside_event_handler();
    void pty_without_modem_lines();
    void settings_change_while_open();
    void wait_output_returns_at_stop();
};

// Each row feeds the decoder a list of chunks, one per read, and names the items it must produce,
// with data in hex.
void TestSerialPort::decoder_data()
{
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QStringList>("expected");  // items: "D:<hex>", "B", "E"

    QTest::newRow("plain") << QList<QByteArray>{"AB\r\n"} << QStringList{"D:41420d0a"};
    // 0xff 0xff is the PARMRK escape for a real 0xff byte, so four input bytes give three data
    // bytes.
    QTest::newRow("doubled 377 is one data byte")
        << QList<QByteArray>{QByteArray("A\xff\xff" "B", 4)} << QStringList{"D:41ff42"};
    // 0xff 0x00 0x00 is the PARMRK break mark, which splits the data into two items around a
    // Break.
    QTest::newRow("break between data")
        << QList<QByteArray>{QByteArray("A\xff\x00\x00" "B", 5)} << QStringList{"D:41", "B", "D:42"};
    // The three-byte mark arrives over three reads, so the decoder must keep the partial mark
    // between feed calls.
    QTest::newRow("marker split over reads")
        << QList<QByteArray>{QByteArray("A\xff", 2), QByteArray("\x00", 1), QByteArray("\x00" "C", 2)}
        << QStringList{"D:41", "B", "D:43"};
    QTest::newRow("doubled 377 split over reads")
        << QList<QByteArray>{QByteArray("\xff", 1), QByteArray("\xff", 1)} << QStringList{"D:ff"};
    // 0xff 0x00 followed by a byte marks that byte as received with a parity or framing error; the
    // decoder reports E and still delivers the byte.
    QTest::newRow("byte in error is reported, then delivered")
        << QList<QByteArray>{QByteArray("\xff\x00" "Z", 3)} << QStringList{"E", "D:5a"};
    // A 0xff followed by anything other than 0x00 or 0xff is no mark, so both bytes pass through
    // as data.
    QTest::newRow("unknown mark keeps both bytes")
        << QList<QByteArray>{QByteArray("\xff" "A", 2)} << QStringList{"D:ff41"};
}

void TestSerialPort::decoder()
{
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QStringList, expected);
    ParmrkDecoder decoder;
    std::vector<ParmrkDecoder::Item> items;
    // All reads append to one items vector, so state left by one feed must carry into the next.
    for (const QByteArray& r : reads)
        decoder.feed(r.constData(), int(r.size()), items);
    QStringList got;
    for (const auto& item : items) {
        switch (item.kind) {
        case ParmrkDecoder::Item::Data:
            // Merging adjacent Data items makes each row describe content only, independent of how
            // many Data items one chunk produces.
            if (!got.isEmpty() && got.last().startsWith("D:"))
                got.last() += QString::fromLatin1(item.bytes.toHex());  // reads deliver separately
            else
                got << "D:" + QString::fromLatin1(item.bytes.toHex());
            break;
        case ParmrkDecoder::Item::Break: got << "B"; break;
        case ParmrkDecoder::Item::LineError: got << "E"; break;
        }
    }
    QCOMPARE(got, expected);
}

// The three framings cover both data sizes, all three parities, both stop-bit counts and the two
// flow options.
void TestSerialPort::open_sets_raw_mode_and_framing_data()
{
    QTest::addColumn<int>("data_bits");
    QTest::addColumn<char>("parity");
    QTest::addColumn<int>("stop_bits");
    QTest::addColumn<int>("xon_xoff");
    QTest::addColumn<bool>("cts_flow");

    QTest::newRow("8N1 none") << 8 << 'N' << 1 << int(XonXoffMode::Off) << false;
    QTest::newRow("7E2 driver xon both ways") << 7 << 'E' << 2 << int(XonXoffMode::Both) << false;
    QTest::newRow("7O1 cts flow") << 7 << 'O' << 1 << int(XonXoffMode::Off) << true;
}

void TestSerialPort::open_sets_raw_mode_and_framing()
{
    QFETCH(int, data_bits);
    QFETCH(char, parity);
    QFETCH(int, stop_bits);
    QFETCH(int, xon_xoff);
    QFETCH(bool, cts_flow);

    SerialSettings s;
    s.data_bits = data_bits;
    // Fails the row if the letter is not accepted as a parity.
    QVERIFY(parity_from_char(QChar(parity), &s.parity));
    s.stop_bits = stop_bits;
    s.xon_xoff = XonXoffMode(xon_xoff);
    s.cts_output_flow = cts_flow;
    // IXON, which holds output on an incoming XOFF, must follow Output or Both; IXOFF, which sends
    // XOFF when input fills, must follow Input or Both.
    const bool out = s.xon_xoff == XonXoffMode::Output || s.xon_xoff == XonXoffMode::Both;
    const bool in = s.xon_xoff == XonXoffMode::Input || s.xon_xoff == XonXoffMode::Both;

    // The fields as set for a real line (a pseudo-terminal forces 8 bits, no parity).
    termios cooked {};
    // Starts from cooked-mode flags plus CS8, PARENB and CRTSCTS, so each assertion below shows
    // fill_termios clearing or replacing them rather than just finding zeros.
    cooked.c_iflag = ICRNL | IXON | BRKINT;
    cooked.c_oflag = OPOST | ONLCR;
    cooked.c_lflag = ECHO | ICANON | ISIG | IEXTEN;
    cooked.c_cflag = CS8 | PARENB | CRTSCTS;
    QVERIFY(fill_termios(cooked, s));
    QCOMPARE(cooked.c_cflag & CSIZE, tcflag_t(data_bits == 7 ? CS7 : CS8));
    QCOMPARE(bool(cooked.c_cflag & PARENB), parity != 'N');
    QCOMPARE(bool(cooked.c_cflag & PARODD), parity == 'O');
    QCOMPARE(bool(cooked.c_cflag & CSTOPB), stop_bits == 2);
    QCOMPARE(bool(cooked.c_cflag & CRTSCTS), cts_flow);
    QVERIFY(cooked.c_cflag & CLOCAL);
    // The settings leave baud_rate at its default, which must come out as B9600.
    QCOMPARE(cfgetospeed(&cooked), speed_t(B9600));

    // And on an opened device.
    OpenPort p(s);
    QVERIFY2(p.port.open(), qPrintable(p.port.last_error()));
    // Read back through a separate descriptor, so this checks what the driver kept, not what the
    // port asked for.
    const termios t = slave_termios(p.pty.slave_path());
    QCOMPARE(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), tcflag_t(0));
    QCOMPARE(t.c_oflag & OPOST, tcflag_t(0));
    // Raw input: no CR/NL translation, stripping or break handling, so every byte reaches the
    // decoder as sent, while PARMRK marks breaks and errors in-band.
    QCOMPARE(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | IGNBRK), tcflag_t(0));
    QVERIFY(t.c_iflag & PARMRK);
    QCOMPARE(bool(t.c_cflag & CSTOPB), stop_bits == 2);
    QCOMPARE(bool(t.c_iflag & IXON), out);
    QCOMPARE(bool(t.c_iflag & IXOFF), in);
}

// Mixes standard rates with 14400, 56000, 128000 and 256000, which have no Bxxx constant in Linux
// termios, and each must still be set exactly.
void TestSerialPort::baud_rates_data()
{
    QTest::addColumn<int>("baud");
    for (int rate : {110, 9600, 14400, 56000, 57600, 115200, 128000, 256000})
        QTest::newRow(qPrintable(QString::number(rate))) << rate;
}

void TestSerialPort::baud_rates()
{
    QFETCH(int, baud);
    SerialSettings s;
    s.baud_rate = baud;
    OpenPort p(s);
    QVERIFY2(p.port.open(), qPrintable(p.port.last_error()));
    // Compares the rate read back through a second descriptor, so an exact match is required, not
    // the nearest standard rate.
    QCOMPARE(slave_baud(p.pty.slave_path()), baud);
}

void TestSerialPort::bytes_pass_unchanged_both_ways()
{
    OpenPort p;
    QVERIFY(p.port.open());
    // Line ends, flow-control bytes, 377 and a would-be break mark arrive as sent.
    const QByteArray in("N10 G1\r\nN20\n\x11\x13\x03\xff\x00\x00\x7f", 17);
    QVERIFY(p.pty.write(in));
    // The whole buffer must arrive through the data handler unchanged and without a break event,
    // so the 0xff and the zeros after it are taken as data, not as a mark.
    QTRY_COMPARE_WITH_TIMEOUT(p.log.bytes(), in, 5000);
    QVERIFY(!p.log.events().contains("break"));
    // Data must be delivered on the port's own event thread, not on the thread that opened it.
    QVERIFY(p.log.thread != std::this_thread::get_id());
    // Nothing written to the slave may come back on the master within 50 ms, as it would with ECHO
    // left on.
    QVERIFY2(p.pty.read_available(50).isEmpty(), "no echo");

    // 12 bytes including 0xff and DC3, sent as plain data; output processing must stay off, so the
    // lone newline is not turned into CR LF.
    const QByteArray out("%\nO1234\r\n\xff\x13", 12);
    QVERIFY(p.port.write(out));
    QVERIFY(p.port.write_byte('\x14'));
    // 13 bytes: the 12 of out plus the single byte.
    QCOMPARE(p.pty.read(13), out + '\x14');
}

void TestSerialPort::open_failures_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("message_part");
    // Each row expects last_error to contain the given text: the device path, a not-a-terminal
    // message for /dev/null, or a missing-name message.
    QTest::newRow("missing device") << "/dev/ttyTolvaneMissing7" << "/dev/ttyTolvaneMissing7";
    QTest::newRow("not a terminal") << "/dev/null" << "not a serial device";
    QTest::newRow("no name") << "" << "No device name";
}

void TestSerialPort::open_failures()
{
    QFETCH(QString, device);
    QFETCH(QString, message_part);
    PosixSerialPort port;
    SerialSettings s;
    s.device_name = device;
    port.set_settings(s);
    QVERIFY(!port.open());
    QVERIFY(!port.is_open());
    QVERIFY2(port.last_error().contains(message_part), qPrintable(port.last_error()));
    // A port whose open failed must refuse writes and modem-line changes as a closed one does.
    QVERIFY(!port.write("x"));
    QVERIFY(!port.set_dtr(true));
}

void TestSerialPort::close_and_reopen()
{
    OpenPort p;
    QVERIFY(p.port.open());
    QVERIFY(p.port.is_open());
    p.port.close();
    QVERIFY(!p.port.is_open());
    // Writes on a closed port fail instead of being buffered.
    QVERIFY(!p.port.write("lost"));
    p.port.close();  // twice is harmless

    // Reopening must start event delivery again; the log is still empty, so "after" is compared
    // exactly.
    QVERIFY(p.port.open());
    QVERIFY(p.pty.write("after"));
    QTRY_COMPARE_WITH_TIMEOUT(p.log.bytes(), QByteArray("after"), 5000);
    QVERIFY(p.port.write("back"));
    QCOMPARE(p.pty.read(4), QByteArray("back"));

    // Opening an open port starts afresh instead of leaking the first session.
    QVERIFY(p.port.open());
    QVERIFY(p.pty.write("!"));
    // The log still holds "after", so "after!" shows the single new byte arrived exactly once.
    QTRY_COMPARE_WITH_TIMEOUT(p.log.bytes(), QByteArray("after!"), 5000);
}

void TestSerialPort::second_holder_is_refused()
{
    OpenPort p;
    QVERIFY(p.port.open());
    PosixSerialPort second;
    second.set_settings(p.port.settings());
    // The second port targets the same slave while the first holds it, so open must fail with an
    // "in use" message.
    QVERIFY(!second.open());
    QVERIFY2(second.last_error().contains("in use"), qPrintable(second.last_error()));
    p.port.close();
    QVERIFY(second.open());  // free again once the first has closed
}

void TestSerialPort::vanished_device_closes_port()
{
    OpenPort p;
    QVERIFY(p.port.open());
    QVERIFY(p.pty.write("last"));
    QTRY_COMPARE_WITH_TIMEOUT(p.log.bytes(), QByteArray("last"), 5000);
    // Closing the master makes reads on the slave fail, which the port must report as a lost
    // device and close itself.
    p.pty.close_master();
    QTRY_VERIFY_WITH_TIMEOUT(p.log.events().contains("lost"), 5000);
    QVERIFY(!p.port.is_open());
    QVERIFY(!p.port.write("x"));
    // Exactly one lost report once the device is gone.
    QCOMPARE(p.log.events().count("lost"), 1);
    p.port.close();  // ends the finished session without a second report
    QCOMPARE(p.log.events().count("lost"), 1);
}

// With XonXoffMode::Output the terminal driver holds output on DC3 and resumes it on DC1.
void TestSerialPort::driver_xon_xoff_holds_output()
{
    SerialSettings s;
    s.xon_xoff = XonXoffMode::Output;
    OpenPort p(s);
    QVERIFY(p.port.open());
    QVERIFY(p.pty.write("\x13"));  // the control sends XOFF
    // The driver takes DC3 for itself; give it the time to act on it.
    QTest::qWait(100);
    // A pseudo-terminal takes nothing while output is held, so the write waits.
    std::thread writer([&] { p.port.write("held"); });
    // 100 ms without output while the writer thread is blocked in write.
    QVERIFY(p.pty.read_available(100).isEmpty());
    QVERIFY(p.pty.write("\x11"));  // XON releases the output
    QCOMPARE(p.pty.read(4), QByteArray("held"));
    // Joined only after the data was read, since the write cannot finish earlier.
    writer.join();
    QVERIFY(p.pty.write("A"));
    QTRY_COMPARE_WITH_TIMEOUT(p.log.bytes(), QByteArray("A"), 5000);  // DC1/DC3 never delivered
}

// act_as_xoff_received holds output as an incoming XOFF would, with no flow control configured.
void TestSerialPort::acting_as_xoff_holds_output_until_xon()
{
    OpenPort p;
    QVERIFY(p.port.open());
    QVERIFY(p.port.act_as_xoff_received());
    std::thread writer([&] { p.port.write("wait"); });
    QVERIFY(p.pty.read_available(100).isEmpty());
    QVERIFY(p.port.act_as_xon_received());
    QCOMPARE(p.pty.read(4), QByteArray("wait"));
    writer.join();
}

void TestSerialPort::close_wakes_a_blocked_writer()
{
    OpenPort p;
    QVERIFY(p.port.open());
    QVERIFY(p.port.act_as_xoff_received());
    // -1 means the write has not returned yet, 1 success, 0 failure.
    std::atomic<int> result{-1};
    std::thread writer([&] {
        // Far more than the terminal buffers: the write blocks while output is held.
        result = p.port.write(QByteArray(1 << 20, 'x')) ? 1 : 0;
    });
    QTest::qWait(100);
    // After 100 ms the writer must still be blocked.
    QCOMPARE(result.load(), -1);
    // close must wake the blocked write and make it return false.
    p.port.close();
    QTRY_COMPARE_WITH_TIMEOUT(result.load(), 0, 5000);
    writer.join();
}

// Two threads each write 200 blocks of 100 identical bytes, and the reader collects all 40000
// bytes within 20 s.
void TestSerialPort::writes_of_two_threads_stay_whole()
{
    OpenPort p;
    QVERIFY(p.port.open());
    constexpr int kBlocks = 200;
    constexpr int kSize = 100;
    QByteArray got;
    // The reader runs alongside the writers, so they are not stalled by a full pty buffer.
    std::thread reader([&] { got = p.pty.read(2 * kBlocks * kSize, 20000); });
    auto writer = [&](char c) {
        for (int i = 0; i < kBlocks; ++i)
            p.port.write(QByteArray(kSize, c));
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();
    reader.join();
    QCOMPARE(got.size(), 2 * kBlocks * kSize);
    // Every write is 100 bytes, so with no interleaving each 100-byte slice starting at a multiple
    // of 100 holds a single letter.
    for (int i = 0; i < got.size(); i += kSize)
        QVERIFY2(got.mid(i, kSize) == QByteArray(kSize, got[i]), "a write was split by another");
}

void TestSerialPort::read_all_without_handler()
{
    // No handlers, so received bytes stay in the port for read_all.
    OpenPort p({}, false);
    QVERIFY(p.port.open());
    QVERIFY(p.pty.write("waiting"));
    QByteArray got;
    // got keeps growing across retries, because the += is evaluated again at each poll and one
    // read_all may return only part of the bytes.
    QTRY_COMPARE_WITH_TIMEOUT(got += p.port.read_all(), QByteArray("waiting"), 5000);
    QVERIFY(p.pty.write("more"));
    got.clear();
    QTRY_COMPARE_WITH_TIMEOUT(got += p.port.read_all(), QByteArray("more"), 5000);
    QVERIFY(p.pty.write("gone"));
    // Gives the bytes time to reach the port before they are purged.
    QTest::qWait(100);
    QVERIFY(p.port.purge_input());
    // After purge_input nothing of "gone" may be readable.
    QVERIFY(p.port.read_all().isEmpty());
}

void TestSerialPort::close_inside_event_handler()
{
    PtyPair pty;
    // Held by shared_ptr so the handler can hold only a weak_ptr and never keep the port alive
    // itself.
    auto port = std::make_shared<PosixSerialPort>();
    SerialSettings s;
    s.device_name = pty.slave_path();
    port->set_settings(s);
    std::atomic<int> calls{0};
    SerialPortEvents e;
    std::weak_ptr<PosixSerialPort> weak = port;
    // The handler runs on the event thread, so close is called from the very thread it has to
    // stop.
    e.received = [&calls, weak](const QByteArray&) {
        ++calls;
        if (const auto self = weak.lock())
            self->close();  // e.g. a reset requested by what was received
    };
    port->set_events(e);
    QVERIFY(port->open());
    QVERIFY(pty.write("x"));
    QTRY_COMPARE_WITH_TIMEOUT(calls.load(), 1, 5000);
    // Polled because the close happens on the event thread after calls has been counted.
    QTRY_VERIFY_WITH_TIMEOUT(!port->is_open(), 5000);
    QVERIFY(port->open());  // and the port can be used again
    QVERIFY(port->write("y"));
    QCOMPARE(pty.read(1), QByteArray("y"));
}

void TestSerialPort::pty_without_modem_lines()
{
    OpenPort p;
    // cts() is false while the port is closed.
    QVERIFY(!p.port.cts());  // closed
    QVERIFY(p.port.open());
    QVERIFY(p.port.cts());  // no modem lines: never holds a sender
    // Watching CTS on a pty must raise no cts events, since the line never changes.
    p.port.watch_cts(true);
    QVERIFY(p.pty.write("z"));
    QTRY_COMPARE_WITH_TIMEOUT(p.log.bytes(), QByteArray("z"), 5000);
    p.port.watch_cts(false);
    // join makes the list one string, so any "cts 0" or "cts 1" entry is found.
    QVERIFY(!p.log.events().join(' ').contains("cts"));
    QCOMPARE(p.port.output_queue(), 0);
    QVERIFY(p.port.purge_output());
}

// The port is reconfigured while open, and the terminal must show the new rate, stop bits and both
// flow directions at once.
void TestSerialPort::settings_change_while_open()
{
    OpenPort p;
    QVERIFY(p.port.open());
    SerialSettings s = p.port.settings();
    s.baud_rate = 4800;
    s.data_bits = 7;
    s.parity = Parity::Even;
    s.xon_xoff = XonXoffMode::Both;
    s.stop_bits = 2;
    p.port.set_settings(s);
    const termios t = slave_termios(p.pty.slave_path());
    QCOMPARE(slave_baud(p.pty.slave_path()), 4800);
    QVERIFY(t.c_cflag & CSTOPB);
    QVERIFY(t.c_iflag & IXON);
    QVERIFY(t.c_iflag & IXOFF);
    // ECHO still clear shows the reapplied settings kept raw mode.
    QVERIFY(!(t.c_lflag & ECHO));
}

void TestSerialPort::wait_output_returns_at_stop()
{
    OpenPort p;
    // Fails at once on a closed port.
    QVERIFY(!p.port.wait_output_at_most(64, {}));  // closed
    QVERIFY(p.port.open());
    QVERIFY(p.port.wait_output_at_most(64, {}));  // a pseudo-terminal queues nothing
    // A stop predicate that is already true makes the wait return false, even though the queue is
    // within the limit.
    QVERIFY(!p.port.wait_output_at_most(64, [] { return true; }));
}

QTEST_GUILESS_MAIN(TestSerialPort)
#include "test_serial_port.moc"
