#pragma once
// The remote's request handling: one call per request, on the server's
// connection threads (or any thread). Everything it reads of the machines and
// every change it makes goes through the main-thread hand-over. A request
// with parameters makes the whole browsing state anew from what it names and
// its machine, so it works on its own copy and publishes it whole; no lock is
// held while waiting for the main thread, and requests from many clients
// share one main-thread wake-up. Transfers are never started here: the
// command is handed to the main thread (remote_commands.h).

#include "remote/remote_query.h"

#include <QByteArray>
#include <QString>

#include <mutex>
#include <string>

namespace tolvane::remote {

// The machine index the remote's hand-overs name: marked closing while the
// server stops, so that no connection thread waits for a main thread that is
// waiting for it.
constexpr int kRemoteHandOver = -2;

struct RemoteAnswer {
    int status = 200;  // 200; 403 without the token; 503 while closing
    QByteArray body;   // UTF-8 text
};

class RemoteHandler {
public:
    // The shared secret every request must carry; empty: none.
    void set_token(const QString& token);
    bool token_required() const;

    // Handles one request. `authorization` is the Authorization header's
    // value, if any.
    RemoteAnswer handle(RemoteParams params, const std::string& authorization);

    // Forgets the browsing state (a new server start).
    void reset_state();

    struct BrowseState {
        QString folder = QStringLiteral("/");  // ends in '/'; "/" the root list
        QString mask = QStringLiteral("*");
        QString file_name;
        int machine = 0;       // the machine the last request named (its index)
        QString machine_name;  // the name as given, for the machine block
    };
    BrowseState state() const;

private:
    bool token_ok(const RemoteParams& params, const std::string& authorization) const;
    RemoteAnswer handle_connect();
    RemoteAnswer handle_command(const RemoteParams& params);
    // Makes the state the request's: unless a request that reached the main
    // thread later has published its own already (the last one in the main
    // thread's order wins, as the machine selection does).
    void publish(const BrowseState& s, quint64 order);

    mutable std::mutex token_mutex_;
    QByteArray token_;

    quint64 main_order_ = 0;  // main thread only: requests in the order they reached it

    mutable std::mutex mutex_;  // the browsing state; held only to copy it
    BrowseState state_;
    quint64 state_order_ = 0;
};

}  // namespace tolvane::remote
