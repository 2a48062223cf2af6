#pragma once
// A sysfs tree in a temporary folder, with the shapes the kernel uses:
// /class/tty/<name>/device links to the port's device, whose `driver` links
// to its driver; a USB device further up carries idVendor, manufacturer and
// product; serial-core ports have a `type` (0: no UART behind the slot).

#include <QString>
#include <QTemporaryDir>

namespace tolvane::test {

class FakeSysfs {
public:
    QString root() const { return dir_.path(); }

    // A null manufacturer or product: the device has no such string.
    void add_usb_serial(const QString& tty, const QString& driver, const QString& manufacturer,
                        const QString& product, int usb_no);
    void add_platform_uart(const QString& tty, const QString& type);
    // A terminal without a device (a virtual console).
    void add_virtual(const QString& tty);

private:
    void mkdir(const QString& rel);
    void write(const QString& rel, const QString& text);
    void link_driver(const QString& device, const QString& driver);
    void add_class_entry(const QString& tty, const QString& device, const QString& type);

    QTemporaryDir dir_;
};

}  // namespace tolvane::test
