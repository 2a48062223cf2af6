#pragma once
// The remote's HTTP server (and its TLS twin) on cpp-httplib: started from
// the [Tolvane] keys, answering on its connection threads through the
// RemoteHandler, and stopped before the machines close.
//
//   [Tolvane]
//   Remote=1
//   IPAddress=192.168.1.20   ; the address to listen on; 0.0.0.0 or * for every one
//   IPPort=8082
//   TlsPort=443              ; 0: no TLS
//   TlsCertificate=          ; PEM files; both empty: a generated certificate
//   TlsKey=
//   RemoteToken=             ; when set, every request must carry it

#include "remote/connection_pool.h"
#include "remote/remote_handler.h"

#include <QString>

#include <functional>
#include <memory>
#include <thread>

namespace tolvane::remote {

struct RemoteSettings {
    bool remote = false;
    QString address;  // IPAddress; empty keeps the server off
    int port = 8082;
    int tls_port = 443;
    QString tls_certificate;
    QString tls_key;
    QString token;
};

// The keys of [Tolvane] in dnc.ini. Main thread.
RemoteSettings read_remote_settings();
// The address to listen on for the IPAddress text ("*" is every address).
QString listen_address(const QString& address_text);

// Receives what the server has to say: status lines (failure false) and
// failures that need the operator (failure true). Main thread.
using RemoteReport = std::function<void(const QString& text, bool failure)>;

// Request line and header limits and timeouts of the servers.
constexpr size_t kMaxTargetLength = 4096;
constexpr size_t kMaxPayload = 8192;
constexpr int kReadTimeoutSeconds = 5;
constexpr int kKeepAliveSeconds = 2;

class RemoteServer {
public:
    RemoteServer();
    ~RemoteServer();

    // Replaces a running server with one for the settings (Main thread).
    // Returns false when the plain HTTP server could not start.
    bool start(const RemoteSettings& settings, const QString& data_folder,
               const RemoteReport& report);
    // Stops both servers and waits for their threads. Main thread.
    void stop();
    bool running() const { return running_; }
    int port() const { return port_; }          // the HTTP port listened on, 0 when none
    int tls_port() const { return tls_port_; }  // the TLS port, 0 when none
    QString fingerprint() const { return fingerprint_; }
    RemoteHandler& handler() { return handler_; }

private:
    struct Listener;
    bool listen(Listener& l, const QString& address, int port, QString* error);

    RemoteHandler handler_;
    ConnectionSlots slots_;
    std::unique_ptr<Listener> http_;
    std::unique_ptr<Listener> tls_;
    bool running_ = false;
    int port_ = 0;
    int tls_port_ = 0;
    QString fingerprint_;
};

// The system's server.
RemoteServer& remote_server();
// Starts (or restarts) the server when Remote=1 and IPAddress is set, and
// stops it otherwise. Main thread.
void start_remote_from_settings(const RemoteReport& report);
void stop_remote_server();

}  // namespace tolvane::remote
