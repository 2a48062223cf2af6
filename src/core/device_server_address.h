#pragma once
// A serial line reached over the network: a device server (terminal server)
// that carries the bytes of one of its serial ports over TCP. A COM port's
// device name names one as
//   rfc2217://HOST:PORT   Telnet with the COM port control option: the line
//                         settings, modem lines and purges travel with the data
//   tcp://HOST:PORT       raw bytes; the device server holds the line settings
// HOST is a host name, an IPv4 address or an IPv6 address in brackets.

#include <QString>

namespace tolvane {

struct DeviceServerAddress {
    enum class Kind { Rfc2217, RawTcp };
    Kind kind = Kind::RawTcp;
    QString host;  // without brackets for IPv6
    int port = 0;

    // HOST:PORT as written (IPv6 in brackets).
    QString host_port() const;
};

// True when the device name is meant as a device server address: it starts
// with a scheme ("rfc2217:" or "tcp:", any case) or holds "://". Such a
// name must then parse.
bool names_device_server(const QString& device);

// Parses "rfc2217://HOST:PORT" or "tcp://HOST:PORT"; false and a one-line
// reason in *error for anything else.
bool parse_device_server_address(const QString& text, DeviceServerAddress* out, QString* error = nullptr);

}  // namespace tolvane
