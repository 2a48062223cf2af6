/*
 * Answers the remote's HTTP requests: checks the access token, then either reports the connection
 * state or builds a status, folder, file or machine text for one command. Every read of machines
 * and settings and every command hand-over goes through run_on_main_blocking; a false return there
 * means the server is stopping and becomes a 503. handle_command takes the machine context and an
 * order number in one main-thread visit, lets answer_command work on its own BrowseState copy,
 * then publishes it, and publish drops a copy whose order is older than the one already stored.
 */
#include "remote/remote_handler.h"

#include "core/machine_table.h"
#include "core/main_thread.h"
#include "core/status.h"
#include "port/port_layer.h"
#include "remote/remote_browse.h"
#include "remote/remote_commands.h"
#include "remote/remote_machines.h"
#include "remote/remote_texts.h"

#include <QFile>
#include <QFileInfo>

#include <openssl/crypto.h>

namespace tolvane::remote {
namespace {

RemoteAnswer text_answer(const QString& text) { return {200, text.toUtf8()}; }

// Runs fn on the main thread; false while the server stops.
bool on_main(const std::function<void()>& fn) { return run_on_main_blocking(kRemoteHandOver, fn); }

// No body: the main thread could not be reached because the server is stopping.
RemoteAnswer closing_answer() { return {503, {}}; }

// At most kMaxViewBytes + 1 bytes of the file: enough to tell a larger one.
bool read_view_bytes(const QString& path, QByteArray* bytes)
{
    QFile f(path);
    // A file that cannot be opened reports false, which VIEWFILE answers as not found.
    if (!f.open(QIODevice::ReadOnly))
        return false;
    *bytes = f.read(kMaxViewBytes + 1);
    return true;
}

using BrowseState = RemoteHandler::BrowseState;

// The status block of the answers.
QString status_text(const MachineContext& ctx, const BrowseState& s, const QString& status)
{
    StatusBlock b;
    b.default_ext = ctx.default_ext;
    b.mask = s.mask;
    b.mode = status_mode(ctx.auto_serve, ctx.binary);
    b.status = status;
    b.file_name = s.file_name;
    b.path = s.folder;
    return status_block(b);
}

// The answer to a request with parameters for a machine that exists, and the
// mask and folder it leaves in `s` (the request's own copy of the state, its
// file name and machine already set).
RemoteAnswer answer_command(const RemoteParams& params, const QString& command,
                            const MachineContext& ctx, const QStringList& root_folders,
                            BrowseState& s)
{
    // Each status text is built when called, from s as it is then, so commands that move the
    // folder or change the mask first report the new values.
    auto status_of = [&](const QString& status) { return status_text(ctx, s, status); };

    // The machine's defaults for a request without a folder.
    auto set_remote_folder = [&](const QString& folder) {
        QString f = folder;
        if (f.isEmpty()) {
            // Example: with filtering on and default extension ".nc" the mask becomes "*.nc"; with
            // filtering off or no extension it is "*". The mask is only reset when no folder was
            // given.
            s.mask = ctx.filter_files && !ctx.default_ext.isEmpty() ? "*" + ctx.default_ext
                                                                    : QStringLiteral("*");
            f = ctx.read_folder;
        }
        // Without a read folder the remote shows the list of roots (never the
        // whole computer).
        s.folder = f.isEmpty() ? kRootList : remote_folder_text(f);
    };
    // The machine's home: its mask, and its read folder when it has one.
    auto home_folder = [&] {
        // When the machine has no read folder, the folder it had is kept rather than the root list
        // set_remote_folder would pick; the mask is reset either way.
        const QString folder = s.folder;
        set_remote_folder(QString());
        if (ctx.read_folder.isEmpty())
            s.folder = folder;
    };

    QString mask = params.value(QStringLiteral("mask"));
    // Each "**" becomes "*", so "a**b" turns into "a*b"; an empty mask then means every name.
    mask.replace(QStringLiteral("**"), QStringLiteral("*"));
    s.mask = mask.isEmpty() ? QStringLiteral("*") : mask;
    // Applied before any command, so each branch below starts from the requested folder, or the
    // machine's defaults when none was given.
    set_remote_folder(params.value(QStringLiteral("path")).trimmed());

    // Built from the roots fetched on the main thread; the constructor resolves each root here, on
    // the connection thread.
    const BrowseRoots roots(root_folders);
    auto listing = [&](const QString& status) {
        // A mask with a dot, such as "*.nc", filters only files and sub-folders are listed
        // unfiltered; a mask such as "AB*" filters both.
        const QString pattern = s.mask.contains('.') ? QStringLiteral("*") : s.mask;
        return text_answer(status_of(status) + folder_block(s.folder, roots.folders(s.folder, pattern))
                           + file_block(roots.files(s.folder, s.mask)));
    };
    auto read_status = [&](int machine, QString* status) {
        return on_main([&] { *status = status_label(machine); });
    };

    // The reset itself runs later from the queued command; this visit only queues it and marks the
    // port ready, and a second visit reads the status label.
    if (command == "RESET") {
        s.mask = QStringLiteral("*");
        const int m = ctx.machine;
        if (!on_main([&] {
                queue_remote_command(RemoteReset);
                if (machine_exists(m))
                    comm_ready(m);
            }))
            return closing_answer();
        QString status;
        if (!read_status(m, &status))
            return closing_answer();
        return text_answer(status_of(status));
    }
    if (command == "SEND" || command == "RECEIVE") {
        const bool send = command == "SEND";
        const int m = ctx.machine;
        bool busy = false;
        QString busy_name;
        // Queueing and the busy check happen in one main-thread visit, so no transfer can start
        // between them.
        if (!on_main([&] {
                if (!machine_exists(m))
                    return;
                MachineSettingsRecord& r = machine_record(m);
                // While the machine is sending, nothing is queued and the answer names the file in
                // transfer.
                if (machine_sending(m)) {
                    busy = true;
                    busy_name = r.nc_filename;
                    return;
                }
                const QString name = complete_file_name(s.file_name);
                // Set before queueing so carry_out_remote_command finds the name in
                // global_filename.
                r.global_filename = name;
                if (!send) {
                    queue_remote_command(RemoteReceive);
                    return;
                }
                // root_folders is filled only for browsing commands, so the roots are read here; a
                // send is queued only for an existing file inside them.
                const BrowseRoots send_roots(browse_root_folders());
                if (send_roots.file_allowed(name))
                    queue_remote_command(RemoteSend);
                else
                    note(m, QStringLiteral("File not found:") + name);
            }))
            return closing_answer();
        if (busy)
            return text_answer(busy_text(busy_name));
        QString status;
        if (!read_status(m, &status))
            return closing_answer();
        return text_answer(short_status_block(ctx.auto_serve, status));
    }
    if (command == "LOG")
        return text_answer(QString());
    if (command == "STATUS") {
        // Without a file name, STATUS returns to the machine's home mask and folder before
        // reporting.
        if (s.file_name.isEmpty())
            home_folder();
        // In single-machine mode the machine block shows the dropdown's selection, not the name
        // the request gave.
        return text_answer(status_of(ctx.status) + machine_block(ctx.names, ctx.multi ? s.machine_name : ctx.selected_name));
    }
    if (command == "NOTIFY")
        return text_answer(short_status_block(ctx.auto_serve, ctx.status));
    if (command == "MACHINE")
        return text_answer(status_of(ctx.status) + folder_block(s.folder, roots.folders(s.folder, s.mask.contains('.') ? QStringLiteral("*") : s.mask))
                           + machine_block(ctx.names, ctx.multi ? s.machine_name : ctx.selected_name));
    if (command == "FOLDERS") {
        // A folder that is neither the root list nor an allowed existing folder falls back to the
        // read folder; without one it stays, and folders() lists nothing for it.
        if (!roots.is_root_list(s.folder) && !roots.folder_allowed(s.folder) && !ctx.read_folder.isEmpty())
            set_remote_folder(ctx.read_folder);
        return listing(QStringLiteral("Folders Loaded"));
    }
    if (command == "UPLEVEL") {
        if (!roots.is_root_list(s.folder)) {
            // Going up from a root itself leads to the root list, never to the folder above the
            // root.
            if (roots.is_root(s.folder)) {
                s.folder = kRootList;
            } else {
                // Example: "/data/nc/" is chopped to "/data/nc", then kept up to its last '/',
                // giving "/data/".
                QString parent = s.folder;
                parent.chop(1);
                parent = parent.left(parent.lastIndexOf('/') + 1);
                // A parent outside the roots goes to the read folder, or stays where it was when
                // there is none.
                if (parent.isEmpty() || !roots.folder_allowed(parent))
                    parent = ctx.read_folder.isEmpty() ? s.folder : ctx.read_folder;
                set_remote_folder(parent);
            }
        }
        return listing(QStringLiteral("Folders Loaded"));
    }
    if (command == "DOWNLEVEL") {
        const QString down = params.value(QStringLiteral("downfolder")).trimmed();
        // From the root list, downfolder must be a whole root path; elsewhere it is a name
        // appended to the current folder, e.g. "/data/" and "nc" give "/data/nc/".
        const QString wanted = remote_folder_text(roots.is_root_list(s.folder) ? down : s.folder + down);
        // An empty name, the root list or a folder outside the roots answers an empty text and
        // leaves the folder as it was.
        if (down.isEmpty() || roots.is_root_list(wanted) || !roots.folder_allowed(wanted))
            return text_answer(QString());
        s.folder = wanted;
        return listing(QStringLiteral("Folders Loaded"));
    }
    if (command == "VIEWFILE") {
        QString name;
        QStringList view_roots;
        if (!on_main([&] {
                // Only name completion and fetching the roots need the main thread; the roots
                // check and the read then run on this thread.
                name = complete_file_name(s.file_name);
                view_roots = browse_root_folders();
            }))
            return closing_answer();
        QByteArray bytes;
        if (!BrowseRoots(view_roots).file_allowed(name) || !read_view_bytes(name, &bytes))
            return text_answer(file_not_found_text());
        return text_answer(file_view_text(ctx.status, name, bytes));
    }
    if (command == "SEARCH")
        return listing(QStringLiteral("Search: ") + s.mask);
    if (command == "HOMEFOLDER") {
        home_folder();
        return listing(QStringLiteral("Folders Loaded"));
    }
    // An unknown command echoes the trimmed path parameter back as text.
    return text_answer(params.value(QStringLiteral("path")).trimmed());
}

}  // namespace

void RemoteHandler::set_token(const QString& token)
{
    std::lock_guard lock(token_mutex_);
    // Kept as UTF-8 bytes, so parameter and header values are compared byte for byte.
    token_ = token.toUtf8();
}

bool RemoteHandler::token_required() const
{
    std::lock_guard lock(token_mutex_);
    return !token_.isEmpty();
}

bool RemoteHandler::token_ok(const RemoteParams& params, const std::string& authorization) const
{
    std::lock_guard lock(token_mutex_);
    if (token_.isEmpty())
        return true;
    auto same = [this](const QByteArray& given) {
        // Compared in constant time, so the answer's timing tells nothing.
        return given.size() == token_.size()
               && CRYPTO_memcmp(given.constData(), token_.constData(), size_t(token_.size())) == 0;
    };
    // The token parameter is tried first; the header is checked when it is missing or differs.
    if (params.has(QStringLiteral("token")) && same(params.value(QStringLiteral("token")).toUtf8()))
        return true;
    const std::string bearer = "Bearer ";
    // The scheme word matches in any case, and the rest is trimmed, so "bearer  abc " matches the
    // token "abc"; a header of just "Bearer " is refused by the length test.
    if (authorization.size() > bearer.size()
        && QByteArray::fromStdString(authorization.substr(0, bearer.size())).toLower() == "bearer "
        && same(QByteArray::fromStdString(authorization.substr(bearer.size())).trimmed()))
        return true;
    return false;
}

void RemoteHandler::reset_state()
{
    std::lock_guard lock(mutex_);
    state_ = BrowseState();
}

RemoteHandler::BrowseState RemoteHandler::state() const
{
    std::lock_guard lock(mutex_);
    return state_;
}

void RemoteHandler::publish(const BrowseState& s, quint64 order)
{
    std::lock_guard lock(mutex_);
    // An equal order is accepted; an older order never replaces the state of a newer one.
    if (order < state_order_)
        return;
    state_order_ = order;
    state_ = s;
}

RemoteAnswer RemoteHandler::handle(RemoteParams params, const std::string& authorization)
{
    if (!token_ok(params, authorization))
        return {403, {}};
    // Removed before the empty test, so a request carrying only the token counts as a connect and
    // no command sees it.
    params.remove(QStringLiteral("token"));
    return params.empty() ? handle_connect() : handle_command(params);
}

RemoteAnswer RemoteHandler::handle_connect()
{
    // A connect changes nothing: it reports the machine the published state last named.
    const BrowseState s = state();
    MachineContext ctx;
    if (!on_main([&] { ctx = machine_context(s.machine); }))
        return closing_answer();
    return text_answer(status_text(ctx, s, QStringLiteral("Connected")));
}

RemoteAnswer RemoteHandler::handle_command(const RemoteParams& params)
{
    const QString command = params.value(QStringLiteral("command")).toUpper();
    // The app's names may come encoded twice: the second decoding resolves
    // what the server's own left, and the roots check below sees the result.
    const QString file_name = percent_decode(params.value(QStringLiteral("filename")).toStdString(), false);
    const QString machine_name = params.value(QStringLiteral("machine"));

    // Only these commands need the roots, so the others skip building the list on the main thread.
    const bool browsing = command == "FOLDERS" || command == "UPLEVEL" || command == "DOWNLEVEL"
                          || command == "SEARCH" || command == "HOMEFOLDER" || command == "MACHINE";
    MachineContext ctx;
    QStringList root_folders;
    quint64 order = 0;
    if (!on_main([&] {
            ctx = request_machine(machine_name);
            if (browsing)
                root_folders = browse_root_folders();
            // Taken in the same visit as the machine selection, so publish orders the states as
            // the selections were made.
            order = ++main_order_;
        }))
        return closing_answer();

    // Everything below but the mask and the folder of a request without a
    // machine is made anew here, so the request's own copy is its whole state.
    BrowseState s;
    if (!ctx.ok)
        s = state();
    s.file_name = file_name;
    s.machine = ctx.index;
    s.machine_name = machine_name.isEmpty() ? ctx.selected_name : machine_name;
    // Without a machine the answer is empty, but the request's file and machine name are still
    // published.
    if (!ctx.ok) {
        publish(s, order);
        return text_answer(QString());
    }
    const RemoteAnswer answer = answer_command(params, command, ctx, root_folders, s);
    publish(s, order);
    return answer;
}

}  // namespace tolvane::remote
