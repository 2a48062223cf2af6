/*
 * Lists the serial devices found under the sysfs root. Each is named by the by-id link that
 * resolves to the same device, when there is one, and paired with the COM number whose configured
 * device resolves to it. Names are compared only after canonical_device has followed their links,
 * so a by-id link, a ComPort<n> entry and a kernel path all match when they reach one device.
 */
#include "app/settings/port_choices.h"

#include "core/profile_file.h"
#include "core/app_state.h"
#include "port/port_layer.h"
#include "port/serial_device_info.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

namespace tolvane {

QString canonical_device(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // A name that does not resolve, such as a device not present now, is kept as given rather than
    // becoming an empty string.
    return canonical.isEmpty() ? path : canonical;
}

QList<PortChoice> present_ports(const QString& sysfs_root, const QString& by_id_folder)
{
    // by-id links by the device they point to.
    QMap<QString, QString> by_id;
    const QDir links(by_id_folder);
    for (const QFileInfo& link : links.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
        by_id.insert(canonical_device(link.absoluteFilePath()), link.absoluteFilePath());

    // COM numbers mapped to devices by [Tolvane] ComPort<n>.
    QMap<QString, int> com_of;
    const ProfileFile ini(dnc_ini_path());
    static const QRegularExpression key(QStringLiteral("^ComPort(\\d+)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    for (const QString& k : ini.key_names(QStringLiteral("Tolvane")))
        if (const auto m = key.match(k); m.hasMatch() && m.captured(1).toInt() >= 1)
            com_of.insert(canonical_device(com_port_device(m.captured(1).toInt())), m.captured(1).toInt());

    QList<PortChoice> choices;
    for (const SerialDeviceInfo& d : detect_serial_devices(sysfs_root)) {
        PortChoice c;
        c.device = canonical_device(d.path);
        c.path = by_id.value(c.device, d.path);
        c.maker = d.manufacturer;
        c.product = d.description;
        c.com_port = com_of.value(c.device, 0);
        static const QRegularExpression tty_s(QStringLiteral("/ttyS(\\d+)$"));
        // With no ComPort entry for it, /dev/ttyS0 is offered as COM1 and ttyS1 as COM2, but only
        // when that COM number's device resolves to this same device.
        if (const auto m = tty_s.match(c.device); c.com_port == 0 && m.hasMatch()) {
            const int n = m.captured(1).toInt() + 1;
            if (canonical_device(com_port_device(n)) == c.device)
                c.com_port = n;
        }
        choices << c;
    }
    return choices;
}

QString port_choice_text(const PortChoice& c)
{
    QString text = c.com_port > 0 ? QStringLiteral("COM%1  ").arg(c.com_port) : QString();
    text += c.path;
    QStringList about;
    if (!c.maker.isEmpty())
        about << c.maker;
    if (!c.product.isEmpty())
        about << c.product;
    if (!about.isEmpty())
        text += QStringLiteral("  (") + about.join(QStringLiteral(", ")) + QLatin1Char(')');
    return text;
}

}  // namespace tolvane
