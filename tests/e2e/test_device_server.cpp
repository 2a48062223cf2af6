// Machines on network device servers: the real server runs headless with
// its COM port named as ser2net's address (RFC 2217 or raw TCP); cncsim
// plays the control on the pseudo-terminal that ser2net serves. A whole
// request cycle goes through byte for byte, the device server is stopped
// and started again, and the next cycle works without a restart.

#include "support_e2e.h"
#include "support/ser2net_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tolvane::e2e;
using tolvane::test::Ser2netServer;

namespace {

constexpr int kCycleMs = 30000;
// The port is tried again every few seconds while its server is away.
constexpr int kReturnMs = 20000;

}  // namespace

class DeviceServerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void request_cycles_across_a_server_restart_data();
    void request_cycles_across_a_server_restart();
};

void DeviceServerTest::request_cycles_across_a_server_restart_data()
{
    QTest::addColumn<bool>("rfc2217");
    QTest::newRow("rfc2217") << true;
    QTest::newRow("raw tcp") << false;
}

void DeviceServerTest::request_cycles_across_a_server_restart()
{
    QFETCH(bool, rfc2217);
    QTemporaryDir devices;
    QVERIFY(devices.isValid());
    const QString link = devices.path() + "/line";

    auto server = std::make_unique<Server>();
    const QByteArray first = crlf_lines({"%", "O1001", "G0 X1 (FLANGE)", "M30", "%"});
    const QByteArray second = crlf_lines({"%", "O1002", "G0 X2", "M30", "%"});
    QVERIFY(QDir().mkpath(server->path("M1/read")));
    QVERIFY(write_file(server->path("M1/read/O1001.nc"), first));
    QVERIFY(write_file(server->path("M1/read/O1002.nc"), second));
    const QString received = server->path("control");

    Ser2netServer ser2net;
    auto sim = std::make_unique<RequestSim>();
    QVERIFY(sim->start(link, received, "O1001"));
    QVERIFY2(ser2net.start(link), qPrintable(ser2net.error()));
    const QString url = rfc2217 ? ser2net.rfc2217_url() : ser2net.tcp_url();
    QVERIFY(server->start({{"M1", 1, url, {"CommDataBits=8", "CommParity=NONE", "CommStopBits=1"}}}));
    QVERIFY2(sim->finished_ok(kCycleMs), qPrintable(sim->errors() + ser2net.log()));
    QCOMPARE(file_bytes(received + "/O1001.nc"), first);

    // The device server goes away: the port is reported like a vanished device.
    ser2net.stop();
    QVERIFY(server->wait_status("M1", "COM1 Not Connected"));
    QVERIFY(server->running());

    // It comes back: the port opens again and the next request is answered.
    QElapsedTimer back;
    back.start();
    sim = std::make_unique<RequestSim>();
    QVERIFY(sim->start(link, received, "O1002"));
    QVERIFY2(ser2net.start(link), qPrintable(ser2net.error()));
    QVERIFY(server->wait_status("M1", "Waiting for Server Command", kReturnMs));
    qInfo("port open again after %lld ms", static_cast<long long>(back.elapsed()));
    QVERIFY2(sim->finished_ok(kCycleMs), qPrintable(sim->errors() + ser2net.log()));
    QCOMPARE(file_bytes(received + "/O1002.nc"), second);
    QVERIFY(server->running());
    end_server(server);
}

QTEST_GUILESS_MAIN(DeviceServerTest)
#include "test_device_server.moc"
