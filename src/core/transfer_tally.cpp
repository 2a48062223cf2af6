#include "core/transfer_tally.h"

#include <QCryptographicHash>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace tolvane {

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

struct Slot {
    TransferDirection direction = TransferDirection::Send;
    QCryptographicHash hash{QCryptographicHash::Sha256};
    TransferRecord record;
    QDateTime first_byte;
};

// The serial threads take this lock for a hash update only; the main thread
// for the begin and the end.
std::mutex g_mutex;
std::map<int, std::unique_ptr<Slot>> g_slots;
// Per thread: a scope on another thread never leaks into the main thread's actions.
thread_local std::optional<TransferOrigin> g_scope;
std::vector<std::pair<int, Listener>> g_listeners;
int g_last_listener = 0;

void add(int machine, TransferDirection direction, const char* data, qsizetype size)
{
    if (size <= 0)
        return;
    std::lock_guard lock(g_mutex);
    const auto it = g_slots.find(machine);
    if (it == g_slots.end() || it->second->direction != direction)
        return;
    Slot& s = *it->second;
    if (s.record.bytes == 0)
        s.first_byte = QDateTime::currentDateTimeUtc();
    s.hash.addData(QByteArrayView(data, size));
    s.record.bytes += size;
}

std::unique_ptr<Slot> take(int machine)
{
    std::lock_guard lock(g_mutex);
    const auto it = g_slots.find(machine);
    if (it == g_slots.end())
        return nullptr;
    std::unique_ptr<Slot> s = std::move(it->second);
    g_slots.erase(it);
    return s;
}

}  // namespace

OriginScope::OriginScope(TransferOrigin origin) : previous_(g_scope) { g_scope = origin; }
OriginScope::~OriginScope() { g_scope = previous_; }
std::optional<TransferOrigin> scoped_origin() { return g_scope; }

void begin(int machine, const QString& machine_name, TransferDirection direction,
           const QString& kind, const QString& file, TransferOrigin origin)
{
    if (active(machine))
        end(machine, Outcome::Cancelled);
    auto s = std::make_unique<Slot>();
    s->direction = direction;
    s->record.machine = machine_name;
    s->record.direction = direction == TransferDirection::Send ? QStringLiteral("send")
                                                               : QStringLiteral("receive");
    s->record.kind = kind;
    s->record.file = file;
    s->record.origin = transfer_origin_name(origin);
    s->record.start = QDateTime::currentDateTimeUtc();
    std::lock_guard lock(g_mutex);
    g_slots[machine] = std::move(s);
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
    return it->second->direction;
}

void set_file(int machine, const QString& file)
{
    std::lock_guard lock(g_mutex);
    if (const auto it = g_slots.find(machine); it != g_slots.end())
        it->second->record.file = file;
}

void set_error(int machine, const QString& error)
{
    std::lock_guard lock(g_mutex);
    if (const auto it = g_slots.find(machine); it != g_slots.end())
        if (it->second->record.error.isEmpty())
            it->second->record.error = error.isEmpty() ? QStringLiteral("error") : error;
}

void add_sent(int machine, const char* data, qsizetype size)
{
    add(machine, TransferDirection::Send, data, size);
}

void add_received(int machine, const char* data, qsizetype size)
{
    add(machine, TransferDirection::Receive, data, size);
}

void add_lines(int machine, TransferDirection direction, qint64 count)
{
    std::lock_guard lock(g_mutex);
    const auto it = g_slots.find(machine);
    if (it != g_slots.end() && it->second->direction == direction)
        it->second->record.lines += count;
}

std::optional<TransferRecord> end(int machine, Outcome outcome, const QString& error)
{
    const std::unique_ptr<Slot> s = take(machine);
    if (!s)
        return std::nullopt;
    TransferRecord rec = std::move(s->record);
    if (rec.bytes == 0 && outcome == Outcome::Cancelled && s->direction == TransferDirection::Receive)
        return std::nullopt;
    if (!error.isEmpty())
        rec.error = error;
    if (!rec.error.isEmpty())
        outcome = Outcome::Error;
    rec.outcome = outcome == Outcome::Finished    ? QStringLiteral("finished")
                  : outcome == Outcome::Cancelled ? QStringLiteral("cancelled")
                                                  : QStringLiteral("error");
    rec.line_sha256 = QString::fromLatin1(s->hash.result().toHex());
    if (s->first_byte.isValid())
        rec.start = s->first_byte;
    rec.end = QDateTime::currentDateTimeUtc();
    const auto listeners = g_listeners;  // a listener may remove itself
    for (const auto& [id, l] : listeners)
        l(rec);
    return rec;
}

void drop(int machine) { take(machine); }

int add_listener(Listener listener)
{
    g_listeners.emplace_back(++g_last_listener, std::move(listener));
    return g_last_listener;
}

void remove_listener(int id)
{
    std::erase_if(g_listeners, [id](const auto& l) { return l.first == id; });
}

}  // namespace transfer_tally
}  // namespace tolvane
