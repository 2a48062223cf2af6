#pragma once
// One running Tolvane per user and user data folder. The first start owns
// a local socket (TolvaneMutex-<key> in the user's runtime folder, reachable
// by the same user only); a later start on the same data folder hands its
// file to the running copy over that socket and ends. Other programs of the
// user load files and ask for the current machine through the same socket
// (see instance_message.h). A socket left behind by a crashed copy is taken
// over. The key tells data folders apart, so that setups on other data
// folders (a demo, a test, a service) run side by side.

#include "remote/instance_message.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace tolvane::instance {

// The socket's full path for a user data folder.
QString socket_path(const QString& user_data_path);
// [Tolvane] MultiInstance of the data folder's dnc.ini: 1 lets copies run
// side by side without the socket.
bool multi_instance_allowed(const QString& user_data_path);

// The running copy's answers to the socket's messages, given by the face.
struct InstanceHandlers {
    // A data frame (code and text); returns the result.
    std::function<quint32(quint32 code, const QString& text)> data;
    // A query; returns the result and sets `answer` when a data frame with
    // code 1 goes back first.
    std::function<quint32(quint32 function, QString* answer, bool* answered)> query;
};

class InstanceServer : public QObject {
    Q_OBJECT
public:
    enum class Claim { Owned, Running, Failed };
    // Owns the socket at `path` (into `server`), or finds that a copy runs
    // there. A socket file nobody answers on is removed and taken over.
    static Claim claim(const QString& path, std::unique_ptr<InstanceServer>* server,
                       QString* error);

    ~InstanceServer() override;
    QString path() const { return path_; }
    // Messages are answered once the handlers are given; until then they
    // wait (the system is still starting).
    void set_handlers(InstanceHandlers handlers);

private:
    explicit InstanceServer(const QString& path);
    void accept();
    void read(QLocalSocket* socket);
    void pump();
    void answer(QPointer<QLocalSocket> socket, const Frame& frame);

    struct Pending {
        QPointer<QLocalSocket> socket;
        Frame frame;
    };
    QString path_;
    QLocalServer* server_ = nullptr;
    InstanceHandlers handlers_;
    std::deque<Pending> pending_;
    bool busy_ = false;
};

// A client's exchange: sends `frame` and collects the frames that come back
// up to and including the result. Empty, with `error` set, when the socket
// cannot be reached or the answer does not come within `timeout_ms`.
std::vector<Frame> exchange(const QString& path, const Frame& frame, int timeout_ms,
                            QString* error);

// What a second start sends: the file (made absolute) when `argument` names
// an existing file, else the request to come forward. True when the
// running copy answered.
bool hand_over(const QString& path, const QString& argument, int timeout_ms, QString* error);

}  // namespace tolvane::instance
