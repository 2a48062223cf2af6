/*
 * Wraps one named Qt SQL connection to the journal's SQLite file. Each Store takes a connection
 * name of its own from a process-wide counter, and the destructor closes and removes that
 * connection. open() sets up the schema when writable; insert, prune and query bind all their
 * values. Times are stored through time_text as fixed-width UTC text, so comparing or ordering
 * them as text orders them in time, which prune's `<`, query's `>=` and both ORDER BY clauses rely
 * on.
 */
#include "journal/journal_store.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>

namespace tolvane::journal {
namespace {

// Atomic because stores can be built on different threads; the first store is named
// "tolvane-journal-1", the next "-2", and so on.
std::atomic<int> g_connections{0};

QSqlDatabase database(const QString& connection)
{
    // The false asks Qt for the named connection without opening it.
    return QSqlDatabase::database(connection, false);
}

// *error is written only on failure, and only when a place for it is given.
bool exec(QSqlQuery& q, QString* error)
{
    if (q.exec())
        return true;
    if (error)
        *error = q.lastError().text();
    return false;
}

// A text column's value: a null string would bind as SQL NULL.
QVariant text(const QString& s)
{
    // Every text column is NOT NULL, so a null string becomes "" before binding.
    return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s);
}

// A LIKE pattern that takes `text` literally.
QString like_literal(QString text)
{
    // Backslashes are doubled first so the escapes added for '%' and '_' are not doubled again;
    // "a_b%" becomes "a\_b\%".
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    text.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return text;
}

}  // namespace

QString time_text(const QDateTime& t)
{
    // Fixed width with zero padding and a trailing Z, so for years 0000 to 9999 text order equals
    // time order.
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

Store::Store(QString path)
    : path_(std::move(path)), connection_(QStringLiteral("tolvane-journal-%1").arg(++g_connections))
{
}

Store::~Store()
{
    // The inner scope drops the QSqlDatabase handle before removeDatabase, which Qt expects to
    // find unused.
    if (QSqlDatabase::contains(connection_)) {
        {
            QSqlDatabase db = database(connection_);
            db.close();
        }
        QSqlDatabase::removeDatabase(connection_);
    }
}

bool Store::open(bool read_only, QString* error)
{
    // A second try after a failed open starts from a new connection.
    open_ = false;
    // Removes any connection of a previous open so each attempt starts fresh, as the writer
    // retries after a failure.
    if (QSqlDatabase::contains(connection_)) {
        database(connection_).close();
        QSqlDatabase::removeDatabase(connection_);
    }
    // The handle is invalid when Qt cannot load its SQLite driver.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    if (!db.isValid()) {
        if (error)
            *error = QStringLiteral("the SQLite driver of Qt is missing (libqt6sql6-sqlite)");
        return false;
    }
    db.setDatabaseName(path_);
    // A database locked by another program is waited for a moment, never long.
    db.setConnectOptions(read_only ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=1000")
                                   : QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
    if (!db.open()) {
        if (error)
            *error = db.lastError().text();
        return false;
    }
    open_ = true;
    if (read_only)
        return true;
    QSqlQuery q(db);
    // WAL fails on a read-only file; the writes report that themselves.
    q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    // With WAL, NORMAL syncs less often than the default FULL.
    q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    const char* const schema[] = {
        "CREATE TABLE IF NOT EXISTS transfers ("
        " id INTEGER PRIMARY KEY,"
        " machine TEXT NOT NULL, direction TEXT NOT NULL, kind TEXT NOT NULL,"
        " file TEXT NOT NULL, bytes INTEGER NOT NULL, lines INTEGER NOT NULL,"
        " line_sha256 TEXT NOT NULL, file_sha256 TEXT NOT NULL,"
        " started_at TEXT NOT NULL, ended_at TEXT NOT NULL,"
        " outcome TEXT NOT NULL, error TEXT NOT NULL, origin TEXT NOT NULL)",
        "CREATE INDEX IF NOT EXISTS transfers_ended ON transfers(ended_at)",
        "CREATE INDEX IF NOT EXISTS transfers_machine ON transfers(machine COLLATE NOCASE, ended_at)",
    };
    for (const char* sql : schema) {
        QSqlQuery s(db);
        s.prepare(QString::fromLatin1(sql));
        // A read-only file that already holds the table still serves reads.
        if (!s.exec() && !db.tables().contains(QStringLiteral("transfers"))) {
            if (error)
                *error = s.lastError().text();
            open_ = false;
            return false;
        }
    }
    return true;
}

bool Store::insert(TransferRecord& r, QString* error)
{
    QSqlQuery q(database(connection_));
    // Thirteen placeholders are filled in column order by the thirteen addBindValue calls below.
    q.prepare(QStringLiteral(
        "INSERT INTO transfers (machine, direction, kind, file, bytes, lines, line_sha256,"
        " file_sha256, started_at, ended_at, outcome, error, origin)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    q.addBindValue(text(r.machine));
    q.addBindValue(text(r.direction));
    q.addBindValue(text(r.kind));
    q.addBindValue(text(r.file));
    q.addBindValue(r.bytes);
    q.addBindValue(r.lines);
    q.addBindValue(text(r.line_sha256));
    q.addBindValue(text(r.file_sha256));
    q.addBindValue(text(time_text(r.start)));
    q.addBindValue(text(time_text(r.end)));
    q.addBindValue(text(r.outcome));
    q.addBindValue(text(r.error));
    q.addBindValue(text(r.origin));
    if (!exec(q, error))
        return false;
    // lastInsertId is the new INTEGER PRIMARY KEY, written back so the caller's record carries its
    // row id.
    r.id = q.lastInsertId().toLongLong();
    return true;
}

int Store::prune(const QDateTime& cutoff, QString* error)
{
    QSqlQuery q(database(connection_));
    // Compares time texts; this orders correctly only because both sides come from time_text.
    q.prepare(QStringLiteral("DELETE FROM transfers WHERE ended_at < ?"));
    q.addBindValue(time_text(cutoff));
    if (!exec(q, error))
        return -1;
    // Returns the number of rows deleted, 0 when nothing was old enough.
    return q.numRowsAffected();
}

QList<TransferRecord> Store::query(const Filter& f, QString* error) const
{
    QString sql = QStringLiteral(
        "SELECT id, machine, direction, kind, file, bytes, lines, line_sha256, file_sha256,"
        " started_at, ended_at, outcome, error, origin FROM transfers WHERE 1=1");
    QVariantList values;
    // values receives one entry per '?' in the order the clauses are appended, since binding is
    // positional.
    if (!f.machine.isEmpty()) {
        sql += QStringLiteral(" AND machine = ? COLLATE NOCASE");
        values << f.machine;
    }
    if (!f.file.isEmpty()) {
        // The whole path, or the name after the last folder separator.
        sql += QStringLiteral(" AND (file = ? COLLATE NOCASE OR file LIKE ? ESCAPE '\\')");
        // For "o1.nc" this matches a file stored exactly as "o1.nc" or any path ending in "/o1.nc"
        // via the pattern "%/o1.nc".
        values << f.file << QStringLiteral("%/") + like_literal(f.file);
    }
    if (f.since.isValid()) {
        sql += QStringLiteral(" AND ended_at >= ?");
        values << time_text(f.since);
    }
    // With a limit, the newest rows come first so LIMIT keeps the newest; id breaks ties between
    // equal end times.
    sql += f.limit > 0 ? QStringLiteral(" ORDER BY ended_at DESC, id DESC LIMIT ?")
                       : QStringLiteral(" ORDER BY ended_at, id");
    if (f.limit > 0)
        values << f.limit;

    QList<TransferRecord> rows;
    QSqlQuery q(database(connection_));
    // Rows are read once in order, so Qt need not keep them cached.
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!exec(q, error))
        return rows;
    // Reads the stored UTC texts back; the trailing Z makes the results UTC times.
    const auto time = [](const QVariant& v) {
        return QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
    };
    while (q.next()) {
        TransferRecord r;
        // Column indexes follow the SELECT list above.
        r.id = q.value(0).toLongLong();
        r.machine = q.value(1).toString();
        r.direction = q.value(2).toString();
        r.kind = q.value(3).toString();
        r.file = q.value(4).toString();
        r.bytes = q.value(5).toLongLong();
        r.lines = q.value(6).toLongLong();
        r.line_sha256 = q.value(7).toString();
        r.file_sha256 = q.value(8).toString();
        r.start = time(q.value(9));
        r.end = time(q.value(10));
        r.outcome = q.value(11).toString();
        r.error = q.value(12).toString();
        r.origin = q.value(13).toString();
        rows << r;
    }
    return rows;
}

}  // namespace tolvane::journal
