#pragma once
// The kind of USB-serial adapter behind a port, from its device information.
// Class 0 is a Prolific-type adapter, 1 any other; the Drip XON start waits
// for the machine's start signal differently on the two.

#include <QString>

#include "port/serial_port.h"

namespace tolvane {

struct UsbAdapter {
    int adapter_class = 1;
    QString name = QStringLiteral("Unknown");
};

// Compares driver provider, manufacturer, description and service without
// regard to case. The service may be the kernel driver's name (pl2303,
// ftdi_sio, ch341, mos7840) as well as a service name of the vendor's own
// driver (PLSER, FTSER, MOS24SER).
UsbAdapter classify_usb_adapter(const SerialDeviceInfo& info);

}  // namespace tolvane
