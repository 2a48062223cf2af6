/*
 * Describes the serial terminals the kernel exposes under a sysfs tree. read_serial_device_info
 * resolves a device path to its tty name and follows the tty's device link in sysfs. From there it
 * takes the kernel driver from the driver link and walks up the directories to the nearest one
 * carrying USB identifiers, which supplies the manufacturer and product strings.
 * detect_serial_devices lists class/tty, drops entries with no device link or a UART type of 0,
 * describes the rest through read_serial_device_info and sorts them by path.
 */
#include "port/serial_device_info.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace tolvane {

namespace {

QString read_attribute(const QString& path)
{
    // Returns an empty string when the attribute cannot be opened. Otherwise it reads at most 4096
    // bytes and trims surrounding whitespace, which removes the newline sysfs appends.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.read(4096)).trimmed();
}

// The vendor behind a kernel driver, as far as the name tells it.
QString driver_vendor(const QString& driver)
{
    static const struct {
        const char* driver;
        const char* vendor;
    } table[] = {
        {"pl2303", "Prolific"},     {"ftdi_sio", "FTDI"},     {"ch341", "CH341"},
        {"mos7840", "ASIX"},        {"mos7720", "ASIX"},      {"cp210x", "Silicon Labs"},
        {"cdc_acm", "USB CDC ACM"}, {"serial8250", "Standard"}, {"serial", "Standard"},
    };
    // Matching is exact and case-sensitive. An unknown driver name is returned unchanged, and an
    // empty name returns empty.
    for (const auto& e : table)
        if (driver == QLatin1String(e.driver))
            return QString::fromLatin1(e.vendor);
    return driver;
}

QString tty_name_of(const QString& device_path)
{
    const QFileInfo fi(device_path);
    // Resolves symbolic links, so /dev/serial/by-id/... becomes e.g. /dev/ttyUSB0 and gives the
    // name "ttyUSB0". A path that does not exist has no canonical form, and its own last component
    // is used instead.
    const QString canonical = fi.canonicalFilePath();
    return QFileInfo(canonical.isEmpty() ? device_path : canonical).fileName();
}

}  // namespace

SerialDeviceInfo read_serial_device_info(const QString& device_path, const QString& sysfs_root)
{
    SerialDeviceInfo info;
    info.path = device_path;
    const QString name = tty_name_of(device_path);
    const QFileInfo dev_link(sysfs_root + QStringLiteral("/class/tty/") + name + QStringLiteral("/device"));
    const QString device_dir = dev_link.canonicalFilePath();
    // No device link in sysfs: every field except path stays empty, apart from the pseudo-terminal
    // description.
    if (device_dir.isEmpty()) {
        if (device_path.startsWith(QLatin1String("/dev/pts/")) || device_path == QLatin1String("/dev/ptmx"))
            info.description = QStringLiteral("Pseudo Terminal");
        return info;
    }

    const QString driver_dir = QFileInfo(device_dir + QStringLiteral("/driver")).canonicalFilePath();
    if (!driver_dir.isEmpty())
        info.service = QFileInfo(driver_dir).fileName();
    // When the driver link is missing, service stays empty and driver_vendor returns it empty as
    // well.
    info.driver = driver_vendor(info.service);

    // The USB device is the nearest ancestor that carries the USB identifiers.
    const QString root = QFileInfo(sysfs_root).canonicalFilePath();
    QDir dir(device_dir);
    bool usb = false;
    // Climbs one directory at a time and stops at the sysfs root itself, so a tree without any
    // idVendor file ends the search without leaving sysfs.
    while (dir.absolutePath().startsWith(root) && dir.absolutePath().length() > root.length()) {
        if (QFileInfo::exists(dir.filePath(QStringLiteral("idVendor")))) {
            usb = true;
            info.manufacturer = read_attribute(dir.filePath(QStringLiteral("manufacturer")));
            info.description = read_attribute(dir.filePath(QStringLiteral("product")));
            break;
        }
        if (!dir.cdUp())
            break;
    }
    // A USB device that has no product string still gets a description that marks it as USB.
    if (info.description.isEmpty())
        info.description = usb ? QStringLiteral("USB Serial Port") : QStringLiteral("Serial Port");
    return info;
}

QList<SerialDeviceInfo> detect_serial_devices(const QString& sysfs_root)
{
    QList<SerialDeviceInfo> found;
    const QDir tty(sysfs_root + QStringLiteral("/class/tty"));
    const QStringList names = tty.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString& name : names) {
        const QString entry = tty.filePath(name);
        if (!QFileInfo(entry + QStringLiteral("/device")).exists())
            continue;  // virtual terminals, console, ptmx
        const QString type = read_attribute(entry + QStringLiteral("/type"));
        // The type attribute is read as text; a missing file reads as empty and is kept.
        if (type == QLatin1String("0"))
            continue;  // a UART slot without a chip behind it
        found.append(read_serial_device_info(QStringLiteral("/dev/") + name, sysfs_root));
    }
    // QString comparison is lexical, so "/dev/ttyS10" sorts before "/dev/ttyS2" because '1' < '2'.
    std::sort(found.begin(), found.end(),
              [](const SerialDeviceInfo& a, const SerialDeviceInfo& b) { return a.path < b.path; });
    return found;
}

}  // namespace tolvane
