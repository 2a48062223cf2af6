/*
 * Keeps at most one open tally per machine number in a map guarded by g_mutex and turns it into a
 * TransferRecord when end takes it out. begin fills the record's file, origin and start, and
 * set_file and set_error amend it while it is open. The byte and line figures are not counted
 * here: begin opens the transfer counter's journal count for the same direction, and end or drop
 * closes it. end merges that count into the record, settles the outcome and hands the record to
 * each listener in the order they were added. The origin scope is separate per-thread state that
 * OriginScope saves and restores.
 */
#include "core/transfer_tally.h"

#include <QCryptographicHash>

#include <map>
#include <mutex>
#include <vector>

namespace tolvane {

// An origin value outside the enumeration falls through the switch and is named "button".
QString transfer_origin_name(TransferOrigin origin)
{
    switch (origin) {
    case TransferOrigin::Button: return QStringLiteral("button");
    case TransferOrigin::Request: return QStringLiteral("request");
    case TransferOrigin::Remote: return QStringLiteral("remote");
    case TransferOrigin::Dbus: return QStringLiteral("dbus");
    case TransferOrigin::Script: return QStringLiteral("script");
    case TransferOrigin::Ctl: return QStringLiteral("ctl");
    }
    return QStringLiteral("button");
}

namespace transfer_tally {
namespace {

// The direction is kept beside the record because the record holds it only as text, and end
// compares it with the direction of the closed line count.
struct Slot {
    TransferDirection direction = TransferDirection::Send;
    TransferRecord record;
};

// The main thread begins and ends tallies; set_file and set_error may come
// from a serial thread. The counts live in the transfer counter.
std::mutex g_mutex;
// begin replaces the entry for a machine; end and drop erase it.
std::map<int, Slot> g_slots;
// Per thread: a scope on another thread never leaks into the main thread's actions.
thread_local std::optional<TransferOrigin> g_scope;
// Each pair holds an id from add_listener; ids count up from 1 and are not handed out again.
std::vector<std::pair<int, Listener>> g_listeners;
int g_last_listener = 0;

// Moves the slot out and erases it under one lock, so of two callers only one receives the slot.
// Returns nothing when the machine has no open tally.
std::optional<Slot> take(int machine)
{
    std::optional<Slot> s;
    {
        std::lock_guard lock(g_mutex);
        const auto it = g_slots.find(machine);
        if (it == g_slots.end())
            return std::nullopt;
        s = std::move(it->second);
        g_slots.erase(it);
    }
    return s;
}

}  // namespace

// The previous scope is restored on destruction, so nested scopes unwind in reverse: a Script
// scope opened inside a Remote scope leaves scoped_origin giving Remote again once it ends.
OriginScope::OriginScope(TransferOrigin origin) : previous_(g_scope) { g_scope = origin; }
OriginScope::~OriginScope() { g_scope = previous_; }
std::optional<TransferOrigin> scoped_origin() { return g_scope; }

void begin(int machine, const QString& machine_name, TransferDirection direction,
           const QString& kind, const QString& file, TransferOrigin origin)
{
    // The open tally is ended as cancelled. end drops it only when it was a reception with no
    // bytes; a send with no bytes still reaches the listeners.
    if (active(machine))
        end(machine, Outcome::Cancelled);
    Slot s;
    s.direction = direction;
    s.record.machine = machine_name;
    s.record.direction = direction == TransferDirection::Send ? QStringLiteral("send")
                                                              : QStringLiteral("receive");
    s.record.kind = kind;
    s.record.file = file;
    s.record.origin = transfer_origin_name(origin);
    // Provisional: end replaces it with the time of the first byte when one went over the line.
    s.record.start = QDateTime::currentDateTimeUtc();
    {
        std::lock_guard lock(g_mutex);
        g_slots[machine] = std::move(s);
    }
    // open_line_count drops any count still open, so the bytes counted from here belong to this
    // tally alone.
    open_line_count(machine, direction);
}

bool active(int machine)
{
    std::lock_guard lock(g_mutex);
    return g_slots.count(machine) > 0;
}

std::optional<TransferDirection> direction(int machine)
{
    std::lock_guard lock(g_mutex);
    const auto it = g_slots.find(machine);
    if (it == g_slots.end())
        return std::nullopt;
    return it->second.direction;
}

void set_file(int machine, const QString& file)
{
    std::lock_guard lock(g_mutex);
    if (const auto it = g_slots.find(machine); it != g_slots.end())
        it->second.record.file = file;
}

// Only the first error is kept. An empty text is stored as "error", so end still sees the tally as
// failed.
void set_error(int machine, const QString& error)
{
    std::lock_guard lock(g_mutex);
    if (const auto it = g_slots.find(machine); it != g_slots.end())
        if (it->second.record.error.isEmpty())
            it->second.record.error = error.isEmpty() ? QStringLiteral("error") : error;
}

std::optional<TransferRecord> end(int machine, Outcome outcome, const QString& error)
{
    // The line count is closed even when no slot exists, so a count never stays open without its
    // tally.
    std::optional<Slot> s = take(machine);
    const std::optional<LineCount> count = close_line_count(machine);
    if (!s)
        return std::nullopt;
    TransferRecord rec = std::move(s->record);
    // The counts apply only when the closed count's direction matches. Otherwise bytes and lines
    // stay 0 and the hash is that of zero bytes.
    if (count && count->direction == s->direction) {
        rec.bytes = count->bytes;
        rec.lines = count->lines;
        rec.line_sha256 = QString::fromLatin1(count->sha256.toHex());
        if (count->first_byte.isValid())
            rec.start = count->first_byte;
    } else {
        rec.line_sha256 = QString::fromLatin1(
            QCryptographicHash::hash(QByteArray(), QCryptographicHash::Sha256).toHex());
    }
    // A cancelled reception with no bytes returns nothing and reaches no listener.
    if (rec.bytes == 0 && outcome == Outcome::Cancelled && s->direction == TransferDirection::Receive)
        return std::nullopt;
    // An error passed to end replaces one set earlier; any error text then forces the outcome to
    // Error, even when the caller passed Finished.
    if (!error.isEmpty())
        rec.error = error;
    if (!rec.error.isEmpty())
        outcome = Outcome::Error;
    rec.outcome = outcome == Outcome::Finished    ? QStringLiteral("finished")
                  : outcome == Outcome::Cancelled ? QStringLiteral("cancelled")
                                                  : QStringLiteral("error");
    rec.end = QDateTime::currentDateTimeUtc();
    // Looping over a copy lets a listener remove itself during the call without disturbing the
    // loop.
    const auto listeners = g_listeners;  // a listener may remove itself
    for (const auto& [id, l] : listeners)
        l(rec);
    return rec;
}

// Both parts are discarded and no listener is told.
void drop(int machine)
{
    take(machine);
    close_line_count(machine);
}

int add_listener(Listener listener)
{
    g_listeners.emplace_back(++g_last_listener, std::move(listener));
    return g_last_listener;
}

void remove_listener(int id)
{
    // An unknown id removes nothing.
    std::erase_if(g_listeners, [id](const auto& l) { return l.first == id; });
}

}  // namespace transfer_tally
}  // namespace tolvane
