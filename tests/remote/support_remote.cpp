/*
 * Runs end-to-end tests of the remote server against a real child process. RemoteSystem writes
 * dnc.ini into its temporary folder with a freshly probed loopback port, launches the executable
 * headless on that folder, and splits its stdout into lines that tests wait for by substring. The
 * client helpers run http_client.py under python3 with flags built from ClientOptions, then parse
 * the JSON array it prints into Reply values. write_ini must run before start, because it sets
 * port_ and creates the ini the process reads; the destructor calls stop.
 */
#include "support_remote.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTest>

#include <csignal>

namespace tolvane::remote_test {
namespace {

QStringList client_arguments(int port, const QStringList& targets, const ClientOptions& o)
{
    QStringList args{QStringLiteral(TEST_SOURCE_DIR "/remote/http_client.py")};
    if (o.tls)
        args << (o.ca_file.isEmpty() ? QStringList{"--tls-insecure"} : QStringList{"--tls", o.ca_file});
    if (!o.tls_max.isEmpty())
        args << "--tls-max" << o.tls_max;
    for (const QString& h : o.headers)
        args << "--header" << h;
    // A repeat of 1 or less adds no flag, so the client uses its default.
    if (o.repeat > 1)
        args << "--repeat" << QString::number(o.repeat);
    args << "127.0.0.1" << QString::number(port) << targets;
    return args;
}

}  // namespace

// Port 0 lets the OS choose a free port. The probe closes on return, which frees the port for the
// server, though another process could take it in between. Returns 0 when listening fails.
int free_port()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Returns right after start() without waiting. The caller owns the process and collects it with
// finish_client.
std::unique_ptr<QProcess> start_client(int port, const QStringList& targets, const ClientOptions& options)
{
    auto client = std::make_unique<QProcess>();
    client->start(QStringLiteral("python3"), client_arguments(port, targets, options));
    return client;
}

std::vector<Reply> finish_client(QProcess& client)
{
    std::vector<Reply> replies;
    // Waits up to 120 s. On timeout the client is killed and no replies are returned, not partial
    // ones.
    if (!client.waitForFinished(120000)) {
        client.kill();
        client.waitForFinished();
        return replies;
    }
    // Stdout must be a single JSON array. Unparsable output yields an empty array, and each body
    // arrives base64-encoded.
    const QJsonArray list = QJsonDocument::fromJson(client.readAllStandardOutput()).array();
    for (const QJsonValue& v : list) {
        const QJsonObject o = v.toObject();
        Reply r;
        r.status = o.value("status").toInt();
        r.body = QByteArray::fromBase64(o.value("body").toString().toLatin1());
        r.type = o.value("type").toString();
        r.error = o.value("error").toString();
        replies.push_back(r);
    }
    // Empty output becomes one status-0 Reply carrying the script's stderr, so a crashing client
    // shows its message in the failure.
    if (list.isEmpty())
        replies.push_back({0, {}, {}, QString::fromLocal8Bit(client.readAllStandardError())});
    return replies;
}

std::vector<Reply> get(int port, const QStringList& targets, const ClientOptions& options)
{
    auto client = start_client(port, targets, options);
    return finish_client(*client);
}

Reply get(int port, const QString& target, const ClientOptions& options)
{
    const std::vector<Reply> replies = get(port, QStringList{target}, options);
    // "no reply" appears only when the client timed out. With repeat above 1, only the first reply
    // is returned.
    return replies.empty() ? Reply{0, {}, {}, "no reply"} : replies.front();
}

QString served_fingerprint(int port)
{
    QProcess client;
    client.start(QStringLiteral("python3"),
                 {QStringLiteral(TEST_SOURCE_DIR "/remote/http_client.py"), "--tls-insecure",
                  "--fingerprint", "127.0.0.1", QString::number(port)});
    // The wait result is ignored, so whatever arrived within 30 s is read and trimmed.
    client.waitForFinished(30000);
    return QString::fromLatin1(client.readAllStandardOutput()).trimmed();
}

QStringList answer_lines(const QByteArray& body)
{
    QStringList lines = QString::fromUtf8(body).split(QStringLiteral("\r\n"));
    // Drops only one trailing empty entry: "A=1\r\nB=2\r\n" gives {"A=1","B=2"}.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool write_file(const QString& path, const QByteArray& bytes)
{
    // mkpath's result is ignored, so a missing folder surfaces as a failed open. True only when
    // every byte was written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

RemoteSystem::RemoteSystem() = default;

// Stopping here keeps the child from outliving the temporary folder it uses as data.
RemoteSystem::~RemoteSystem() { stop(); }

bool RemoteSystem::write_ini(const QStringList& app_keys, const QStringList& sections)
{
    // port() is valid only after this call. The server binds the port later, at start.
    port_ = free_port();
    QByteArray ini = "[Tolvane]\r\nMultiServer=1\r\nMultiInstance=1\r\nSaveLastMachine=0\r\n"
                     "Remote=1\r\nIPAddress=127.0.0.1\r\nIPPort="
                     + QByteArray::number(port_) + "\r\n";
    for (const QString& key : app_keys)
        ini += key.toUtf8() + "\r\n";
    for (const QString& section : sections)
        ini += section.toUtf8() + "\r\n";
    // False without writing when no port could be probed.
    return port_ > 0 && write_file(path("dnc.ini"), ini);
}

bool RemoteSystem::start()
{
    process_ = std::make_unique<QProcess>();
    // Removing the display variables and forcing offscreen needs no display. HOME points into the
    // data folder so user-level files stay in the temporary folder.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", data());
    process_->setProcessEnvironment(env);
    process_->start(TOLVANE_EXE, {"--headless", "--data", data()});
    if (!process_->waitForStarted(10000))
        return false;
    // True only when a line containing "Remote: " arrives within wait_line's default 10 s. An
    // early exit gives false.
    return wait_line(QStringLiteral("Remote: "));
}

void RemoteSystem::stop()
{
    if (!process_)
        return;
    // SIGTERM gives the program an orderly shutdown. After 15 s it is killed. Output is drained
    // afterwards so output() still shows the last lines.
    if (process_->state() != QProcess::NotRunning) {
        ::kill(pid_t(process_->processId()), SIGTERM);
        if (!process_->waitForFinished(15000)) {
            process_->kill();
            process_->waitForFinished(5000);
        }
    }
    read_output();
    process_.reset();
}

void RemoteSystem::read_output()
{
    if (!process_)
        return;
    // partial_ joins lines split across reads. Only text ending in '\n' moves to lines_, and a CR
    // before it stays in the line.
    partial_ += process_->readAllStandardOutput();
    int end;
    while ((end = int(partial_.indexOf('\n'))) >= 0) {
        lines_ << QString::fromUtf8(partial_.left(end));
        partial_.remove(0, end + 1);
    }
}

bool RemoteSystem::wait_line(const QString& text, int timeout_ms)
{
    QDeadlineTimer deadline(timeout_ms);
    for (;;) {
        read_output();
        // Starting at matched_ makes each line match at most once, so two waits for the same text
        // need two lines. Lines already read are checked before the deadline, so they still count
        // after expiry or exit.
        for (int k = matched_; k < lines_.size(); ++k)
            if (lines_[k].contains(text)) {
                matched_ = k + 1;
                return true;
            }
        if (deadline.hasExpired() || !process_ || process_->state() == QProcess::NotRunning)
            return false;
        // Waits in slices of 1 to 100 ms so the deadline and process exit are rechecked often.
        process_->waitForReadyRead(int(std::max<qint64>(1, std::min<qint64>(100, deadline.remainingTime()))));
    }
}

QString RemoteSystem::output()
{
    // An unterminated last fragment in partial_ is not included.
    read_output();
    return lines_.join('\n');
}

}  // namespace tolvane::remote_test
