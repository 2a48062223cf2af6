#pragma once
// The serial ports an operator can pick in the machine configuration: every
// device present, named by its stable /dev/serial/by-id link when it has one,
// with the adapter's maker and product, and which COM number maps to it.

#include <QList>
#include <QString>

namespace tolvane {

struct PortChoice {
    QString path;     // the name to store: the by-id link when there is one, else the device
    QString device;   // the kernel's device (/dev/ttyUSB0)
    QString maker;    // adapter manufacturer, empty when unknown
    QString product;  // adapter product or kind of port
    int com_port = 0; // the COM number that maps to it now, 0 for none
};

QList<PortChoice> present_ports(const QString& sysfs_root = QStringLiteral("/sys"),
                                const QString& by_id_folder = QStringLiteral("/dev/serial/by-id"));

// "COM3  /dev/serial/by-id/usb-FTDI...  (FTDI, FT232R USB UART)"
QString port_choice_text(const PortChoice& choice);

// The real device behind a port name (symbolic links followed), for comparing
// two names of one port.
QString canonical_device(const QString& path);

}  // namespace tolvane
