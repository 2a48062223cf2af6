#pragma once
// The remote's tests: the real tolvane executable runs headless on a data
// folder the test fills, with the remote server on a free loopback port, and
// a client on Python's standard library (http_client.py) asks it over HTTP
// or TLS.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace tolvane::remote_test {

// A TCP port on the loopback interface that was free a moment ago.
int free_port();

struct Reply {
    int status = 0;
    QByteArray body;
    QString type;
    QString error;  // the client's error (connection, handshake); empty when answered
};

struct ClientOptions {
    bool tls = false;
    QString ca_file;       // with tls: check against this certificate; empty: no check
    QString tls_max;       // "1.1", "1.2", ...; empty: the client's default
    QStringList headers;   // "Name: value"
    int repeat = 1;
};

// Runs the client for the targets; one reply per target (and repeat).
std::vector<Reply> get(int port, const QStringList& targets, const ClientOptions& options = {});
Reply get(int port, const QString& target, const ClientOptions& options = {});
// The started client process, for clients that run at the same time.
std::unique_ptr<QProcess> start_client(int port, const QStringList& targets,
                                       const ClientOptions& options = {});
std::vector<Reply> finish_client(QProcess& client);
// The SHA-256 fingerprint of the certificate the TLS port presents.
QString served_fingerprint(int port);

// "Key=value" lines of an answer (CR LF separated) as a list of pairs.
QStringList answer_lines(const QByteArray& body);

class RemoteSystem {
public:
    RemoteSystem();
    ~RemoteSystem();
    QString data() const { return dir_.path() + '/'; }
    QString path(const QString& name) const { return data() + name; }
    int port() const { return port_; }

    // Writes dnc.ini: [Tolvane] with MultiServer=1, the remote on a free
    // port of 127.0.0.1 and `app_keys`, then `sections` as given (each a
    // "[Name]\r\nKey=value..." text).
    bool write_ini(const QStringList& app_keys, const QStringList& sections);
    // Starts tolvane --headless and waits for the remote's first status line.
    bool start();
    void stop();
    // Waits for an output line that contains the text (after the last one
    // matched); true when it came.
    bool wait_line(const QString& text, int timeout_ms = 10000);
    QString output();

private:
    void read_output();

    QTemporaryDir dir_;
    int port_ = 0;
    std::unique_ptr<QProcess> process_;
    QStringList lines_;
    QByteArray partial_;
    int matched_ = 0;
};

// Writes a file (making its folder); false when that failed.
bool write_file(const QString& path, const QByteArray& bytes);

}  // namespace tolvane::remote_test
