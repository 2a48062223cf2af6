/*
 * Implements the ctl command line. run_ctl parses options and the command word, then for each
 * command checks its argument count, confirms the service is on the bus and makes one /Control
 * call through CtlClient, returning that call's exit code. send and receive subscribe to signals
 * before their call and then wait for the transfer's end, unless --no-wait is given. machines
 * decodes the reply into MachineSummary records and prints them as an aligned table or a compact
 * JSON array. Every argument error returns CtlUsage after printing the usage text.
 */
#include "remote/ctl_command.h"

#include "remote/automation_service.h"
#include "remote/automation_status_board.h"
#include "remote/ctl_client.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace tolvane {
namespace {

const char kUsage[] =
    "Usage: tolvane ctl [--json] [--system-bus] [--timeout SECONDS] COMMAND\n"
    "Commands:\n"
    "  machines                           list the machines: name, mode, state, progress, file, status\n"
    "  send MACHINE FILE [--no-wait]      send FILE and wait for the end of the send\n"
    "  receive MACHINE [FILE] [--no-wait] start a reception, wait for its end, save it as FILE\n"
    "  reset MACHINE                      reset the machine\n"
    "  autoserve MACHINE on|off           turn auto serve on or off (until the next start)\n"
    "  note MACHINE TEXT                  show TEXT as the machine's status\n"
    "  watch                              print status changes as they happen, until interrupted\n"
    "Exit codes: 0 done, 1 failed, 2 usage, 3 Tolvane not reachable, 4 no such machine,\n"
    "            5 machine busy, 6 timeout.\n";

int usage(const QString& problem)
{
    // An empty problem prints only the usage text; either way everything goes to standard error
    // and the result is CtlUsage (2).
    if (!problem.isEmpty())
        std::fprintf(stderr, "tolvane ctl: %s\n", problem.toLocal8Bit().constData());
    std::fputs(kUsage, stderr);
    return CtlUsage;
}

QString pad(const QString& text, qsizetype width) { return text.leftJustified(width); }

void print_machines(const QList<automation::MachineSummary>& list, bool json)
{
    if (json) {
        QJsonArray array;
        for (const auto& m : list)
            array.append(QJsonObject{{"name", m.name}, {"mode", m.mode}, {"state", m.state},
                                     {"status", m.status}, {"file", m.file},
                                     {"progress", m.progress}});
        // The whole list is printed as one compact line, which a script can read as one JSON
        // value.
        std::printf("%s\n", QJsonDocument(array).toJson(QJsonDocument::Compact).constData());
        return;
    }
    // The starting widths are the header lengths: "MACHINE" is 7, "MODE" 4, "STATE" 5 and "FILE"
    // 4. A name such as "Vertical-10" (11 characters) widens the first column to 11. The progress
    // column is fixed at 8, the length of "PROGRESS", and status stays last and unpadded.
    qsizetype w_name = 7, w_mode = 4, w_state = 5, w_file = 4;
    for (const auto& m : list) {
        w_name = std::max(w_name, m.name.size());
        w_mode = std::max(w_mode, m.mode.size());
        w_state = std::max(w_state, m.state.size());
        w_file = std::max(w_file, m.file.size());
    }
    auto row = [&](const QString& name, const QString& mode, const QString& state,
                   const QString& progress, const QString& file, const QString& status) {
        const QString line = pad(name, w_name) + "  " + pad(mode, w_mode) + "  " + pad(state, w_state)
                             + "  " + pad(progress, 8) + "  " + pad(file, w_file) + "  " + status;
        // trimmed drops the trailing spaces the padding leaves when status and file are empty.
        std::printf("%s\n", line.trimmed().toLocal8Bit().constData());
    };
    row("MACHINE", "MODE", "STATE", "PROGRESS", "FILE", "STATUS");
    for (const auto& m : list)
        row(m.name, m.mode, m.state, QString::number(m.progress, 'f', 0) + '%', m.file, m.status);
}

}  // namespace

int run_ctl(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // QCoreApplication must exist before any D-Bus call or event loop; mid(2) drops the program
    // path and "ctl".
    QStringList args = QCoreApplication::arguments().mid(2);  // after "tolvane ctl"

    bool json = false, system_bus = false, wait = true;
    int timeout_s = 0;
    QStringList words;
    // Options may come anywhere. Once the first word has been seen, an unknown "--x" is taken as a
    // word, such as part of a note's text, instead of being a usage error.
    for (qsizetype k = 0; k < args.size(); ++k) {
        const QString& a = args[k];
        if (a == "--json")
            json = true;
        else if (a == "--system-bus")
            system_bus = true;
        else if (a == "--no-wait")
            wait = false;
        else if (a == "--timeout") {
            bool ok = false;
            // A missing value leaves ok false. For example, "--timeout 30" gives 30, while
            // "--timeout abc" or "--timeout -5" is a usage error; ++k skips the value.
            timeout_s = k + 1 < args.size() ? args[k + 1].toInt(&ok) : 0;
            if (!ok || timeout_s < 0)
                return usage("--timeout needs a number of seconds");
            ++k;
        } else if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return CtlOk;
        } else if (a == "--")
            words << args.mid(k + 1), k = args.size();
        else if (a.startsWith("--") && words.isEmpty())
            return usage("unknown option " + a);
        else
            words << a;
    }
    if (words.isEmpty())
        return usage("no command given");
    // Only the command word is lower-cased; machine names and other arguments keep their case.
    const QString command = words.takeFirst().toLower();

    automation::register_automation_types();
    CtlClient client(system_bus ? QDBusConnection::systemBus() : QDBusConnection::sessionBus(), json);

    // need checks that the word count lies between least and most; a most of -1 means no upper
    // limit, which note uses for its free text.
    auto need = [&](qsizetype least, qsizetype most) {
        return words.size() >= least && (most < 0 || words.size() <= most);
    };
    // A file named on the command line is taken from the caller's own
    // working folder, which the server cannot know.
    auto absolute = [](const QString& file) { return QFileInfo(file).absoluteFilePath(); };

    if (command == "machines") {
        if (!need(0, 0))
            return usage("machines takes no arguments");
        if (const int code = client.check_service())
            return code;
        QDBusMessage reply;
        if (const int code = client.call("ListMachines", {}, &reply))
            return code;
        QList<automation::MachineSummary> list;
        // The first reply argument is a QDBusArgument, streamed into the list of summaries.
        qvariant_cast<QDBusArgument>(reply.arguments().value(0)) >> list;
        print_machines(list, json);
        return CtlOk;
    }
    if (command == "send" || command == "receive") {
        const bool send = command == "send";
        // send takes exactly MACHINE FILE; receive takes MACHINE and optionally FILE.
        if (send ? !need(2, 2) : !need(1, 2))
            return usage(send ? "send needs MACHINE FILE" : "receive needs MACHINE [FILE]");
        if (const int code = client.check_service())
            return code;
        // Subscribing before the call keeps a transfer that ends quickly from signalling before
        // the client listens.
        if (wait && !client.listen()) {
            client.print_error("unreachable", "cannot listen to Tolvane's signals");
            return CtlUnreachable;
        }
        const QString machine = words[0];
        // Without FILE, Receive is called with an empty string as the file.
        const QString file = words.size() > 1 ? absolute(words[1]) : QString();
        if (const int code = client.call(send ? "Send" : "Receive", {machine, file}))
            return code;
        if (!wait)
            return CtlOk;
        // timeout_s 0 waits without limit.
        return client.wait_transfer(machine, send ? "send" : "receive", timeout_s);
    }
    if (command == "reset") {
        if (!need(1, 1))
            return usage("reset needs MACHINE");
        if (const int code = client.check_service())
            return code;
        return client.call("Reset", {words[0]});
    }
    if (command == "autoserve") {
        // Only the exact lower-case words "on" and "off" are accepted; "on" becomes true in the
        // call.
        if (!need(2, 2) || (words[1] != "on" && words[1] != "off"))
            return usage("autoserve needs MACHINE on|off");
        if (const int code = client.check_service())
            return code;
        return client.call("SetAutoServe", {words[0], words[1] == "on"});
    }
    if (command == "note") {
        if (!need(2, -1))
            return usage("note needs MACHINE TEXT");
        if (const int code = client.check_service())
            return code;
        // The remaining words are joined with single spaces, so "note Mill part done" sends "part
        // done".
        return client.call("Note", {words[0], words.mid(1).join(' ')});
    }
    if (command == "watch") {
        if (!need(0, 0))
            return usage("watch takes no arguments");
        if (const int code = client.check_service())
            return code;
        if (!client.listen()) {
            client.print_error("unreachable", "cannot listen to Tolvane's signals");
            return CtlUnreachable;
        }
        return client.watch();
    }
    return usage("unknown command " + command);
}

}  // namespace tolvane
