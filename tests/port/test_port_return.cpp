// Ports that come back: a port whose device went away, or that could not be
// opened at start, opens again by itself once its device name is there,
// quietly while it is away, with its status line and auto serve restored.
// The device names are symbolic links the tests make and remove, pointing at
// pseudo-terminals, as a /dev/serial/by-id/ name comes and goes with its
// adapter; scripted ports model a lost device and a device that refuses.

#include <QtTest>

#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include "port/port_layer.h"
#include "port/port_return.h"
#include "port/scripted_serial_port.h"
#include "core/machine_table.h"
#include "port_system.h"
#include "support/pty_pair.h"

using namespace tolvane;
using namespace tolvane::test;

namespace {

constexpr int kRetryMs = 100;  // the tests' retry interval
constexpr int kTimeoutMs = 5000;

const QString kPortStatus = "9600 Baud, 8 db, 1 sb, ASCII, None, COM1, xon, wait";
const QString kWaiting = "Waiting for Server Command";

QMap<QString, QString> keys(bool auto_serve)
{
    QMap<QString, QString> k = machine_keys(1);
    k["AutoServe"] = auto_serve ? "1" : "0";
    return k;
}

// A device name in a folder of its own that the test points at a terminal,
// at a plain file, or at nothing.
class DeviceName {
public:
    QString path() const { return dir_.path() + "/ttyUSB-mill"; }
    bool point_at(const QString& target)
    {
        QFile::remove(path());
        return QFile::link(target, path());
    }
    void remove() { QFile::remove(path()); }

private:
    QTemporaryDir dir_;
};

}  // namespace

class TestPortReturn : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { set_port_return_interval(kRetryMs); }
    void cleanup() { set_port_return_interval(0); }

    void vanished_name_returns_data();
    void vanished_name_returns();
    void unopenable_at_start_data();
    void unopenable_at_start();
    void scripted_lost_device_returns();
    void refusing_device_named_once();
    void wait_ends_data();
    void wait_ends();
};

void TestPortReturn::vanished_name_returns_data()
{
    QTest::addColumn<bool>("auto_serve");
    QTest::addColumn<QString>("ready");
    QTest::newRow("auto serve") << true << kWaiting;
    QTest::newRow("manual") << false << QString("COM1 Ready");
}

void TestPortReturn::vanished_name_returns()
{
    QFETCH(bool, auto_serve);
    QFETCH(QString, ready);
    DeviceName name;
    auto first = std::make_unique<PtyPair>();
    QVERIFY(name.point_at(first->slave_path()));
    PortSystem s;
    s.app_keys["ComPort1"] = name.path();
    s.add_machine("M1", keys(auto_serve));
    QVERIFY(s.start(true));
    QVERIFY(s.open(0));
    QVERIFY(!awaiting_port_return(0));

    // Unplugged: the line hangs up and its name goes.
    first->close_master();
    name.remove();
    QTRY_COMPARE_WITH_TIMEOUT(s.sys.view(0)->port_status(), QString("Not Connected"), kTimeoutMs);
    QVERIFY(awaiting_port_return(0));
    QVERIFY(s.statuses(0).contains("COM1 Not Connected"));
    // The retries while it is away show nothing.
    const qsizetype shown = s.statuses(0).size();
    QTest::qWait(4 * kRetryMs);
    QCOMPARE(s.statuses(0).size(), shown);
    QVERIFY(!s.open(0));

    // Plugged back: a new terminal under the same name.
    PtyPair second;
    QVERIFY(name.point_at(second.slave_path()));
    QTRY_VERIFY_WITH_TIMEOUT(s.open(0), kTimeoutMs);
    QVERIFY(!awaiting_port_return(0));
    QCOMPARE(s.port_status(0), kPortStatus);
    QCOMPARE(s.statuses(0).last(), ready);
    // The line is the new terminal's.
    QVERIFY(machine(0).port->write("%\r\n"));
    QCOMPARE(second.read(3), QByteArray("%\r\n"));
}

void TestPortReturn::unopenable_at_start_data()
{
    QTest::addColumn<bool>("plain_file");
    QTest::addColumn<QString>("reason");
    QTest::newRow("name missing") << false << "No such file or directory";
    QTest::newRow("not a terminal") << true << "not a serial device";
}

void TestPortReturn::unopenable_at_start()
{
    QFETCH(bool, plain_file);
    QFETCH(QString, reason);
    DeviceName name;
    QTemporaryDir files;
    if (plain_file) {
        const QString file = files.path() + "/plain";
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY(name.point_at(file));
    }
    PortSystem s;
    s.app_keys["ComPort1"] = name.path();
    s.add_machine("M1", keys(true));
    QVERIFY(s.start(true));
    QVERIFY(!s.open(0));
    const QString text = "Cannot Initialize Serial Port: COM1 (" + name.path() + ": " + reason + ")";
    QCOMPARE(s.statuses(0).last(), text);
    QCOMPARE(s.port_status(0), QString("Not Connected"));
    QVERIFY(awaiting_port_return(0));
    // Failing the same way again shows nothing new.
    const qsizetype shown = s.statuses(0).size();
    QTest::qWait(4 * kRetryMs);
    QCOMPARE(s.statuses(0).size(), shown);

    PtyPair pty;
    QVERIFY(name.point_at(pty.slave_path()));
    QTRY_VERIFY_WITH_TIMEOUT(s.open(0), kTimeoutMs);
    QCOMPARE(s.port_status(0), kPortStatus);
    QCOMPARE(s.statuses(0).last(), kWaiting);
    QVERIFY(machine(0).port->write("%\r\n"));
    QCOMPARE(pty.read(3), QByteArray("%\r\n"));
}

void TestPortReturn::scripted_lost_device_returns()
{
    PortSystem s;
    s.use_scripted_ports();
    s.add_machine("M1", keys(true));
    QVERIFY(s.start(true));
    ScriptedSerialPort* port = s.port(0);
    QVERIFY(port->is_open());
    const int opens = port->open_count();

    port->set_present(false);
    port->inject_error("Device hung up", true);
    QTRY_COMPARE_WITH_TIMEOUT(s.sys.view(0)->port_status(), QString("Not Connected"), kTimeoutMs);
    QVERIFY(awaiting_port_return(0));
    QTest::qWait(4 * kRetryMs);
    QCOMPARE(port->open_count(), opens);
    port->clear_operations();

    port->set_present(true);
    QTRY_VERIFY_WITH_TIMEOUT(port->is_open(), kTimeoutMs);
    QCOMPARE(port->open_count(), opens + 1);
    QVERIFY(s.port_status(0).startsWith("9600 Baud"));
    QCOMPARE(s.statuses(0).last(), kWaiting);
    // The handshake is set up again on the new line.
    QVERIFY(port->dtr());
    QVERIFY(port->operations().contains("open"));
}

void TestPortReturn::refusing_device_named_once()
{
    // The device is there but refuses: its reason is shown, once per new
    // reason, while the retries go on.
    QTemporaryDir dir;
    const QString device = dir.path() + "/ttyUSB0";
    QFile f(device);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    PortSystem s;
    s.use_scripted_ports();
    s.app_keys["ComPort1"] = device;
    s.add_machine("M1", keys(true));
    QVERIFY(s.start(true));
    ScriptedSerialPort* port = s.port(0);
    port->set_present(false, "No such device");
    port->inject_error("Device hung up", true);
    QTRY_VERIFY_WITH_TIMEOUT(awaiting_port_return(0), kTimeoutMs);

    const QString refused = "Cannot Initialize Serial Port: COM1 (" + device + ": Permission denied)";
    port->set_present(false, "Permission denied");
    QTRY_VERIFY_WITH_TIMEOUT(s.statuses(0).contains(refused), kTimeoutMs);
    QTest::qWait(4 * kRetryMs);
    QCOMPARE(s.statuses(0).count(refused), 1);
    QVERIFY(!port->is_open());

    port->set_present(true);
    QTRY_VERIFY_WITH_TIMEOUT(port->is_open(), kTimeoutMs);
    QCOMPARE(s.statuses(0).last(), kWaiting);
}

void TestPortReturn::wait_ends_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("port closed") << "close";
    QTest::newRow("all ports closed") << "close all";
    QTest::newRow("machine freed") << "free";
}

void TestPortReturn::wait_ends()
{
    QFETCH(QString, how);
    PortSystem s;
    s.use_scripted_ports();
    s.add_machine("M1", keys(true));
    QVERIFY(s.start(true));
    std::shared_ptr<ScriptedSerialPort> port = s.scripted.back();
    port->set_present(false);
    port->inject_error("Device hung up", true);
    QTRY_VERIFY_WITH_TIMEOUT(awaiting_port_return(0), kTimeoutMs);
    const int opens = port->open_count();

    if (how == "close")
        close_port(0);
    else if (how == "close all")
        close_all_ports();
    else
        s.sys.stop();
    QVERIFY(!awaiting_port_return(0));
    port->set_present(true);
    QTest::qWait(4 * kRetryMs);
    QCOMPARE(port->open_count(), opens);
    QVERIFY(!port->is_open());
}

QTEST_GUILESS_MAIN(TestPortReturn)
#include "test_port_return.moc"
