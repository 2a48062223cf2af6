// Drives the virtual control through its pseudo-terminal the way a server does:
// the test opens the printed serial end with plain POSIX calls and plays the
// server's side of each conversation.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <bit>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// DC1, DC3 and DC4 as their ASCII codes. DC1 and DC3 are the XON/XOFF pair the control uses to
// start and hold the server; DC4 ends a tape.
constexpr char kDc1 = 17;
constexpr char kDc3 = 19;
constexpr char kDc4 = 20;
// One bound for every wait on the process or the line, so a hung simulator fails the test instead
// of blocking it.
constexpr int kTimeoutMs = 20000;

// The ISO tape code: even parity in bit 7; plain ASCII stays as it is.
QByteArray line_code(QByteArray bytes, bool iso)
{
    // Without ISO the bytes come back unchanged, so the same expected text serves both codes.
    if (!iso)
        return bytes;
    for (char &c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        // Only 7-bit bytes with an odd number of set bits get bit 7. This makes the count of set
        // bits even in every byte.
        if (u < 128 && std::popcount(u) % 2 != 0)
            c = static_cast<char>(u | 0x80);
    }
    return bytes;
}

// One cncsim process and the server's end of its line.
class SimLine {
public:
    // Kills a simulator that is still running, so a test that fails early leaves no process
    // behind. Then it closes the test's end of the line.
    ~SimLine()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(kTimeoutMs);
        }
        if (fd >= 0)
            ::close(fd);
    }

    // Launches the simulator and treats the first line on its standard output as the path of the
    // serial end. The loop waits until a whole line is there, because output can arrive in pieces.
    // Start fails if that line is not a /dev/ path.
    bool start(const QStringList &arguments)
    {
        process.start(QStringLiteral(CNCSIM_EXE), arguments);
        if (!process.waitForStarted(kTimeoutMs))
            return false;
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(kTimeoutMs))
                return false;
        }
        path = QString::fromLocal8Bit(process.readLine()).trimmed();
        return path.startsWith(QLatin1String("/dev/"));
    }

    // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal. O_NONBLOCK
    // lets read return at once, while poll does all the waiting. cfmakeraw turns off echo and
    // CR/LF translation, so bytes compare exactly.
    bool open_port()
    {
        fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return false;
        struct termios t = {};
        ::tcgetattr(fd, &t);
        ::cfmakeraw(&t);
        return ::tcsetattr(fd, TCSANOW, &t) == 0;
    }

    // Reads until `count` bytes arrived or the time is up.
    QByteArray read_bytes(qsizetype count, int timeout_ms = kTimeoutMs)
    {
        QByteArray got;
        QDeadlineTimer deadline(timeout_ms);
        while (got.size() < count && !deadline.hasExpired()) {
            struct pollfd p = {fd, POLLIN, 0};
            // The poll time is at least 1 ms, so an expired remainder never becomes a zero or
            // negative poll timeout.
            if (::poll(&p, 1, static_cast<int>(std::max<qint64>(1, deadline.remainingTime()))) <= 0)
                continue;
            char buffer[256];
            // Reads no more than the bytes still missing. A following byte, such as the DC1 after
            // a request, stays in the line for the next call.
            const ssize_t n = ::read(fd, buffer, static_cast<size_t>(std::min<qsizetype>(count - got.size(), 256)));
            if (n > 0)
                got.append(buffer, n);
        }
        return got;
    }

    // Plays a server sending with XON/XOFF in small blocks: before each block it
    // takes the control's DC3s and DC1s and waits while the control holds the line.
    bool send_with_flow_control(const QByteArray &bytes, bool iso)
    {
        // Writes go out in 32-byte blocks, so the control gets a chance to send DC3 before the
        // test has written much past its buffer.
        constexpr qsizetype kBlock = 32;
        bool held = false;
        for (qsizetype pos = 0; pos < bytes.size();) {
            struct pollfd in = {fd, POLLIN, 0};
            // While held, the test waits up to the full timeout for a DC1. Otherwise it only looks
            // for 1 ms, to pick up flow characters before the next block.
            if (::poll(&in, 1, held ? kTimeoutMs : 1) > 0) {
                char buffer[64];
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                for (ssize_t i = 0; i < n; ++i) {
                    // In ISO mode the control sends DC1 and DC3 with a parity bit, so bit 7 is
                    // stripped before the comparison.
                    const char flow = iso ? static_cast<char>(buffer[i] & 0x7f) : buffer[i];
                    if (flow == kDc3) {
                        held = true;
                        ++holds;
                    } else if (flow == kDc1) {
                        held = false;
                        ++releases;
                    } else {
                        // Anything besides DC1 and DC3 is counted here; the request test demands
                        // that this count stays zero.
                        ++unexpected;
                    }
                }
                // Loops again to read any further DC3 or DC1 before deciding whether to write.
                continue;
            }
            // A full timeout passed in the held state with no byte at all.
            if (held)
                return false;  // held and never released
            struct pollfd out = {fd, POLLOUT, 0};
            if (::poll(&out, 1, kTimeoutMs) <= 0)
                return false;
            // The write may be partial; pos advances by what was taken, and the rest goes out in
            // the next round.
            const ssize_t n = ::write(fd, bytes.constData() + pos, static_cast<size_t>(std::min(kBlock, bytes.size() - pos)));
            if (n < 0)
                return false;
            pos += n;
        }
        return true;
    }

    // Waits for the simulator to exit and returns its standard output as non-empty lines. The path
    // line was already consumed by start, so the report begins after it.
    QStringList finish_and_read_report()
    {
        if (!process.waitForFinished(kTimeoutMs))
            return {QStringLiteral("(cncsim did not finish)")};
        return QString::fromLocal8Bit(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QProcess process;
    QString path;
    int fd = -1;
    // Counts of DC3 and DC1 characters seen while sending.
    int holds = 0;
    int releases = 0;
    int unexpected = 0;
};

QByteArray read_file(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened yields a visible marker text, so the comparison fails with a
    // readable message.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

}  // namespace

class TestCncsim : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void punch_data();
    void punch();
    void request_data();
    void request();
    void unanswered_request_times_out();
    void stop_signal_removes_link();
};

// Each row gives the bytes expected before and after the program. In the third row, --nul 3 gives
// three NULs, --dc2 adds DC2 (0x12), and --no-dc4 drops the closing DC4.
void TestCncsim::punch_data()
{
    QTest::addColumn<bool>("iso");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("leader");
    QTest::addColumn<QByteArray>("trailer");

    QTest::newRow("ascii, dc4 at the end") << false << QStringList() << QByteArray() << QByteArray(1, kDc4);
    QTest::newRow("iso, dc4 at the end") << true << QStringList() << QByteArray() << QByteArray(1, kDc4);
    QTest::newRow("nul and dc2 leader, no dc4")
        << false << QStringList{QStringLiteral("--nul"), QStringLiteral("3"), QStringLiteral("--dc2"),
                                QStringLiteral("--no-dc4")}
        << QByteArray("\0\0\0\x12", 4) << QByteArray();
}

void TestCncsim::punch()
{
    QFETCH(bool, iso);
    QFETCH(QStringList, options);
    QFETCH(QByteArray, leader);
    QFETCH(QByteArray, trailer);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("part.nc"));
    {
        QFile file(program);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Mixed line ends and no line end at the end: every line goes out with CR LF.
        file.write("%\nO0001\nG0 X1.5\r\nM30\n%");
    }
    // Every line, including the last % that had no line end, is expected to end in CR LF, framed
    // by the row's leader and trailer.
    const QByteArray expected = line_code(leader + "%\r\nO0001\r\nG0 X1.5\r\nM30\r\n%\r\n" + trailer, iso);

    QStringList arguments{QStringLiteral("--expect"), QStringLiteral("--baud"), QStringLiteral("19200")};
    if (iso)
        arguments << QStringLiteral("--iso");
    arguments << QStringLiteral("punch") << program << options;

    SimLine line;
    QVERIFY(line.start(arguments));
    QVERIFY(line.open_port());
    // Reads exactly the expected length, so any missing or altered byte shows up in the
    // comparison.
    QCOMPARE(line.read_bytes(expected.size()), expected);
    const QStringList report = line.finish_and_read_report();
    QCOMPARE(line.process.exitCode(), 0);
    // The punched count includes the leader and the trailer, because the whole framed tape is what
    // was written.
    QVERIFY2(report.contains(QStringLiteral("punched %1 bytes").arg(expected.size())), qPrintable(report.join('|')));
    QCOMPARE(report.last(), QStringLiteral("done"));
    // A short 200 ms read must stay empty, proving nothing followed the tape.
    QCOMPARE(line.read_bytes(1, 200), QByteArray());
}

void TestCncsim::request_data()
{
    QTest::addColumn<bool>("iso");
    QTest::addColumn<QByteArray>("program");
    QTest::addColumn<QByteArray>("ending");
    QTest::addColumn<QString>("end_report");
    QTest::addColumn<QString>("saved_name");

    // Builds a program of about 600 bytes, far more than the control's 256-byte buffer. Block 3,
    // for example, is "N30 G01 X3.5 F200\r\n".
    QByteArray numbered = "%\r\nO1234 (BRACKET)\r\n";
    QByteArray unnumbered = "%\r\n(NO NUMBER)\r\n";
    for (int i = 1; i <= 30; ++i) {
        const QByteArray block = "N" + QByteArray::number(i * 10) + " G01 X" + QByteArray::number(i) + ".5 F200\r\n";
        numbered += block;
        unnumbered += block;
    }
    // Only one % in the numbered program, so DC4 is what ends it.
    numbered += "M30\r\n";
    // The unnumbered program closes with a second %, so the receiver ends it on that line without
    // any DC4.
    unnumbered += "M30\r\n%\r\n";

    // The saved name follows the O number, or becomes received-001.nc when the program carries no
    // number.
    QTest::newRow("ascii, ends on dc4") << false << numbered << QByteArray(1, kDc4) << "end dc4" << "O1234.nc";
    QTest::newRow("iso, ends on dc4") << true << numbered << QByteArray(1, kDc4) << "end dc4" << "O1234.nc";
    QTest::newRow("ascii, ends on the second %, no number")
        << false << unnumbered << QByteArray() << "end percent" << "received-001.nc";
}

void TestCncsim::request()
{
    QFETCH(bool, iso);
    QFETCH(QByteArray, program);
    QFETCH(QByteArray, ending);
    QFETCH(QString, end_report);
    QFETCH(QString, saved_name);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const double delay = 0.5;
    // The control drains 400 characters per second from a 256-byte buffer while the
    // test writes much faster, so it must hold the test several times.
    QStringList arguments{QStringLiteral("--expect"), QStringLiteral("--save-dir"), dir.path(),
                          QStringLiteral("--rx-buffer"), QStringLiteral("256"), QStringLiteral("--drain"),
                          QStringLiteral("400"), QStringLiteral("--delay"), QString::number(delay)};
    if (iso)
        arguments << QStringLiteral("--iso");
    arguments << QStringLiteral("request") << QStringLiteral("O1234");

    SimLine line;
    QVERIFY(line.start(arguments));
    // The timer starts before the port opens, so the measured time covers the whole wait for the
    // start signal.
    QElapsedTimer since_open;
    since_open.start();
    QVERIFY(line.open_port());

    // The expected request is the default request prefix "(G* " plus the name and ")", framed by
    // two % lines and a DC4.
    const QByteArray request = line_code(QByteArray("%\r\n(G* O1234)\r\n%\r\n") + kDc4, iso);
    QCOMPARE(line.read_bytes(request.size()), request);
    // Nothing but the start signal follows, and not before the delay.
    QCOMPARE(line.read_bytes(1), QByteArray(1, kDc1));
    // The DC1 must not come earlier than the configured 0.5 s delay.
    QVERIFY(since_open.elapsed() >= qint64(delay * 1000));

    QVERIFY(line.send_with_flow_control(line_code(program + ending, iso), iso));
    const QStringList report = line.finish_and_read_report();
    QVERIFY2(line.process.exitCode() == 0, qPrintable(report.join('|') + line.process.readAllStandardError()));
    // At 400 characters per second into 256 bytes, a program of about 600 bytes written at full
    // speed must trigger at least one hold and one release.
    QVERIFY(line.holds >= 1);
    QVERIFY(line.releases >= 1);
    QCOMPARE(line.unexpected, 0);
    QVERIFY(report.contains(QStringLiteral("start")));
    QVERIFY(report.contains(QStringLiteral("hold")));
    QVERIFY(report.contains(QStringLiteral("release")));
    QVERIFY2(report.contains(end_report), qPrintable(report.join('|')));
    const QString saved = QDir(dir.path()).filePath(saved_name);
    // The received count is the program alone; the DC4 ending is not part of it.
    QVERIFY2(report.contains(QStringLiteral("received %1 bytes, saved %2").arg(program.size()).arg(saved)),
             qPrintable(report.join('|')));
    QCOMPARE(read_file(saved), program);
}

void TestCncsim::unanswered_request_times_out()
{
    SimLine line;
    QVERIFY(line.start({QStringLiteral("--expect"), QStringLiteral("--delay"), QStringLiteral("0.1"),
                        QStringLiteral("--timeout"), QStringLiteral("1"), QStringLiteral("request"),
                        QStringLiteral("O7")}));
    QVERIFY(line.open_port());
    // In ASCII the request is followed directly by the DC1 start signal, which the test
    // deliberately never answers.
    const QByteArray request = QByteArray("%\r\n(G* O7)\r\n%\r\n") + kDc4 + kDc1;
    QCOMPARE(line.read_bytes(request.size()), request);

    const QStringList report = line.finish_and_read_report();
    QCOMPARE(line.process.exitStatus(), QProcess::NormalExit);
    // With --timeout 1 and no answer, the simulator must exit normally with code 1 and name the
    // timeout on its last report line.
    QCOMPARE(line.process.exitCode(), 1);
    QVERIFY2(!report.isEmpty() && report.last().startsWith(QLatin1String("timeout")), qPrintable(report.join('|')));
    QVERIFY(QString::fromLocal8Bit(line.process.readAllStandardError()).contains(QLatin1String("did not answer")));
}

void TestCncsim::stop_signal_removes_link()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("cnc1"));
    SimLine line;
    QVERIFY(line.start({QStringLiteral("--link"), link, QStringLiteral("wait"), QStringLiteral("600")}));
    // The --link symlink must point at the pseudo-terminal path printed on standard output.
    QCOMPARE(QFileInfo(link).symLinkTarget(), line.path);

    // terminate sends SIGTERM. The simulator is expected to exit cleanly with code 0 and remove
    // the link.
    line.process.terminate();
    QVERIFY(line.process.waitForFinished(kTimeoutMs));
    QCOMPARE(line.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(line.process.exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
}

QTEST_GUILESS_MAIN(TestCncsim)
#include "test_cncsim.moc"
