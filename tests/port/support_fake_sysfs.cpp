/*
 * Builds the fake sysfs tree the header describes out of directories, small files and symbolic
 * links under the temporary folder. Each add_ method lays out a device directory, links it to a
 * driver and publishes it under class/tty. The private helpers check every step with QVERIFY,
 * which on failure records the failure and returns from that helper only, so the caller carries
 * on.
 */
#include "fake_sysfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace tolvane::test {

void FakeSysfs::add_usb_serial(const QString& tty, const QString& driver, const QString& manufacturer,
                               const QString& product, int usb_no)
{
    // For usb_no 3 and ttyUSB0 the port sits at devices/pci0000:00/usb1/1-3/1-3:1.0/ttyUSB0, two
    // levels below the USB device folder that holds the attribute files written next.
    const QString usb = QStringLiteral("devices/pci0000:00/usb1/1-%1").arg(usb_no);
    const QString port = usb + QStringLiteral("/1-%1:1.0/%2").arg(usb_no).arg(tty);
    mkdir(port);
    write(usb + "/idVendor", "067b");
    // Each attribute ends in a newline, the way the header's kernel-shaped files read.
    if (!manufacturer.isNull())
        write(usb + "/manufacturer", manufacturer + "\n");
    if (!product.isNull())
        write(usb + "/product", product + "\n");
    link_driver(port, "bus/usb-serial/drivers/" + driver);
    add_class_entry(tty, port, QString());
}

void FakeSysfs::add_platform_uart(const QString& tty, const QString& type)
{
    const QString port = "devices/platform/serial8250/" + tty;
    mkdir(port);
    link_driver(port, "bus/platform/drivers/serial8250");
    add_class_entry(tty, port, type);
}

void FakeSysfs::add_virtual(const QString& tty)
{
    // The class entry is itself the link to the device folder, so a virtual terminal has no device
    // link and no driver inside it.
    mkdir("devices/virtual/tty/" + tty);
    mkdir("class/tty");
    QVERIFY(QFile::link(root() + "/devices/virtual/tty/" + tty, root() + "/class/tty/" + tty));
}

void FakeSysfs::mkdir(const QString& rel) { QVERIFY(QDir(root()).mkpath(rel)); }

void FakeSysfs::write(const QString& rel, const QString& text)
{
    QFile f(root() + "/" + rel);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

void FakeSysfs::link_driver(const QString& device, const QString& driver)
{
    // The driver folder is created only the first time, so every port of one driver links to the
    // same target.
    if (QFileInfo::exists(root() + "/" + driver) == false)
        mkdir(driver);
    QVERIFY(QFile::link(root() + "/" + driver, root() + "/" + device + "/driver"));
}

void FakeSysfs::add_class_entry(const QString& tty, const QString& device, const QString& type)
{
    const QString entry = "class/tty/" + tty;
    mkdir(entry);
    QVERIFY(QFile::link(root() + "/" + device, root() + "/" + entry + "/device"));
    // A null type, which USB ports pass, leaves no type file at all; an empty but non-null string
    // still writes one.
    if (!type.isNull())
        write(entry + "/type", type + "\n");
}

}  // namespace tolvane::test
