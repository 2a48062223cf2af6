#pragma once
// A real network device server for tests: ser2net serving one serial device
// (a pseudo-terminal's serial end, or a link to one) on two loopback ports,
// one speaking Telnet with the COM port control option, one raw TCP.
// ser2net opens the device when a client connects and closes it when the
// client goes.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace tolvane::test {

class Ser2netServer {
public:
    ~Ser2netServer();

    // Starts ser2net for `device` at 9600 8N1 until a client sets the line;
    // true once both ports listen. The ports stay the same across restarts.
    bool start(const QString& device);
    // Stops ser2net (its connections end).
    void stop();
    QString error() const { return error_; }

    QString rfc2217_url() const;
    QString tcp_url() const;
    QString log();

private:
    bool listening(int port) const;

    QTemporaryDir dir_;
    QProcess process_;
    int rfc2217_port_ = 0;
    int tcp_port_ = 0;
    QString error_;
    QString log_;
};

// A TCP port on the loopback that nothing listens on now.
int free_loopback_port();

}  // namespace tolvane::test
