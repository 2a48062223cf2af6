/*
 * Recognises and parses device server addresses: names_device_server only spots the scheme, while
 * parse_device_server_address splits scheme, host and port in turn, checking each and stopping at
 * the first failure. IPv6 hosts are checked by inet_pton, other hosts by valid_host_name.
 */
#include "core/device_server_address.h"

#include <QRegularExpression>

#include <arpa/inet.h>

namespace tolvane {

namespace {

bool valid_host_name(const QString& host)
{
    // 253 characters bounds the whole name. Each dot-separated label must be 1 to 63 letters,
    // digits or hyphens, not starting or ending with a hyphen, so "a..b" or a trailing dot fails.
    // A dotted IPv4 address passes as digit labels.
    if (host.isEmpty() || host.size() > 253)
        return false;
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    const QStringList labels = host.split(QLatin1Char('.'));
    for (const QString& l : labels)
        if (!label.match(l).hasMatch())
            return false;
    return true;
}

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

}  // namespace

QString DeviceServerAddress::host_port() const
{
    // A host holding ':' can only be IPv6, so it gets its brackets back: "::1" with port 23 gives
    // "[::1]:23".
    const QString h = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return h + QLatin1Char(':') + QString::number(port);
}

bool names_device_server(const QString& device)
{
    const QString d = device.trimmed();
    return d.contains(QLatin1String("://")) || d.startsWith(QLatin1String("rfc2217:"), Qt::CaseInsensitive) ||
           d.startsWith(QLatin1String("tcp:"), Qt::CaseInsensitive);
}

bool parse_device_server_address(const QString& text, DeviceServerAddress* out, QString* error)
{
    const QString t = text.trimmed();
    const QString form = QStringLiteral(" (write rfc2217://HOST:PORT or tcp://HOST:PORT)");
    const qsizetype sep = t.indexOf(QLatin1String("://"));
    if (sep < 0)
        return fail(error, QStringLiteral("not a device server address") + form);
    const QString scheme = t.left(sep).toLower();
    DeviceServerAddress a;
    if (scheme == QLatin1String("rfc2217"))
        a.kind = DeviceServerAddress::Kind::Rfc2217;
    else if (scheme == QLatin1String("tcp"))
        a.kind = DeviceServerAddress::Kind::RawTcp;
    else
        return fail(error, QStringLiteral("unknown scheme \"%1\"").arg(t.left(sep)) + form);

    const QString rest = t.mid(sep + 3);
    if (rest.contains(QLatin1Char('/')) || rest.contains(QLatin1Char('@')) || rest.contains(QLatin1Char('?')))
        return fail(error, QStringLiteral("only HOST:PORT may follow the scheme") + form);
    QString port_text;
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close < 0 || close + 1 >= rest.size() || rest[close + 1] != QLatin1Char(':'))
            return fail(error, QStringLiteral("an IPv6 address needs [ADDRESS]:PORT") + form);
        a.host = rest.mid(1, close - 1);
        in6_addr v6 {};
        if (inet_pton(AF_INET6, a.host.toLatin1().constData(), &v6) != 1)
            return fail(error, QStringLiteral("\"%1\" is not an IPv6 address").arg(a.host));
        port_text = rest.mid(close + 2);
    } else {
        // Taking the last colon splits an unbracketed IPv6 address such as "::1:23" into host
        // "::1", which the next check then rejects.
        const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
        if (colon < 0)
            return fail(error, QStringLiteral("the port number is missing") + form);
        a.host = rest.left(colon);
        port_text = rest.mid(colon + 1);
        if (a.host.contains(QLatin1Char(':')))
            return fail(error, QStringLiteral("write an IPv6 address in brackets") + form);
        if (!valid_host_name(a.host))
            return fail(error, QStringLiteral("\"%1\" is not a host name or address").arg(a.host));
    }
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    // The 1 to 5 digit pattern refuses signs, spaces and an empty port before toInt runs. The
    // range check then drops 0 and 65536 to 99999.
    if (!digits.match(port_text).hasMatch() || port_text.toInt() < 1 || port_text.toInt() > 65535)
        return fail(error, QStringLiteral("\"%1\" is not a port number from 1 to 65535").arg(port_text));
    a.port = port_text.toInt();
    // *out is written only on success.
    if (out)
        *out = a;
    return true;
}

}  // namespace tolvane
