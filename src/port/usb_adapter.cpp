/*
 * Classifies a USB-serial adapter by case-insensitive substring matches over the device
 * information fields. The checks run in a fixed order and the first match wins.
 */
#include "port/usb_adapter.h"

#include <initializer_list>

namespace tolvane {

namespace {

bool any_contains(std::initializer_list<const QString*> fields, std::initializer_list<const char*> words)
{
    for (const QString* f : fields)
        for (const char* w : words)
            if (f->contains(QLatin1String(w), Qt::CaseInsensitive))
                return true;
    return false;
}

}  // namespace

UsbAdapter classify_usb_adapter(const SerialDeviceInfo& info)
{
    const QString* driver = &info.driver;
    const QString* maker = &info.manufacturer;
    const QString* description = &info.description;
    const QString* service = &info.service;

    // Prolific is checked first, so a record that also mentions another vendor still counts as
    // class 0.
    if (any_contains({driver, maker, description}, {"PROLIFIC"}) || any_contains({service}, {"PLSER", "PL2303"}))
        return {0, QStringLiteral("PROLIFIC")};
    if (any_contains({driver, maker, description}, {"FTDI"}) || any_contains({service}, {"FTSER", "FTDI_SIO"}))
        return {1, QStringLiteral("FTDI")};
    // CH340 is accepted only in driver and description; manufacturer and service must contain
    // CH341.
    if (any_contains({driver, description}, {"CH341", "CH340"}) || any_contains({maker, service}, {"CH341"}))
        return {1, QStringLiteral("CH341")};
    if (any_contains({driver, maker}, {"ASIX"}) || any_contains({service}, {"MOS24SER", "MOS7840", "MOS7720"}))
        return {1, QStringLiteral("ASIX")};
    // No match returns the defaults: class 1, name "Unknown".
    return {};
}

}  // namespace tolvane
