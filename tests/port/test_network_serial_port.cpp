// Serial ports on network device servers: the address form, the Telnet COM
// port protocol, the pacing model, and the port itself against a plain TCP
// peer played by the test and against ser2net serving a pseudo-terminal.

#include <QtTest>

#include <atomic>
#include <mutex>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "core/device_server_address.h"
#include "port/device_serial_port.h"
#include "port/line_pacer.h"
#include "port/network_serial_port.h"
#include "port/telnet_com_control.h"
#include "support/pty_pair.h"
#include "support/ser2net_server.h"

using namespace tolvane;
using tolvane::test::PtyPair;
using tolvane::test::Ser2netServer;

namespace {

// Upper bound, in ms, on every wait for the port, the peer, ser2net and the pseudo-terminal in
// these tests.
constexpr int kWaitMs = 10000;

// Values 0 to 255 in order; sent twice it puts 0xFF, which the Telnet layer must double and
// undouble, beside every other byte value.
QByteArray all_byte_values()
{
    QByteArray b;
    for (int i = 0; i < 256; ++i)
        b.append(char(i));
    return b;
}

// The port's events, collected.
struct EventLog {
    // Guards received and order: each handler and each accessor takes it, so the port can call its
    // handlers from whatever thread it uses while the test reads the log.
    std::mutex m;
    QByteArray received;
    // Non-data events as text in arrival order: "break", "lost" or "error", and "cts 1" or "cts
    // 0".
    QStringList order;

    SerialPortEvents handlers()
    {
        SerialPortEvents e;
        e.received = [this](const QByteArray& b) {
            std::lock_guard<std::mutex> l(m);
            received += b;
        };
        e.break_received = [this] {
            std::lock_guard<std::mutex> l(m);
            order << "break";
        };
        // The message text is dropped; only the lost flag decides between "lost" and "error".
        e.error = [this](const QString&, bool lost) {
            std::lock_guard<std::mutex> l(m);
            order << (lost ? "lost" : "error");
        };
        e.cts_changed = [this](bool on) {
            std::lock_guard<std::mutex> l(m);
            order << QStringLiteral("cts %1").arg(int(on));
        };
        return e;
    }
    QByteArray bytes()
    {
        std::lock_guard<std::mutex> l(m);
        return received;
    }
    bool has(const QString& event)
    {
        std::lock_guard<std::mutex> l(m);
        return order.contains(event);
    }
};

// The test's side of a TCP connection: a listener on the loopback and the
// one connection it accepts.
class Peer {
public:
    Peer()
    {
        // Binds the loopback with port 0, so the kernel picks a free port; getsockname then reads
        // the chosen number back for url().
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_, 4);
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~Peer()
    {
        drop();
        ::close(listen_);
    }
    QString url(const char* scheme, const char* host = "127.0.0.1") const
    {
        return QStringLiteral("%1://%2:%3").arg(scheme, host).arg(port_);
    }
    bool accept()
    {
        // Waits at most kWaitMs for the port under test to connect; the accepted socket is kept in
        // conn_ for send, take and drop.
        pollfd p {listen_, POLLIN, 0};
        if (::poll(&p, 1, kWaitMs) <= 0)
            return false;
        conn_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        return conn_ >= 0;
    }
    // Closing only the accepted socket plays a dropped line while the listener stays open, so the
    // port can connect again.
    void drop()
    {
        if (conn_ >= 0)
            ::close(conn_);
        conn_ = -1;
    }
    // True only when the whole buffer went out in one call; MSG_NOSIGNAL makes a closed connection
    // return an error instead of raising SIGPIPE.
    bool send(const QByteArray& b) { return ::send(conn_, b.constData(), size_t(b.size()), MSG_NOSIGNAL) == b.size(); }
    // What arrives until `quiet_ms` pass without a byte.
    QByteArray take(int quiet_ms = 300)
    {
        QByteArray got;
        for (;;) {
            pollfd p {conn_, POLLIN, 0};
            // Ends on a quiet gap, a read error, or recv returning 0 once the port has closed;
            // nothing within quiet_ms gives an empty array, which is how the tests prove output is
            // held.
            if (::poll(&p, 1, quiet_ms) <= 0)
                return got;
            char buf[4096];
            const ssize_t n = ::recv(conn_, buf, sizeof buf, 0);
            if (n <= 0)
                return got;
            got.append(buf, int(n));
        }
    }
    // Reads until `needle` has arrived (true) or kWaitMs pass.
    bool take_until(const QByteArray& needle, QByteArray* got)
    {
        QElapsedTimer t;
        t.start();
        // Reads in 50 ms slices and searches the whole accumulated buffer, so a needle split
        // across reads still matches; got keeps everything received, not just the needle.
        while (!got->contains(needle) && t.elapsed() < kWaitMs)
            got->append(take(50));
        return got->contains(needle);
    }

private:
    int listen_ = -1;
    int conn_ = -1;
    int port_ = 0;
};

QString items_text(const QList<TelnetComControl::Item>& items)
{
    using Item = TelnetComControl::Item;
    QStringList out;
    for (const auto& i : items) {
        switch (i.kind) {
        case Item::Data:
            // Consecutive Data items join into one "D:" entry, so a stream split over reads prints
            // as one read would: items 41 and ff42 give "D:41ff42".
            if (!out.isEmpty() && out.last().startsWith("D:"))
                out.last() += QString::fromLatin1(i.bytes.toHex());
            else
                out << "D:" + QString::fromLatin1(i.bytes.toHex());
            break;
        case Item::Break: out << "B"; break;
        case Item::LineError: out << "E"; break;
        // The modem state value as two lowercase hex digits, so 16 prints as "M:10".
        case Item::ModemState: out << QStringLiteral("M:%1").arg(i.value, 2, 16, QLatin1Char('0')); break;
        case Item::Suspend: out << "S"; break;
        case Item::Resume: out << "R"; break;
        case Item::ComPortAccepted: out << "A"; break;
        case Item::ComPortRefused: out << "N"; break;
        }
    }
    return out.join(' ');
}

// The line settings of the pseudo-terminal (its master reports the serial end's).
termios line_of(const PtyPair& pty)
{
    termios t {};
    tcgetattr(pty.master_fd(), &t);
    return t;
}

speed_t speed_of(const PtyPair& pty)
{
    const termios t = line_of(pty);
    // The output speed as a termios speed constant, which the tests compare with B19200 and
    // B57600.
    return cfgetospeed(&t);
}

}  // namespace

class TestNetworkSerialPort : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void address_data();
    void address();
    void telnet_decoding_data();
    void telnet_decoding();
    void telnet_encoding();
    void pacer_model();

    void open_failures_data();
    void open_failures();
    void host_name_connects_without_waiting();
    void closed_connection_is_a_lost_device();
    void xoff_holds_output_until_xon();
    void driver_xon_xoff_takes_dc1_dc3();
    void purge_discards_and_tells_the_server();
    void back_end_follows_the_device_name();

    void through_ser2net_data();
    void through_ser2net();
    void line_settings_reach_the_line();
};

void TestNetworkSerialPort::address_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    // The expected host:port when ok is true, or a fragment the error text must contain when it is
    // false.
    QTest::addColumn<QString>("host_port");  // or a part of the error

    QTest::newRow("rfc2217 ipv4") << "rfc2217://192.168.1.20:4001" << true << "192.168.1.20:4001";
    QTest::newRow("tcp host name, any case") << "TCP://ds-7.shop.local:2001" << true << "ds-7.shop.local:2001";
    QTest::newRow("ipv6 in brackets") << "rfc2217://[::1]:7000" << true << "[::1]:7000";
    QTest::newRow("spaces around") << "  tcp://10.0.0.1:23 " << true << "10.0.0.1:23";
    QTest::newRow("no port") << "tcp://10.0.0.1" << false << "port number is missing";
    QTest::newRow("port zero") << "tcp://10.0.0.1:0" << false << "port number from 1 to 65535";
    QTest::newRow("port too big") << "tcp://10.0.0.1:65536" << false << "port number from 1 to 65535";
    QTest::newRow("port not a number") << "rfc2217://host:telnet" << false << "port number";
    QTest::newRow("unknown scheme") << "ssh://host:22" << false << "unknown scheme";
    QTest::newRow("path after port") << "tcp://host:23/dev/ttyS0" << false << "only HOST:PORT";
    QTest::newRow("user part") << "tcp://me@host:23" << false << "only HOST:PORT";
    QTest::newRow("empty host") << "tcp://:23" << false << "not a host name";
    QTest::newRow("bad host") << "tcp://ho_st:23" << false << "not a host name";
    QTest::newRow("ipv6 without brackets") << "tcp://::1:23" << false << "brackets";
    QTest::newRow("bad ipv6") << "tcp://[::g]:23" << false << "not an IPv6 address";
    QTest::newRow("scheme without slashes") << "rfc2217:host:23" << false << "not a device server address";
}

void TestNetworkSerialPort::address()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, host_port);
    // Every row, valid or malformed, must be recognised as naming a device server, while a device
    // path must not; recognition is looser than the full parse that follows.
    QVERIFY(names_device_server(text));
    DeviceServerAddress a;
    QString error;
    QCOMPARE(parse_device_server_address(text, &a, &error), ok);
    if (ok)
        QCOMPARE(a.host_port(), host_port);
    else
        QVERIFY2(error.contains(host_port), qPrintable(error));
    QVERIFY(!names_device_server("/dev/ttyUSB0"));
}

void TestNetworkSerialPort::telnet_decoding_data()
{
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QString>("items");
    QTest::addColumn<QByteArray>("answers");  // hex

    // Put before the data in rows that need binary agreed both ways; the last row shows the
    // effect, where the same CR NUL then stays two data bytes.
    const QByteArray binary_both("\xff\xfb\x00\xff\xfd\x00", 6);
    QTest::newRow("doubled IAC is one data byte")
        << QList<QByteArray>{binary_both + QByteArray("A\xff\xff" "B", 4)} << "D:41ff42" << QByteArray();
    QTest::newRow("IAC split over reads")
        << QList<QByteArray>{binary_both + QByteArray("\xff", 1), QByteArray("\xff" "C", 2)} << "D:ff43" << QByteArray();
    QTest::newRow("server accepts the COM port option")
        << QList<QByteArray>{QByteArray("\xff\xfd\x2c", 3)} << "A" << QByteArray();
    QTest::newRow("server refuses the COM port option")
        << QList<QByteArray>{QByteArray("\xff\xfe\x2c", 3)} << "N" << QByteArray();
    // The answers column is the codec's replies in hex, here its refusals of the two options
    // offered.
    QTest::newRow("echo and unknown options refused")
        << QList<QByteArray>{QByteArray("\xff\xfb\x01\xff\xfd\x18", 6)} << "" << QByteArray("fffe01fffc18");
    QTest::newRow("modem state, line state break and error")
        << QList<QByteArray>{QByteArray("\xff\xfa\x2c\x6b\x10\xff\xf0\xff\xfa\x2c\x6a\x10\xff\xf0"
                                        "\xff\xfa\x2c\x6a\x08\xff\xf0", 21)}
        << "M:10 B E" << QByteArray();
    // The doubled 0xFF inside the value must not end the subcommand early, or the trailing Z would
    // be lost or misread; only D:5a may come out.
    QTest::newRow("acknowledgement with IAC in its value keeps the stream in step")
        << QList<QByteArray>{QByteArray("\xff\xfa\x2c\x65\x00\x00\x00\xff\xff\xff\xf0Z", 12)} << "D:5a" << QByteArray();
    QTest::newRow("flow control suspend and resume")
        << QList<QByteArray>{QByteArray("\xff\xfa\x2c\x6c\xff\xf0\xff\xfa\x2c\x6d\xff\xf0", 12)} << "S R" << QByteArray();
    QTest::newRow("CR NUL is CR while the server sends text")
        << QList<QByteArray>{QByteArray("\r\0A", 3)} << "D:0d41" << QByteArray();
    QTest::newRow("CR NUL is data once the server sends binary")
        << QList<QByteArray>{binary_both + QByteArray("\r\0A", 3)} << "D:0d0041" << QByteArray();
}

void TestNetworkSerialPort::telnet_decoding()
{
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QString, items);
    QFETCH(QByteArray, answers);
    TelnetComControl codec;
    QList<TelnetComControl::Item> got;
    QByteArray replies;
    // One codec takes every read in turn, so state left by one read, such as a lone 0xFF at its
    // end, carries into the next.
    for (const QByteArray& r : reads)
        codec.feed(r.constData(), r.size(), got, replies);
    QCOMPARE(items_text(got), items);
    QCOMPARE(replies.toHex(), answers);
}

void TestNetworkSerialPort::telnet_encoding()
{
    TelnetComControl codec;
    // Before the server takes binary: CR goes as CR NUL; IAC always doubled.
    QCOMPARE(codec.encode_data("\r\xff", 2).toHex(), QByteArray("0d00ffff"));
    QList<TelnetComControl::Item> items;
    QByteArray answers;
    // After this feed binary_answered holds, and CR goes out on its own while 0xFF is still
    // doubled.
    codec.feed("\xff\xfd\x00", 3, items, answers);
    QVERIFY(codec.binary_answered());
    QCOMPARE(codec.encode_data("\r\xff", 2).toHex(), QByteArray("0dffff"));
    // A value byte 0xFF in a command is doubled too.
    QCOMPARE(TelnetComControl::baud_command(255).toHex(), QByteArray("fffa2c01000000fffffff0"));
    // 115200 is 0x0001C200, sent as the value bytes 00 01 c2 00; with 255 the last value byte is
    // 0xFF, which is why that command shows ffff.
    QCOMPARE(TelnetComControl::baud_command(115200).toHex(), QByteArray("fffa2c010001c200fff0"));
}

void TestNetworkSerialPort::pacer_model()
{
    SerialSettings s;
    s.baud_rate = 9600;  // 8N1: 10 bits, 1041666 ns a character
    LinePacer p;
    p.set_line(s);
    const auto t0 = LinePacer::Clock::now();
    // A fresh pacer allows kLeadChars characters at once; handing all of them over at t0 leaves no
    // room, with every one still behind the line.
    QCOMPARE(p.room(t0), LinePacer::kLeadChars);
    p.handed_over(LinePacer::kLeadChars, t0);
    QCOMPARE(p.room(t0), 0);
    QCOMPARE(p.behind(t0), LinePacer::kLeadChars);
    // Once the line has sent a batch, a batch has room.
    const auto later = p.next_batch(t0);
    // next_batch gives the moment enough has gone out for kBatchChars more, and after kLeadChars
    // character times nothing is behind.
    QCOMPARE(p.room(later), LinePacer::kBatchChars);
    QCOMPARE(p.behind(t0 + p.char_time() * LinePacer::kLeadChars), 0);
    s.data_bits = 7;
    s.parity = Parity::Even;
    s.stop_bits = 2;
    s.baud_rate = 110;  // 11 bits
    p.set_line(s);
    // Start bit, 7 data bits, parity and 2 stop bits make 11 bits; 11 bits at 110 baud take 0.1 s,
    // which is 100000000 ns.
    QCOMPARE(p.char_time().count(), 100000000LL);
}

void TestNetworkSerialPort::open_failures_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("reason");

    // A loopback port with no listener, so the connection attempt is refused.
    const int unused = test::free_loopback_port();
    QTest::newRow("refused") << QStringLiteral("tcp://127.0.0.1:%1").arg(unused) << "refused";
    QTest::newRow("malformed") << "rfc2217://127.0.0.1" << "port number is missing";
}

void TestNetworkSerialPort::open_failures()
{
    QFETCH(QString, device);
    QFETCH(QString, reason);
    NetworkSerialPort port;
    SerialSettings s;
    s.device_name = device;
    port.set_settings(s);
    QVERIFY(!port.open());
    QVERIFY(!port.is_open());
    QVERIFY2(port.last_error().contains(reason, Qt::CaseInsensitive), qPrintable(port.last_error()));
    // After a failed open a write fails too instead of queuing.
    QVERIFY(!port.write("x"));
}

void TestNetworkSerialPort::host_name_connects_without_waiting()
{
    Peer peer;
    NetworkSerialPort port;
    EventLog log;
    SerialSettings s;
    s.device_name = peer.url("tcp", "localhost");
    port.set_settings(s);
    port.set_events(log.handlers());
    QVERIFY(port.open());  // the name is looked up on the event thread
    QVERIFY(port.write("early"));  // waits for the connection
    QVERIFY(peer.accept());
    QByteArray got;
    QVERIFY(peer.take_until("early", &got));
    QCOMPARE(got, QByteArray("early"));
    // connected turns true only once the connection is made, some time after open has returned.
    QTRY_VERIFY(port.connected());
}

void TestNetworkSerialPort::closed_connection_is_a_lost_device()
{
    Peer peer;
    NetworkSerialPort port;
    EventLog log;
    SerialSettings s;
    s.device_name = peer.url("rfc2217");
    port.set_settings(s);
    port.set_events(log.handlers());
    QVERIFY(port.open());
    QVERIFY(peer.accept());
    // Closing the peer's end plays a network line that goes down under an open port.
    peer.drop();
    QTRY_VERIFY_WITH_TIMEOUT(log.has("lost"), kWaitMs);
    QVERIFY(!port.is_open());
    QVERIFY2(port.last_error().contains("closed"), qPrintable(port.last_error()));
    QVERIFY(!port.write("x"));
    // The next open makes a new connection.
    QVERIFY(port.open());
    QVERIFY(peer.accept());
}

void TestNetworkSerialPort::xoff_holds_output_until_xon()
{
    Peer peer;
    NetworkSerialPort port;
    SerialSettings s;
    s.device_name = peer.url("tcp");
    s.baud_rate = 115200;
    port.set_settings(s);
    QVERIFY(port.open());
    QVERIFY(peer.accept());
    // act_as_xoff_received makes the port behave as though XOFF had arrived, so the 4 bytes of
    // "held" stay queued and nothing reaches the peer for 300 ms.
    QVERIFY(port.act_as_xoff_received());
    QVERIFY(port.write("held"));
    QCOMPARE(peer.take(300), QByteArray());
    QCOMPARE(port.output_queue(), 4);
    QVERIFY(port.act_as_xon_received());
    QByteArray got;
    QVERIFY(peer.take_until("held", &got));
    // With the queue sent after XON, waiting for at most 0 queued bytes succeeds.
    QVERIFY(port.wait_output_at_most(0, {}));
}

void TestNetworkSerialPort::driver_xon_xoff_takes_dc1_dc3()
{
    Peer peer;
    NetworkSerialPort port;
    EventLog log;
    SerialSettings s;
    s.device_name = peer.url("tcp");
    s.baud_rate = 115200;
    // With XonXoffMode::Both, DC3 (0x13) from the peer pauses output and DC1 (0x11) resumes it,
    // and neither reaches the received data.
    s.xon_xoff = XonXoffMode::Both;
    port.set_settings(s);
    port.set_events(log.handlers());
    QVERIFY(port.open());
    QVERIFY(peer.accept());
    QVERIFY(peer.send("a\x13" "b"));
    // The DC3 between a and b is taken out, so only "ab" arrives.
    QTRY_COMPARE(log.bytes(), QByteArray("ab"));
    QVERIFY(port.write("out"));
    // The write stays queued because the DC3 already paused output.
    QCOMPARE(peer.take(300), QByteArray());
    QVERIFY(peer.send("\x11"));
    QByteArray got;
    QVERIFY(peer.take_until("out", &got));
    // Off again: DC1 and DC3 are data.
    s.xon_xoff = XonXoffMode::Off;
    // Settings changed while open take effect without reopening; from now on 0x13 arrives as data.
    port.set_settings(s);
    QVERIFY(peer.send("\x13"));
    QTRY_COMPARE(log.bytes(), QByteArray("ab\x13"));
}

void TestNetworkSerialPort::purge_discards_and_tells_the_server()
{
    Peer peer;
    NetworkSerialPort port;
    SerialSettings s;
    s.device_name = peer.url("rfc2217");
    port.set_settings(s);
    QVERIFY(port.open());
    QVERIFY(peer.accept());
    QByteArray got;
    // Waits for the port's offer of the COM port option before playing the server's side.
    QVERIFY(peer.take_until(QByteArray("\xff\xfb\x2c", 3), &got));  // WILL COM-PORT-OPTION
    // Answers as the decoding rows' server does, with binary agreed both ways and the COM port
    // option accepted; only then does the port send its line settings, here the default 9600 baud.
    QVERIFY(peer.send(QByteArray("\xff\xfd\x00\xff\xfb\x00\xff\xfd\x2c", 9)));
    QVERIFY(peer.take_until(QByteArray("\xff\xfa\x2c\x01\x00\x00\x25\x80\xff\xf0", 10), &got));  // 9600 baud

    // Nothing on its way: no purge at the server.
    QVERIFY(port.purge_output());
    QVERIFY(port.act_as_xoff_received());
    QVERIFY(port.write(QByteArray(100, 'x')));
    // With output held by XOFF, purge drops the 100 queued bytes locally and sends one purge
    // request to the server.
    QVERIFY(port.purge_output());
    QCOMPARE(port.output_queue(), 0);
    QVERIFY(port.act_as_xon_received());
    got.clear();
    QVERIFY(peer.take_until(QByteArray("\xff\xfa\x2c\x0c\x02\xff\xf0", 7), &got));  // PURGE-DATA transmit
    QVERIFY(!got.contains('x'));
    // Exactly one purge request arrives, which shows the first purge, made with nothing queued,
    // sent none.
    QCOMPARE(got.count(QByteArray("\xff\xfa\x2c\x0c", 4)), 1);
}

void TestNetworkSerialPort::back_end_follows_the_device_name()
{
    Peer peer;
    PtyPair pty;
    QVERIFY(pty.ok());
    DeviceSerialPort port;
    EventLog log;
    port.set_events(log.handlers());
    SerialSettings s;
    s.device_name = peer.url("tcp");
    port.set_settings(s);
    QVERIFY(port.open());
    // on_network tells which back end the device name chose; a URL picks the network one.
    QVERIFY(port.on_network());
    QVERIFY(peer.accept());
    QVERIFY(peer.send("net"));
    QTRY_COMPARE(log.bytes(), QByteArray("net"));

    s.device_name = pty.slave_path();
    port.set_settings(s);
    // Reopening with a pseudo-terminal path switches to the device back end, and the handlers set
    // before the first open keep working.
    QVERIFY(port.open());
    QVERIFY(!port.on_network());
    QVERIFY(pty.write("pty"));
    QTRY_COMPARE(log.bytes(), QByteArray("netpty"));  // the events came along
}

void TestNetworkSerialPort::through_ser2net_data()
{
    QTest::addColumn<bool>("rfc2217");
    QTest::newRow("rfc2217") << true;
    QTest::newRow("raw tcp") << false;
}

void TestNetworkSerialPort::through_ser2net()
{
    QFETCH(bool, rfc2217);
    PtyPair pty;
    QVERIFY(pty.ok());
    Ser2netServer server;
    QVERIFY2(server.start(pty.slave_path()), qPrintable(server.error()));
    NetworkSerialPort port;
    EventLog log;
    SerialSettings s;
    s.device_name = rfc2217 ? server.rfc2217_url() : server.tcp_url();
    s.baud_rate = 115200;
    port.set_settings(s);
    port.set_events(log.handlers());
    QVERIFY(port.open());

    // Every byte value, both ways, exactly (IAC included).
    const QByteArray bytes = all_byte_values() + all_byte_values();
    QVERIFY(port.write(bytes));
    QCOMPARE(pty.read(int(bytes.size()), kWaitMs).toHex(), bytes.toHex());
    QVERIFY(pty.write(bytes));
    QTRY_COMPARE_WITH_TIMEOUT(log.bytes().toHex(), bytes.toHex(), kWaitMs);
    QVERIFY(port.wait_output_at_most(0, {}));

    server.stop();
    // Stopping ser2net closes the connection, which the port reports as a lost device and closes.
    QTRY_VERIFY_WITH_TIMEOUT(log.has("lost"), kWaitMs);
    QVERIFY(!port.is_open());
    // While nothing listens the open is refused; after the restart the same object opens and
    // writes again.
    QVERIFY(!port.open());  // refused while the server is down
    QVERIFY2(server.start(pty.slave_path()), qPrintable(server.error()));
    QVERIFY(port.open());
    QVERIFY(port.write("again"));
    QCOMPARE(pty.read(5, kWaitMs), QByteArray("again"));
}

void TestNetworkSerialPort::line_settings_reach_the_line()
{
    PtyPair pty;
    QVERIFY(pty.ok());
    Ser2netServer server;
    QVERIFY2(server.start(pty.slave_path()), qPrintable(server.error()));
    NetworkSerialPort port;
    SerialSettings s;
    // Through the rfc2217 URL the settings travel to ser2net, which applies them to the
    // pseudo-terminal that line_of reads back.
    s.device_name = server.rfc2217_url();
    s.baud_rate = 19200;
    s.stop_bits = 2;
    s.xon_xoff = XonXoffMode::Both;
    port.set_settings(s);
    QVERIFY(port.open());
    // A pseudo-terminal keeps 8 data bits without parity whatever it is
    // told; speed, stop bits and flow control show.
    QTRY_VERIFY_WITH_TIMEOUT(speed_of(pty) == B19200, kWaitMs);
    termios t = line_of(pty);
    QVERIFY(t.c_cflag & CSTOPB);
    QVERIFY((t.c_iflag & IXON) && (t.c_iflag & IXOFF));
    // RTS/CTS stays off while only XON/XOFF is asked for.
    QVERIFY(!(t.c_cflag & CRTSCTS));

    // Changed while open.
    s.baud_rate = 57600;
    s.stop_bits = 1;
    s.xon_xoff = XonXoffMode::Off;
    s.cts_output_flow = true;
    port.set_settings(s);
    QTRY_VERIFY_WITH_TIMEOUT(speed_of(pty) == B57600, kWaitMs);
    // cts_output_flow shows on the line as CRTSCTS, again only after a delay.
    QTRY_VERIFY_WITH_TIMEOUT(line_of(pty).c_cflag & CRTSCTS, kWaitMs);
    t = line_of(pty);
    QVERIFY(!(t.c_cflag & CSTOPB));
    // Turning XON/XOFF off clears IXON, and one stop bit clears CSTOPB.
    QVERIFY(!(t.c_iflag & IXON));
}

QTEST_GUILESS_MAIN(TestNetworkSerialPort)
#include "test_network_serial_port.moc"
