/*
 * Lets a copy of the program find an earlier copy that uses the same user data folder and talk to
 * it over a local socket whose name comes from a hash of that folder. The copy that claims the
 * socket reads frames per client and queues them in pending_. pump() then hands the queued frames,
 * one by one, to the installed handlers, writing back an optional answer frame and then a result
 * frame. Later copies call exchange(), which reads frames until a result arrives, the timeout
 * passes or the connection closes. hand_over() turns the command-line argument into either a
 * load-file data frame or a forward query.
 */
#include "remote/single_instance.h"

#include "core/profile_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <algorithm>

namespace tolvane::instance {
namespace {

// Connections served at once, and frames one connection may have waiting;
// a client beyond either is disconnected, so none can crowd out the others.
constexpr int kMaxClients = 16;
constexpr size_t kMaxPendingPerClient = 16;

}  // namespace

QString socket_path(const QString& user_data_path)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    QFileInfo data(user_data_path);
    // The canonical path is used when the folder exists, otherwise a cleaned absolute path, so two
    // spellings of one folder give the same socket. Only the first 16 hex digits of the SHA-256
    // are used.
    const QString key_source =
        data.exists() ? data.canonicalFilePath() : QDir::cleanPath(data.absoluteFilePath());
    const QByteArray key =
        QCryptographicHash::hash(key_source.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return folder + QStringLiteral("/TolvaneMutex-") + QString::fromLatin1(key);
}

bool multi_instance_allowed(const QString& user_data_path)
{
    const ProfileFile ini(QDir(user_data_path).filePath(QStringLiteral("dnc.ini")));
    return ini.read_bool(QStringLiteral("Tolvane"), QStringLiteral("MultiInstance"), false);
}

// ---- server

InstanceServer::InstanceServer(const QString& path) : path_(path), server_(new QLocalServer(this))
{
    // UserAccessOption restricts connections to the current user.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->setMaxPendingConnections(kMaxClients);
    connect(server_, &QLocalServer::newConnection, this, &InstanceServer::accept);
}

InstanceServer::~InstanceServer()
{
    server_->close();  // removes the socket file
}

InstanceServer::Claim InstanceServer::claim(const QString& path,
                                            std::unique_ptr<InstanceServer>* server,
                                            QString* error)
{
    // A copy that answers owns the name. A socket file nobody answers on
    // was left by a copy that ended without closing it.
    {
        QLocalSocket probe;
        probe.connectToServer(path);
        // A copy that accepts within 3 s counts as running, and this process does not listen.
        if (probe.waitForConnected(3000)) {
            probe.disconnectFromServer();
            return Claim::Running;
        }
    }
    // The stale socket file must be removed first, because listening on a path where a socket file
    // already exists fails.
    if (QFileInfo::exists(path))
        QLocalServer::removeServer(path);
    std::unique_ptr<InstanceServer> s(new InstanceServer(path));
    if (!s->server_->listen(path)) {
        *error = QStringLiteral("cannot listen on %1: %2").arg(path, s->server_->errorString());
        return Claim::Failed;
    }
    *server = std::move(s);
    return Claim::Owned;
}

void InstanceServer::set_handlers(InstanceHandlers handlers)
{
    handlers_ = std::move(handlers);
    pump();
}

void InstanceServer::accept()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        // The new socket is already a child, so more than kMaxClients direct socket children means
        // this one is over the limit; it is aborted and deleted later.
        if (findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly).size() > kMaxClients) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes that arrived before readyRead was connected are read at once.
        if (socket->bytesAvailable() > 0)
            read(socket);
    }
}

void InstanceServer::read(QLocalSocket* socket)
{
    // Partial frames are kept between reads in a property on the socket, so each client's stream
    // is put back together on its own.
    QByteArray buffer = socket->property("tolvane_buffer").toByteArray() + socket->readAll();
    bool bad = false;
    // This client's frames already waiting count toward kMaxPendingPerClient. With 15 waiting, a
    // read holding two frames queues one, and then the client is dropped with all of its frames.
    size_t waiting = 0;
    for (const Pending& p : pending_)
        waiting += p.socket == socket;
    while (std::optional<Frame> f = take_frame(buffer, &bad)) {
        // Only the server sends result frames, so a result frame from a client counts as bad
        // input.
        if (f->kind == KindResult || ++waiting > kMaxPendingPerClient) {
            bad = true;
            break;
        }
        pending_.push_back({socket, std::move(*f)});
    }
    if (bad) {
        // Not a client of this socket: it is dropped, with its waiting frames.
        std::erase_if(pending_, [socket](const Pending& p) { return p.socket == socket; });
        socket->abort();
        return;
    }
    // Bytes of an incomplete frame are stored back for the next read.
    socket->setProperty("tolvane_buffer", buffer);
    pump();
}

void InstanceServer::pump()
{
    // One message at a time, in the order they came: a message's handling
    // may ask the operator, and messages read meanwhile wait their turn.
    if (busy_ || !handlers_.data)
        return;
    // While busy_ is set, a pump() reached from inside a handler returns at once, and the outer
    // loop picks up the newly queued frames.
    busy_ = true;
    while (!pending_.empty()) {
        Pending p = std::move(pending_.front());
        pending_.pop_front();
        if (p.socket)
            answer(p.socket, p.frame);  // the client may have left meanwhile
    }
    busy_ = false;
}

void InstanceServer::answer(QPointer<QLocalSocket> socket, const Frame& frame)
{
    quint32 result = 0;
    QString name;
    bool answered = false;
    // Data frames rely on handlers_.data, which pump() checks before handling any frame. A query
    // with no query handler gets result 0, and only the low 16 bits of a query's code are passed
    // on.
    if (frame.kind == KindData)
        result = handlers_.data(frame.code, record_text(frame.bytes));
    else if (handlers_.query)
        result = handlers_.query(frame.code & 0xffff, &name, &answered);
    if (!socket)
        return;  // the client left while its message was handled (a question may take long)
    // The answer frame goes before the result frame, because the client stops reading once it sees
    // a result.
    if (answered)
        socket->write(encode_frame(data_frame(CodeAnswer, name)));
    socket->write(encode_frame({KindResult, result, {}}));
    socket->flush();
}

// ---- client

std::vector<Frame> exchange(const QString& path, const Frame& frame, int timeout_ms,
                            QString* error)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    // Connecting waits at most 5 s, even when the overall timeout is longer.
    if (!socket.waitForConnected(std::min(timeout_ms, 5000))) {
        *error = QStringLiteral("cannot reach %1: %2").arg(path, socket.errorString());
        return {};
    }
    socket.write(encode_frame(frame));
    socket.flush();
    QElapsedTimer clock;
    clock.start();
    std::vector<Frame> frames;
    QByteArray buffer;
    for (;;) {
        bool bad = false;
        while (std::optional<Frame> f = take_frame(buffer, &bad)) {
            frames.push_back(std::move(*f));
            if (frames.back().kind == KindResult)
                return frames;
        }
        if (bad) {
            *error = QStringLiteral("the running copy answered with a frame it should not send");
            return {};
        }
        // The overall timeout counts from when the request was sent, and each wait for data lasts
        // at most 1 s.
        const qint64 left = timeout_ms - clock.elapsed();
        if (left <= 0 || socket.state() != QLocalSocket::ConnectedState) {
            // Buffered bytes are still read after the timeout or a close, so a result sent just
            // before the close is found.
            if (socket.bytesAvailable() > 0) {
                buffer += socket.readAll();
                continue;
            }
            *error = left <= 0 ? QStringLiteral("the running copy did not answer in time")
                               : QStringLiteral("the running copy closed the connection");
            return {};
        }
        if (socket.waitForReadyRead(int(std::min<qint64>(left, 1000))))
            buffer += socket.readAll();
    }
}

bool hand_over(const QString& path, const QString& argument, int timeout_ms, QString* error)
{
    const QFileInfo file(argument);
    // An argument naming an existing file is sent as its absolute path; a folder, a missing file
    // or an empty argument becomes the forward query. exchange() returns frames only when a result
    // frame arrived, so the result is true exactly then, whatever value that result carries.
    const Frame frame = !argument.isEmpty() && file.isFile()
                            ? data_frame(CodeLoadFile, file.absoluteFilePath())
                            : Frame{KindQuery, QueryForward, {}};
    return !exchange(path, frame, timeout_ms, error).empty();
}

}  // namespace tolvane::instance
