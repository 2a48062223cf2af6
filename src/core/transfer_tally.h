#pragma once
// The tally of the transfer a machine is doing now, for the transfer journal:
// the file, who started it and when, and how it ended. What went over the
// line (the byte and line counts and the running SHA-256) is counted in the
// machine's one transfer counter (core/transfer_meter.h), which the serial
// threads (send worker, port event thread) feed. The actions begin and end
// the tally on the main thread. An ended tally becomes a TransferRecord that
// is handed to the listeners (the journal's writer queue, the headless status
// line), so no serial thread ever waits for the disk.

#include "core/transfer_meter.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace tolvane {

// Who started a transfer.
enum class TransferOrigin { Button, Request, Remote, Dbus, Script, Ctl };
QString transfer_origin_name(TransferOrigin origin);

struct TransferRecord {
    qint64 id = 0;            // row id once stored (0 before)
    QString machine;
    QString direction;        // "send" or "receive"
    QString kind;             // "program", "direct", "binary", "mazatrol"
    QString file;             // the file sent, or where the reception went
    qint64 bytes = 0;         // bytes over the line (after every conversion)
    qint64 lines = 0;         // program lines over the line (0 for binary)
    QString line_sha256;      // hex SHA-256 of those bytes
    QString file_sha256;      // hex SHA-256 of the file (filled in by the journal's writer)
    QDateTime start;          // first byte over the line, else the start of the action (UTC)
    QDateTime end;            // UTC
    QString outcome;          // "finished", "cancelled" or "error"
    QString error;            // the error text when outcome is "error"
    QString origin;           // transfer_origin_name
    double seconds() const { return start.msecsTo(end) / 1000.0; }
};

namespace transfer_tally {

// The origin of the transfers that actions start while the scope lives (main
// thread; scopes nest). Without a scope a transfer of a machine in auto serve
// counts as a request, any other as the operator's button.
class OriginScope {
public:
    explicit OriginScope(TransferOrigin origin);
    ~OriginScope();
    OriginScope(const OriginScope&) = delete;
    OriginScope& operator=(const OriginScope&) = delete;

private:
    std::optional<TransferOrigin> previous_;
};
std::optional<TransferOrigin> scoped_origin();

// Starts the machine's tally (main thread). A tally still open on the machine
// is ended first: as cancelled when bytes went over the line, dropped when not.
void begin(int machine, const QString& machine_name, TransferDirection direction,
           const QString& kind, const QString& file, TransferOrigin origin);
bool active(int machine);
std::optional<TransferDirection> direction(int machine);
// Names the file once it is known (the saved name of a reception).
void set_file(int machine, const QString& file);
// A write or read error of the transfer; the end then reports "error".
void set_error(int machine, const QString& error);


enum class Outcome { Finished, Cancelled, Error };
// Ends the tally and hands the record to the listeners (main thread). A
// reception that ends cancelled before any byte came is dropped: nothing was
// transferred. Returns the record handed on.
std::optional<TransferRecord> end(int machine, Outcome outcome, const QString& error = {});
// Ends the tally without a record (a request that was only a command).
void drop(int machine);

// Listeners of ended transfers (installed at start-up, main thread).
using Listener = std::function<void(const TransferRecord&)>;
// Returns the listener's id for remove_listener.
int add_listener(Listener listener);
void remove_listener(int id);

}  // namespace transfer_tally
}  // namespace tolvane
