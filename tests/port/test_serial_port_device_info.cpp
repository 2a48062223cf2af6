// Device information from sysfs and the adapter classification, over a sysfs
// tree laid out in a temporary folder.

#include <QtTest>

#include "port/serial_device_info.h"
#include "port/usb_adapter.h"
#include "fake_sysfs.h"

using namespace tolvane;
using tolvane::test::FakeSysfs;

class TestSerialPortDeviceInfo : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void classify_data();
    void classify();
    void adapter_from_sysfs_data();
    void adapter_from_sysfs();
    void detects_present_devices_only();
    void unknown_device_has_empty_fields();
};

// The Prolific rows expect adapter_class 0 and every other row 1; the name column gives the
// adapter name.
void TestSerialPortDeviceInfo::classify_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("manufacturer");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("service");
    QTest::addColumn<int>("adapter_class");
    QTest::addColumn<QString>("name");

    // Matching ignores case, as "ProLiFic" in the description shows.
    QTest::newRow("Prolific in mixed case in the description")
        << "" << "" << "USB-Serial Controller by ProLiFic" << "" << 0 << "PROLIFIC";
    QTest::newRow("Prolific vendor service") << "" << "" << "" << "PLSER" << 0 << "PROLIFIC";
    QTest::newRow("Prolific kernel driver") << "" << "" << "" << "pl2303" << 0 << "PROLIFIC";
    // A Prolific manufacturer beats an FTDI driver field, so Prolific is tested first.
    QTest::newRow("Prolific wins over FTDI") << "FTDI" << "Prolific Technology" << "" << "" << 0 << "PROLIFIC";
    QTest::newRow("FTDI manufacturer") << "" << "FTDI" << "FT232R USB UART" << "" << 1 << "FTDI";
    QTest::newRow("FTDI service") << "" << "" << "" << "FTSER2K" << 1 << "FTDI";
    // A CH340 description gives the name CH341.
    QTest::newRow("CH340 in the description") << "" << "" << "USB-SERIAL CH340" << "" << 1 << "CH341";
    // The CH340 hint counts in the description but not in the manufacturer.
    QTest::newRow("CH340 in the manufacturer does not count") << "" << "CH340 maker" << "" << "" << 1 << "Unknown";
    QTest::newRow("CH341 service") << "" << "" << "" << "ch341" << 1 << "CH341";
    // ASIX is matched in the driver field but not in the description, and the MosChip service also
    // maps to ASIX.
    QTest::newRow("ASIX provider") << "ASIX" << "" << "" << "" << 1 << "ASIX";
    QTest::newRow("ASIX in the description does not count") << "" << "" << "ASIX cable" << "" << 1 << "Unknown";
    QTest::newRow("MosChip service") << "" << "" << "" << "MOS24SER" << 1 << "ASIX";
    // A CP210x adapter matches no rule and gets "Unknown" with class 1.
    QTest::newRow("nothing known") << "Silicon Labs" << "Silicon Labs" << "CP2102" << "cp210x" << 1 << "Unknown";
}

void TestSerialPortDeviceInfo::classify()
{
    QFETCH(QString, driver);
    QFETCH(QString, manufacturer);
    QFETCH(QString, description);
    QFETCH(QString, service);
    QFETCH(int, adapter_class);
    QFETCH(QString, name);
    SerialDeviceInfo info;
    info.driver = driver;
    info.manufacturer = manufacturer;
    info.description = description;
    info.service = service;
    const UsbAdapter a = classify_usb_adapter(info);
    QCOMPARE(a.adapter_class, adapter_class);
    QCOMPARE(a.name, name);
}

// Each row builds a USB serial device with the given driver and USB strings and checks what
// read_serial_device_info derives from them.
void TestSerialPortDeviceInfo::adapter_from_sysfs_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("manufacturer");  // null: the device has no such string
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("adapter_class");
    QTest::addColumn<QString>("name");

    // Without vendor strings the driver alone names the adapter, and the description falls back to
    // "USB Serial Port".
    QTest::newRow("pl2303 without strings") << "pl2303" << QString() << QString() << "USB Serial Port" << 0 << "PROLIFIC";
    QTest::newRow("ftdi_sio") << "ftdi_sio" << "FTDI" << "FT232R USB UART" << "FT232R USB UART" << 1 << "FTDI";
    // The ch341 driver decides the name even though the product string is generic.
    QTest::newRow("ch341 named USB Serial") << "ch341" << QString() << "USB Serial" << "USB Serial" << 1 << "CH341";
    QTest::newRow("mos7840") << "mos7840" << "MosChip" << "MCS7840" << "MCS7840" << 1 << "ASIX";
    QTest::newRow("cp210x") << "cp210x" << "Silicon Labs" << "CP2102 USB to UART" << "CP2102 USB to UART" << 1 << "Unknown";
}

void TestSerialPortDeviceInfo::adapter_from_sysfs()
{
    QFETCH(QString, driver);
    QFETCH(QString, manufacturer);
    QFETCH(QString, product);
    QFETCH(QString, description);
    QFETCH(int, adapter_class);
    QFETCH(QString, name);
    FakeSysfs sys;
    sys.add_usb_serial("ttyUSB3", driver, manufacturer, product, 2);
    const SerialDeviceInfo info = read_serial_device_info("/dev/ttyUSB3", sys.root());
    QCOMPARE(info.path, QString("/dev/ttyUSB3"));
    // The kernel driver name lands in the service field, and the description is the product string
    // when one is present.
    QCOMPARE(info.service, driver);
    QCOMPARE(info.description, description);
    // A device without a manufacturer string reads back with an empty manufacturer.
    QCOMPARE(info.manufacturer, manufacturer.isNull() ? QString() : manufacturer);
    const UsbAdapter a = classify_usb_adapter(info);
    QCOMPARE(a.adapter_class, adapter_class);
    QCOMPARE(a.name, name);
}

void TestSerialPortDeviceInfo::detects_present_devices_only()
{
    FakeSysfs sys;
    // Only ttyS0 and ttyUSB0 may be listed, in that order: the slot without a UART and the virtual
    // console are left out.
    sys.add_platform_uart("ttyS0", "4");
    sys.add_platform_uart("ttyS1", "0");  // a slot without a UART
    sys.add_usb_serial("ttyUSB0", "ftdi_sio", "FTDI", "FT232R USB UART", 1);
    sys.add_virtual("tty0");  // a virtual console, no device
    const QList<SerialDeviceInfo> found = detect_serial_devices(sys.root());
    QStringList paths;
    for (const auto& d : found)
        paths << d.path;
    QCOMPARE(paths, QStringList({"/dev/ttyS0", "/dev/ttyUSB0"}));
    // A platform UART gets the description "Serial Port" and the service serial8250.
    QCOMPARE(found[0].description, QString("Serial Port"));
    QCOMPARE(found[0].service, QString("serial8250"));
    QCOMPARE(found[1].description, QString("FT232R USB UART"));
}

void TestSerialPortDeviceInfo::unknown_device_has_empty_fields()
{
    FakeSysfs sys;
    // A device absent from the tree yields empty fields and is classified as Unknown.
    const SerialDeviceInfo info = read_serial_device_info("/dev/ttyUSB9", sys.root());
    QVERIFY(info.description.isEmpty());
    QVERIFY(info.service.isEmpty());
    QCOMPARE(classify_usb_adapter(info).name, QString("Unknown"));
    // Paths under /dev/pts are described as "Pseudo Terminal" without any sysfs entry.
    QCOMPARE(read_serial_device_info("/dev/pts/4", sys.root()).description, QString("Pseudo Terminal"));
    // A missing sysfs root gives an empty list.
    QVERIFY(detect_serial_devices(sys.root() + "/missing").isEmpty());
}

QTEST_GUILESS_MAIN(TestSerialPortDeviceInfo)
#include "test_serial_port_device_info.moc"
