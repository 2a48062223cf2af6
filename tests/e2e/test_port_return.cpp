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

// How soon a machine is served again once its device is back.
constexpr int kReturnMs = 10000;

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
    auto sim = std::make_unique<RequestSim>();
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
    sim = std::make_unique<RequestSim>();
    QVERIFY(sim->start(link, received, "O1002"));
    QVERIFY(server.wait_status("M1", "Waiting for Server Command", kReturnMs));
    qInfo("port open again after %lld ms", static_cast<long long>(back.elapsed()));
    QVERIFY2(sim->finished_ok(30000), qPrintable(sim->errors()));
    QCOMPARE(file_bytes(received + "/O1002.nc"), crlf_lines(second));
    QVERIFY(server.running());
}

QTEST_GUILESS_MAIN(PortReturnTest)
#include "test_port_return.moc"
