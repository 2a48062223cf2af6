#pragma once
// What the kernel tells about serial devices, read from sysfs. The sysfs root
// is a parameter so that tests can lay out a tree of their own.

#include <QList>
#include <QString>

#include "port/serial_port.h"

namespace tolvane {

// Device information of the terminal at `device_path` (symbolic links such
// as /dev/serial/by-id/... are followed). Fields stay empty when sysfs does
// not know them.
SerialDeviceInfo read_serial_device_info(const QString& device_path,
                                         const QString& sysfs_root = QStringLiteral("/sys"));

// The serial devices present, sorted by path: every terminal in
// <sysfs_root>/class/tty backed by hardware, without the UART slots that the
// serial core registers but that have no chip behind them (type 0).
QList<SerialDeviceInfo> detect_serial_devices(const QString& sysfs_root = QStringLiteral("/sys"));

}  // namespace tolvane
