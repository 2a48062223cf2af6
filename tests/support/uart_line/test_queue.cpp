// The UART-like test line itself, preloaded into this test (CTest sets
// LD_PRELOAD and UART_LINE_DEVICES): the output queue a program sees on a
// pseudo-terminal's serial end, its drain, flush and stop, and the
// character time it takes from the terminal settings.

#include "line_timing.h"
#include "support/pty_pair.h"

#include <QtTest>

#include <cerrno>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

using tolvane::test::PtyPair;

namespace {

constexpr char DC1 = 17, DC3 = 19;

QByteArray pattern(int size)
{
    QByteArray out(size, 0);
    for (int k = 0; k < size; ++k)
        out[k] = char('A' + k % 26);
    return out;
}

int queued(int fd)
{
    int n = -1;
    return ioctl(fd, TIOCOUTQ, &n) == 0 ? n : -1;
}

// The serial end of `pty`, raw, at `speed` with the framing flags given.
int open_line(const PtyPair& pty, speed_t speed, int flags = O_NONBLOCK, tcflag_t cflag = CS8,
              tcflag_t iflag = 0)
{
    const int fd = ::open(QFile::encodeName(pty.slave_path()).constData(), O_RDWR | O_NOCTTY | flags);
    if (fd < 0)
        return fd;
    termios t {};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    t.c_cflag = (t.c_cflag & ~(CSIZE | PARENB | PARODD | CSTOPB)) | cflag | CREAD | CLOCAL;
    t.c_iflag |= iflag;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// The queue count once it has stopped moving (the line is stopped).
int settled_queue(int fd)
{
    int before = queued(fd);
    for (int k = 0; k < 50; ++k) {
        QThread::msleep(20);
        const int now = queued(fd);
        if (now == before)
            return now;
        before = now;
    }
    return -1;
}

}  // namespace

class UartLineQueueTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(dlsym(RTLD_DEFAULT, "uart_line_loaded"),
                 "run with LD_PRELOAD=libuart_line.so and UART_LINE_DEVICES=/dev/pts/*");
    }

    void character_time_follows_the_settings_data()
    {
        QTest::addColumn<int>("speed");
        QTest::addColumn<int>("cflag");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("bits");
        QTest::newRow("9600 8N1") << int(B9600) << int(CS8) << 9600 << 10;
        QTest::newRow("115200 8N1") << int(B115200) << int(CS8) << 115200 << 10;
        QTest::newRow("4800 7E2") << int(B4800) << int(CS7 | PARENB | CSTOPB) << 4800 << 11;
        QTest::newRow("2400 7O1") << int(B2400) << int(CS7 | PARENB | PARODD) << 2400 << 10;
        QTest::newRow("300 8N2") << int(B300) << int(CS8 | CSTOPB) << 300 << 11;
    }
    void character_time_follows_the_settings()
    {
        QFETCH(int, speed);
        QFETCH(int, cflag);
        QFETCH(int, baud);
        QFETCH(int, bits);
        PtyPair pty;
        const int fd = open_line(pty, speed_t(speed), O_NONBLOCK, tcflag_t(cflag));
        QVERIFY(fd >= 0);
        QCOMPARE(uart_line::char_time_ns(fd), 1000000000LL * bits / baud);
        ::close(fd);
    }

    void written_bytes_wait_in_the_queue_until_drained()
    {
        PtyPair pty;
        const int fd = open_line(pty, B9600);
        QVERIFY(fd >= 0);
        const QByteArray data = pattern(1000);  // about a second at 9600 baud
        QCOMPARE(::write(fd, data.constData(), size_t(data.size())), ssize_t(data.size()));
        QVERIFY(queued(fd) > 0);
        QCOMPARE(tcdrain(fd), 0);
        QCOMPARE(queued(fd), 0);
        QCOMPARE(pty.read(data.size()), data);
        ::close(fd);
    }

    void output_flush_drops_the_queue_only()
    {
        PtyPair pty;
        const int fd = open_line(pty, B9600);
        QVERIFY(fd >= 0);
        const QByteArray data = pattern(2000);
        QCOMPARE(::write(fd, data.constData(), size_t(data.size())), ssize_t(data.size()));
        QCOMPARE(tcflush(fd, TCOFLUSH), 0);
        QCOMPARE(queued(fd), 0);
        // What left before the flush stays at the far side; the line goes on.
        QCOMPARE(::write(fd, "END", 3), ssize_t(3));
        QCOMPARE(tcdrain(fd), 0);
        const QByteArray got = pty.read_available(100, 3000);
        QVERIFY(got.endsWith("END"));
        QVERIFY(got.size() < data.size());
        QCOMPARE(got.chopped(3), data.left(got.size() - 3));
        ::close(fd);
    }

    void stopped_output_keeps_the_queue_data()
    {
        QTest::addColumn<bool>("by_dc3");  // false: tcflow(TCOOFF/TCOON)
        QTest::newRow("tcflow") << false;
        QTest::newRow("DC3 and DC1 under IXON") << true;
    }
    void stopped_output_keeps_the_queue()
    {
        QFETCH(bool, by_dc3);
        PtyPair pty;
        const int fd = open_line(pty, B9600, O_NONBLOCK, CS8, by_dc3 ? IXON : 0);
        QVERIFY(fd >= 0);
        const QByteArray data = pattern(1000);
        QCOMPARE(::write(fd, data.constData(), size_t(data.size())), ssize_t(data.size()));
        if (by_dc3)
            QVERIFY(pty.write(QByteArray(1, DC3)));
        else
            QCOMPARE(tcflow(fd, TCOOFF), 0);
        const int held = settled_queue(fd);
        QVERIFY(held > 0);
        const QByteArray before = pty.read_available(50, 1000);
        QCOMPARE(before, data.left(before.size()));
        QCOMPARE(before.size() + held, data.size());
        if (by_dc3)
            QVERIFY(pty.write(QByteArray(1, DC1)));
        else
            QCOMPARE(tcflow(fd, TCOON), 0);
        QCOMPARE(tcdrain(fd), 0);
        QCOMPARE(before + pty.read(held), data);
        if (by_dc3) {
            char c;
            QCOMPARE(::read(fd, &c, 1), ssize_t(-1));  // the driver took DC3 and DC1
        }
        ::close(fd);
    }

    void full_queue_refuses_a_non_blocking_write()
    {
        PtyPair pty;
        const int fd = open_line(pty, B300);  // a character takes 33 ms
        QVERIFY(fd >= 0);
        const QByteArray data = pattern(10000);
        // The queue's 4096 bytes, and the first one, which the idle
        // transmitter took at once.
        QCOMPARE(::write(fd, data.constData(), size_t(data.size())), ssize_t(4097));
        QCOMPARE(queued(fd), 4096);
        errno = 0;
        QCOMPARE(::write(fd, "X", 1), ssize_t(-1));
        QCOMPARE(errno, EAGAIN);
        pollfd p {fd, POLLOUT, 0};
        QCOMPARE(::poll(&p, 1, 0), 0);
        // A tty takes writes again below 256 queued bytes.
        QCOMPARE(tcflush(fd, TCOFLUSH), 0);
        QCOMPARE(::poll(&p, 1, 0), 1);
        QVERIFY(p.revents & POLLOUT);
        ::close(fd);
    }

    void blocking_write_waits_for_room()
    {
        PtyPair pty;
        const int fd = open_line(pty, B115200, 0);
        QVERIFY(fd >= 0);
        const QByteArray data = pattern(6000);  // more than the queue holds
        QCOMPARE(::write(fd, data.constData(), size_t(data.size())), ssize_t(data.size()));
        QCOMPARE(tcdrain(fd), 0);
        QCOMPARE(pty.read(data.size()), data);
        ::close(fd);
    }

    void copies_share_the_line_and_close_lets_it_drain()
    {
        PtyPair pty;
        const int fd = open_line(pty, B9600);
        QVERIFY(fd >= 0);
        const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        QVERIFY(copy >= 0);
        const QByteArray data = pattern(200);
        QCOMPARE(::write(fd, data.constData(), size_t(data.size())), ssize_t(data.size()));
        QVERIFY(queued(copy) > 0);
        ::close(fd);
        QVERIFY(queued(copy) >= 0);  // still a line
        ::close(copy);  // the last one: waits for the queue
        QCOMPARE(pty.read(data.size()), data);
    }
};

QTEST_GUILESS_MAIN(UartLineQueueTest)
#include "test_queue.moc"
