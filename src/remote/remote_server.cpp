/*
 * Reads the remote's settings from the [Tolvane] section and runs a cpp-httplib server with its
 * accept loop on its own thread. When a TLS port and usable certificate files are given, it also
 * runs a second, TLS server on the same handler and connection slots. Both servers send every GET
 * and POST to one RemoteHandler, which turns query and form parameters plus the Authorization
 * header into a status and a plain-text body. start() calls stop() first, so one set of listeners
 * exists at a time. stop() releases waiting threads through the closing flag and the slots before
 * it joins the accept threads. The single RemoteServer is reached through remote_server() and is
 * never destroyed.
 */
#include "remote/remote_server.h"

#include "core/app_state.h"
#include "core/main_thread.h"
#include "core/profile_file.h"
#include "remote/remote_commands.h"
#include "remote/remote_tls.h"

#include <QDir>

#include <openssl/ssl.h>

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace tolvane::remote {
namespace {

const QString kApp = QStringLiteral("Tolvane");

void install_routes(httplib::Server& server, RemoteHandler& handler, ConnectionSlots& slots)
{
    // Every connection is served by a ConnectionPool built on the shared slots, so the HTTP and
    // TLS servers draw on the same slots; the slots are captured by reference and must outlive the
    // server, which holds because the listeners are reset in stop() and declared after slots_.
    server.new_task_queue = [&slots] { return new ConnectionPool(slots); };
    // Address reuse for a quick restart, but not port sharing: with
    // SO_REUSEPORT (the library's default) a second process could bind the
    // same port and take part of the app's requests.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // The library writes the head and the body of an answer separately: with
    // Nagle's algorithm the body would wait for the client's delayed
    // acknowledgement of the head (tens of milliseconds per answer).
    server.set_tcp_nodelay(true);
    // Reads and writes both give up after kReadTimeoutSeconds (5 s). A kept-alive connection is
    // closed after 2 idle seconds or after 100 requests, whichever comes first.
    server.set_read_timeout(kReadTimeoutSeconds, 0);
    server.set_write_timeout(kReadTimeoutSeconds, 0);
    server.set_keep_alive_timeout(kKeepAliveSeconds);
    server.set_keep_alive_max_count(100);
    server.set_payload_max_length(kMaxPayload);
    auto handle = [&handler](const httplib::Request& req, httplib::Response& res) {
        // Overlong targets are refused with 414 before any parsing: a 5000-character query never
        // reaches the handler.
        if (req.target.size() > kMaxTargetLength) {
            res.status = 414;
            return;
        }
        // Parameters come from the target's query. A POST whose Content-Type starts with the form
        // type also adds its body as more query text; rfind at 0 is a prefix test, so a ";
        // charset=..." suffix still matches.
        RemoteParams params = RemoteParams::from_target(req.target);
        if (req.method == "POST"
            && req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
            params.add_query(req.body);
        const RemoteAnswer answer = handler.handle(std::move(params), req.get_header_value("Authorization"));
        res.status = answer.status;
        // Only a 200 answer carries a body; any other status is sent with no content set here.
        if (answer.status == 200)
            res.set_content(answer.body.constData(), size_t(answer.body.size()),
                            "text/plain; charset=utf-8");
    };
    // The pattern ".*" matches every path, so the handler alone decides from the parameters what a
    // request means.
    server.Get(".*", handle);
    server.Post(".*", handle);
}

QString errno_text(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

// Pairs a server with the thread that runs its accept loop; stop() joins the thread before the
// Listener and its server are destroyed.
struct RemoteServer::Listener {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
};

RemoteSettings read_remote_settings()
{
    // Keys that are not set fall back to Remote off, port 8082, TLS port 443 and empty strings.
    const ProfileFile ini(dnc_ini_path());
    RemoteSettings s;
    s.remote = ini.read_bool(kApp, QStringLiteral("Remote"), false);
    s.address = ini.read_string(kApp, QStringLiteral("IPAddress")).trimmed();
    s.port = ini.read_integer(kApp, QStringLiteral("IPPort"), 8082);
    s.tls_port = ini.read_integer(kApp, QStringLiteral("TlsPort"), 443);
    s.tls_certificate = ini.read_string(kApp, QStringLiteral("TlsCertificate"));
    s.tls_key = ini.read_string(kApp, QStringLiteral("TlsKey"));
    s.token = ini.read_string(kApp, QStringLiteral("RemoteToken"));
    // A relative path is joined to user_data_path by plain concatenation, so "certs/a.pem" becomes
    // user_data_path + "certs/a.pem". An empty path stays empty, so tls_files can choose the
    // generated pair.
    auto absolute = [](const QString& path) {
        return path.isEmpty() || QDir::isAbsolutePath(path) ? path : app().user_data_path + path;
    };
    s.tls_certificate = absolute(s.tls_certificate);
    s.tls_key = absolute(s.tls_key);
    return s;
}

QString listen_address(const QString& address_text)
{
    const QString a = address_text.trimmed();
    // "*" means every IPv4 address; any other text, an empty one included, is returned trimmed,
    // and start() treats empty as "do not start".
    return a == "*" ? QStringLiteral("0.0.0.0") : a;
}

RemoteServer::RemoteServer() = default;

RemoteServer::~RemoteServer() { stop(); }

bool RemoteServer::listen(Listener& l, const QString& address, int port, QString* error)
{
    // errno is cleared so a value left by earlier calls is not reported; only a nonzero errno
    // after the failed bind is added to the message.
    errno = 0;
    if (port < 1 || port > 65535) {
        *error = QStringLiteral("Could not bind socket: port %1 is not a port number").arg(port);
        return false;
    }
    if (!l.server->bind_to_port(address.toStdString(), port)) {
        const int e = errno;
        *error = QStringLiteral("Could not bind socket: %1:%2").arg(address).arg(port);
        if (e != 0)
            *error += QStringLiteral(" (") + errno_text(e) + ')';
        return false;
    }
    httplib::Server* server = l.server.get();
    // The raw pointer stays valid because stop() joins this thread before resetting the Listener
    // that owns the server.
    l.thread = std::thread([server] { server->listen_after_bind(); });
    // stop() acts only on a server whose accept loop runs: wait for it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls every millisecond for up to 5 seconds; the result is true whether or not the loop was
    // seen running by then.
    while (!server->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

bool RemoteServer::start(const RemoteSettings& settings, const QString& data_folder,
                         const RemoteReport& report)
{
    // Stopping first means new settings never run beside the old listeners or their threads.
    stop();
    const QString address = listen_address(settings.address);
    if (address.isEmpty())
        return false;
    // Handler state, token, slots and the closing flag are reset before any listener exists. This
    // clears the closing flag left set by the previous stop(), so the first request sees the new
    // settings.
    handler_.reset_state();
    handler_.set_token(settings.token);
    slots_.restart();
    set_machine_closing(kRemoteHandOver, false);

    http_ = std::make_unique<Listener>();
    http_->server = std::make_unique<httplib::Server>();
    install_routes(*http_->server, handler_, slots_);
    QString error;
    // If the plain server fails, its Listener is dropped and start returns false without trying
    // TLS.
    if (!listen(*http_, address, settings.port, &error)) {
        http_.reset();
        report(QStringLiteral("DNC Remote\r\n") + error + QStringLiteral("\r\nBad IP Address or already in use"),
               true);
        return false;
    }
    running_ = true;
    port_ = settings.port;
    app().remote_server_running = true;
    app().use_remote_app = settings.remote;
    report(QStringLiteral("listening on %1 port %2").arg(address).arg(settings.port), false);
    if (settings.token.isEmpty())
        report(QStringLiteral("no RemoteToken is set: every client that reaches the port can use the remote"),
               false);

    // A TLS port of 0 or less turns TLS off. Every TLS failure below only reports and still
    // returns true, because the plain server is already serving.
    if (settings.tls_port <= 0)
        return true;
    const TlsFiles files = tls_files(settings.tls_certificate, settings.tls_key, data_folder);
    if (!files.error.isEmpty()) {
        report(QStringLiteral("DNC Remote\r\nNo TLS: ") + files.error, true);
        return true;
    }
    // encodeName gives the file-system bytes of the paths, and the callback captures the resulting
    // strings by value.
    const std::string cert = QFile::encodeName(files.certificate).toStdString();
    const std::string key = QFile::encodeName(files.key).toStdString();
    tls_ = std::make_unique<Listener>();
    // The context accepts TLS 1.2 or later, disables compression and renegotiation, and prefers
    // the server's cipher order. It is usable only if the certificate chain, the PEM key and their
    // match check all succeed; a false return leaves the server invalid, which is checked next.
    tls_->server = std::make_unique<httplib::SSLServer>([cert, key](SSL_CTX& ctx) {
        SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
        SSL_CTX_set_options(&ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION
                                      | SSL_OP_CIPHER_SERVER_PREFERENCE);
        return SSL_CTX_use_certificate_chain_file(&ctx, cert.c_str()) == 1
               && SSL_CTX_use_PrivateKey_file(&ctx, key.c_str(), SSL_FILETYPE_PEM) == 1
               && SSL_CTX_check_private_key(&ctx) == 1;
    });
    if (!tls_->server->is_valid()) {
        tls_.reset();
        report(QStringLiteral("DNC Remote\r\nNo TLS: cannot use the certificate %1 with the key %2")
                   .arg(files.certificate, files.key),
               true);
        return true;
    }
    install_routes(*tls_->server, handler_, slots_);
    if (!listen(*tls_, address, settings.tls_port, &error)) {
        tls_.reset();
        report(QStringLiteral("DNC Remote\r\nNo TLS: ") + error
                   + QStringLiteral("\r\nChoose a port this process may use with [Tolvane] TlsPort="),
               true);
        return true;
    }
    tls_port_ = settings.tls_port;
    // The fingerprint is kept only once the TLS server actually listens, so fingerprint() is empty
    // whenever tls_port() is 0.
    fingerprint_ = files.fingerprint;
    report(QStringLiteral("TLS on port %1, certificate %2, SHA-256 fingerprint %3")
               .arg(settings.tls_port)
               .arg(files.certificate, files.fingerprint),
           false);
    return true;
}

void RemoteServer::stop()
{
    // Connection threads waiting for the main thread give up, and the accept
    // loops waiting for a slot go on, so the joins below cannot wait for us.
    set_machine_closing(kRemoteHandOver, true);
    slots_.stop();
    // A missing listener is skipped, so stop() may run any number of times. Each server's stop()
    // ends its accept loop, so the join that follows returns.
    for (std::unique_ptr<Listener>* l : {&http_, &tls_}) {
        if (!*l)
            continue;
        (*l)->server->stop();
        if ((*l)->thread.joinable())
            (*l)->thread.join();
        l->reset();
    }
    // Runs only after both accept threads are joined.
    drop_remote_command();
    // The app-wide flag is cleared only if this server had set it, so stopping a server that never
    // started leaves it as it was.
    if (running_)
        app().remote_server_running = false;
    running_ = false;
    port_ = 0;
    tls_port_ = 0;
    fingerprint_.clear();
}

RemoteServer& remote_server()
{
    // Never destroyed: the faces stop it before the machines close, and a
    // static destructor would run after the state it uses is gone.
    static RemoteServer* const server = new RemoteServer;
    return *server;
}

void start_remote_from_settings(const RemoteReport& report)
{
    const RemoteSettings settings = read_remote_settings();
    // Remote=0 or an empty IPAddress stops any running server instead of starting one.
    if (!settings.remote || settings.address.isEmpty()) {
        stop_remote_server();
        return;
    }
    // The user data path is the folder where a generated TLS pair is kept.
    remote_server().start(settings, app().user_data_path, report);
}

void stop_remote_server() { remote_server().stop(); }

}  // namespace tolvane::remote
