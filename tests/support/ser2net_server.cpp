/*
 * Runs ser2net from a YAML file it writes, serving one device on two loopback ports: Telnet with
 * RFC 2217, and raw TCP. start picks the ports once, writes the file, starts the process with its
 * output channels merged, and waits until the kernel shows both ports listening. stop ends the
 * process, and log() keeps adding the process output to what it collected before.
 */
#include "ser2net_server.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvane::test {

int free_loopback_port()
{
    // Binding to port 0 lets the kernel choose a free port, which getsockname reads back. The
    // result is 0 when no socket can be made or the bind fails.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

Ser2netServer::~Ser2netServer() { stop(); }

QString Ser2netServer::rfc2217_url() const
{
    return QStringLiteral("rfc2217://127.0.0.1:%1").arg(rfc2217_port_);
}

QString Ser2netServer::tcp_url() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(tcp_port_); }

QString Ser2netServer::log()
{
    log_ += QString::fromLocal8Bit(process_.readAll());
    return log_;
}

// Whether a socket listens on the loopback port, from the kernel's table
// (a probe connection would make ser2net open the device).
bool Ser2netServer::listening(int port) const
{
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f(QString::fromLatin1(table));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = f.readAll().split('\n');
        for (const QByteArray& line : lines) {
            const QList<QByteArray> cols = line.simplified().split(' ');
            // In the kernel table, column 3 is the state (0A means listening) and column 1 is the
            // local address as hex address:port. Port 2000, for example, appears as ...:07D0.
            if (cols.size() < 4 || cols[3] != "0A")  // LISTEN
                continue;
            const QByteArray local = cols[1];
            const qsizetype colon = local.lastIndexOf(':');
            bool ok = false;
            if (colon > 0 && local.mid(colon + 1).toInt(&ok, 16) == port && ok)
                return true;
        }
    }
    return false;
}

bool Ser2netServer::start(const QString& device)
{
    stop();
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return false;
    }
    // Ports are chosen only at the first start, so restarts keep the URLs a client already holds.
    if (rfc2217_port_ == 0) {
        rfc2217_port_ = free_loopback_port();
        tcp_port_ = free_loopback_port();
        // Each probe socket is closed before the next call, so both calls can return the same
        // port; the loop draws again until they differ.
        while (tcp_port_ == rfc2217_port_)
            tcp_port_ = free_loopback_port();
    }
    const QString config = dir_.path() + QStringLiteral("/ser2net.yaml");
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error_ = f.errorString();
        return false;
    }
    // %1 and %2 are the two ports and %3 is the device shared by both connections. QString::arg
    // fills the lowest-numbered marker left, so the order of the arg calls matches.
    f.write(QStringLiteral("connection: &rfc2217\n"
                           "  accepter: telnet(rfc2217),tcp,127.0.0.1,%1\n"
                           "  connector: serialdev,%3,9600n81,local\n"
                           "connection: &raw\n"
                           "  accepter: tcp,127.0.0.1,%2\n"
                           "  connector: serialdev,%3,9600n81,local\n")
                .arg(rfc2217_port_)
                .arg(tcp_port_)
                .arg(device)
                .toUtf8());
    f.close();
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // -u: no UUCP lock files (their folder may not be writable here).
    process_.start(QStringLiteral("ser2net"), {"-n", "-d", "-u", "-c", config});
    if (!process_.waitForStarted(10000)) {
        error_ = QStringLiteral("ser2net does not start: ") + process_.errorString();
        return false;
    }
    QElapsedTimer t;
    t.start();
    // Checks every 20 ms for up to 10 s. A process that has exited fails at once, with its output
    // as the error.
    while (t.elapsed() < 10000) {
        if (process_.state() == QProcess::NotRunning) {
            error_ = QStringLiteral("ser2net ended: ") + log();
            return false;
        }
        if (listening(rfc2217_port_) && listening(tcp_port_))
            return true;
        process_.waitForReadyRead(20);
    }
    error_ = QStringLiteral("ser2net does not listen: ") + log();
    return false;
}

void Ser2netServer::stop()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
    // Reads the final output into log_, so the text stays available after the process is gone.
    log();
}

}  // namespace tolvane::test
