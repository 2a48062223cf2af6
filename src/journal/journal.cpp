/*
 * Feeds every finished transfer to a journal writer and keeps, per machine, a short in-memory list
 * of the newest records. start stops any earlier journal, clears the lists, refills them from the
 * stored database, then creates the writer and registers a transfer listener; stop removes the
 * listener before destroying the writer. The lists are keyed by lower-case machine name and
 * guarded by their own mutex.
 */
#include "journal/journal.h"

#include "core/app_state.h"
#include "core/machine_table.h"
#include "core/main_thread.h"
#include "core/paths.h"
#include "core/profile_file.h"
#include "core/status.h"
#include "journal/journal_store.h"
#include "journal/journal_writer.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <deque>
#include <memory>
#include <mutex>

namespace tolvane::journal {
namespace {

std::unique_ptr<Writer> g_writer;
int g_listener = 0;

std::mutex g_recent_mutex;
QHash<QString, std::deque<TransferRecord>> g_recent;  // by lower-case machine name

void remember(const TransferRecord& r)
{
    std::lock_guard lock(g_recent_mutex);
    std::deque<TransferRecord>& list = g_recent[r.machine.toLower()];
    list.push_front(r);
    // Newest at the front; the oldest drops off once a machine holds more than kRecentPerMachine.
    while (int(list.size()) > kRecentPerMachine)
        list.pop_back();
}

// The machine a failure is reported on: the record's, else the current one.
int machine_named(const QString& name)
{
    for (int i = 0; i < machine_entries(); ++i)
        if (machine_exists(i) && machine_record(i).global_machinename.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return get_current_machine();
}

void report(const TransferRecord& r, const QString& error)
{
    const QString name = r.machine;
    const QString text = QStringLiteral("Journal not written: ") + error;
    // Name and text are captured by value because r may be gone when the main thread runs this;
    // the machine lookup and note happen there.
    run_on_main([name, text] {
        const int i = machine_named(name);
        if (machine_exists(i))
            note(i, text);
    });
}

void load_recent(const QString& path)
{
    if (!QFileInfo::exists(path))
        return;
    Store store(path);
    QString error;
    if (!store.open(true, &error))
        return;
    Filter f;
    // At most 500 rows over all machines are read, so a machine can end up with fewer than
    // kRecentPerMachine.
    f.limit = 500;
    const QList<TransferRecord> rows = store.query(f, &error);
    std::lock_guard lock(g_recent_mutex);
    // Oldest first, so that the newest end up in front.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        std::deque<TransferRecord>& list = g_recent[it->machine.toLower()];
        list.push_front(*it);
        if (int(list.size()) > kRecentPerMachine)
            list.pop_back();
    }
}

}  // namespace

QString journal_path(const QString& data_folder)
{
    return QDir(data_folder).filePath(QStringLiteral("journal.sqlite"));
}

int keep_days_setting(const QString& data_folder)
{
    const ProfileFile ini(QDir(data_folder).filePath(QStringLiteral("dnc.ini")));
    const int days = ini.read_integer(QStringLiteral("Tolvane"), QStringLiteral("JournalDays"),
                                      kDefaultKeepDays);
    // Zero or a negative value gives the default.
    return days < 1 ? kDefaultKeepDays : days;
}

void start(const QString& data_folder, int keep_days)
{
    // Stopping first means a second start never leaves two listeners or two writers.
    stop();
    {
        std::lock_guard lock(g_recent_mutex);
        g_recent.clear();
    }
    const QString path = journal_path(data_folder);
    load_recent(path);
    g_writer = std::make_unique<Writer>(path, keep_days < 1 ? kDefaultKeepDays : keep_days, report);
    g_listener = transfer_tally::add_listener([](const TransferRecord& r) {
        // Guards against a call arriving after stop has reset the writer.
        if (!g_writer)
            return;
        remember(r);
        g_writer->push(r);
    });
}

void start_from_settings()
{
    const QString folder = app().user_data_path;
    start(folder, keep_days_setting(folder));
}

void stop()
{
    // A listener id of 0 marks that none is registered.
    if (g_listener) {
        transfer_tally::remove_listener(g_listener);
        g_listener = 0;
    }
    g_writer.reset();
}

bool running() { return g_writer != nullptr; }

void flush()
{
    if (g_writer)
        g_writer->flush();
}

QList<TransferRecord> recent(const QString& machine, int count)
{
    QList<TransferRecord> out;
    std::lock_guard lock(g_recent_mutex);
    const auto it = g_recent.constFind(machine.toLower());
    if (it == g_recent.cend())
        return out;
    // Stops at count, so a count of zero or less returns an empty list.
    for (const TransferRecord& r : *it) {
        if (int(out.size()) >= count)
            break;
        out << r;
    }
    return out;
}

}  // namespace tolvane::journal
