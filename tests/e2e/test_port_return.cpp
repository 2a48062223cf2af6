// A machine whose adapter is pulled and plugged back is served again without
// a restart. The real server runs headless; cncsim plays the control on a
// pseudo-terminal reached through a device name (a symbolic link) that
// exists only while cncsim runs, as a /dev/serial/by-id/ name exists only
// while its adapter is plugged in.

#include "support_e2e.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tolvane::e2e;

namespace {

constexpr int kStartMs = 10000;
// How soon a machine is served again once its device is back.
constexpr int kReturnMs = 10000;

// One cncsim process: a control that asks for one program and ends.
class Sim {
public:
    ~Sim()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(kStartMs);
        }
    }
    bool start(const QString& link, const QString& save_dir, const QString& program)
    {
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(CNCSIM_EXE, {"--link", link, "--save-dir", save_dir, "request", program});
        if (!process_.waitForStarted(kStartMs))
            return false;
        // The first line names the serial end; the link exists once it is out.
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(kStartMs))
                return false;
        return process_.readLine().startsWith("/dev/");
    }
    bool finished_ok(int timeout_ms)
    {
        return process_.waitForFinished(timeout_ms) && process_.exitStatus() == QProcess::NormalExit &&
               process_.exitCode() == 0;
    }
    QString errors() { return QString::fromLocal8Bit(process_.readAllStandardError()); }

private:
    QProcess process_;
};

}  // namespace

class PortReturnTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void served_again_after_unplug();
};

void PortReturnTest::served_again_after_unplug()
{
    QTemporaryDir devices;
    QVERIFY(devices.isValid());
    const QString link = devices.path() + "/usb-adapter-mill";

    Server server;
    const QStringList first = {"%", "O1001", "G0 X1", "M30", "%"};
    const QStringList second = {"%", "O1002", "G0 X2", "M30", "%"};
    QVERIFY(QDir().mkpath(server.path("M1/read")));
    QVERIFY(write_file(server.path("M1/read/O1001.nc"), crlf_lines(first)));
    QVERIFY(write_file(server.path("M1/read/O1002.nc"), crlf_lines(second)));
    const QString received = server.path("control");

    // Plugged in: the control asks for a program and gets it.
    auto sim = std::make_unique<Sim>();
    QVERIFY(sim->start(link, received, "O1001"));
    QVERIFY(server.start({{"M1", 1, link, {"CommDataBits=8", "CommParity=NONE", "CommStopBits=1"}}}));
    QVERIFY2(sim->finished_ok(30000), qPrintable(sim->errors()));
    QCOMPARE(file_bytes(received + "/O1001.nc"), crlf_lines(first));

    // Pulled: the control is gone with its device name.
    sim.reset();
    QVERIFY(!QFileInfo(link).exists());
    QVERIFY(server.wait_status("M1", "COM1 Not Connected"));
    QTest::qWait(1000);  // the server finds the name missing for a while
    QVERIFY(server.running());

    // Plugged back: the next request is answered without a restart.
    QElapsedTimer back;
    back.start();
    sim = std::make_unique<Sim>();
    QVERIFY(sim->start(link, received, "O1002"));
    QVERIFY(server.wait_status("M1", "Waiting for Server Command", kReturnMs));
    qInfo("port open again after %lld ms", static_cast<long long>(back.elapsed()));
    QVERIFY2(sim->finished_ok(30000), qPrintable(sim->errors()));
    QCOMPARE(file_bytes(received + "/O1002.nc"), crlf_lines(second));
    QVERIFY(server.running());
}

QTEST_GUILESS_MAIN(PortReturnTest)
#include "test_port_return.moc"
