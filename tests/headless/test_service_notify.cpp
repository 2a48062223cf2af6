// The headless service tells systemd it is ready (Type=notify) once its
// machines run, and that it is stopping when a stop signal comes.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// The test plays the listener on a notify socket: it binds a datagram socket and hands its name to
// the service through NOTIFY_SOCKET.
class TestServiceNotify : public QObject {
    Q_OBJECT

private:
    // The next datagram on `fd` within `timeout_ms`; empty when none came.
    static QByteArray next_datagram(int fd, int timeout_ms)
    {
        pollfd p{fd, POLLIN, 0};
        // A timeout or a poll error both return an empty array.
        if (::poll(&p, 1, timeout_ms) != 1)
            return {};
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        // A receive that fails or returns nothing gives an empty array as well.
        return n > 0 ? QByteArray(buffer, int(n)) : QByteArray();
    }

private Q_SLOTS:
    void ready_and_stopping_data()
    {
        QTest::addColumn<bool>("abstract_name");
        QTest::newRow("socket file") << false;
        QTest::newRow("abstract namespace") << true;
    }

    void ready_and_stopping()
    {
        QFETCH(bool, abstract_name);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile ini(dir.path() + "/dnc.ini");
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // A single machine section, which is why the ready status reads "1 machine(s)".
        ini.write("[Tolvane]\r\nSaveLastMachine=0\r\n[Mill]\r\nCommPort=9\r\n");
        ini.close();

        const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // A leading '@' in NOTIFY_SOCKET names an abstract socket; the process id keeps the name
        // apart from other runs of the test.
        QByteArray name = abstract_name ? "@tolvane-notify-test-" + QByteArray::number(::getpid())
                                        : QFile::encodeName(dir.path() + "/notify");
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        // In the socket address, an abstract name starts with a NUL byte instead of the '@'.
        if (abstract_name)
            address.sun_path[0] = '\0';
        // The length covers exactly the name's bytes, with no trailing NUL, because every byte of
        // an abstract name counts as part of the name.
        const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(name.size()));
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);

        QProcess tolvane;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The service receives the name as written, with the '@' still in front for the abstract
        // case.
        env.insert("NOTIFY_SOCKET", QString::fromLocal8Bit(name));
        tolvane.setProcessEnvironment(env);
        tolvane.start(QStringLiteral(TOLVANE_EXE), {"--headless", "--data", dir.path()});
        const QByteArray ready = next_datagram(fd, 30000);
        QVERIFY2(ready.startsWith("READY=1\nSTATUS=1 machine(s)"), ready.constData());
        // terminate() sends SIGTERM, which should produce exactly one STOPPING=1 datagram before
        // the exit.
        tolvane.terminate();
        QCOMPARE(next_datagram(fd, 30000), QByteArray("STOPPING=1"));
        QVERIFY(tolvane.waitForFinished(30000));
        QCOMPARE(tolvane.exitCode(), 0);
        ::close(fd);
    }
};

QTEST_MAIN(TestServiceNotify)
#include "test_service_notify.moc"
