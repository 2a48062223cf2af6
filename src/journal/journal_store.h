#pragma once
// The transfer journal's database: one SQLite file (journal.sqlite in the
// user data folder) with a table of transfers, written in WAL mode so that
// readers never wait for the writer. Every statement binds its values. One
// store is one connection, used by the thread that opened it only.

#include "core/transfer_tally.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace tolvane::journal {

struct Filter {
    QString machine;       // exact machine name, case-insensitive; empty: all
    QString file;          // full path or file name, case-insensitive; empty: all
    QDateTime since;       // transfers that ended at or after; invalid: all
    int limit = 0;         // newest first when set; 0: all, oldest first
};

class Store {
public:
    explicit Store(QString path);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Opens (creating the file and table unless read_only). False with *error.
    bool open(bool read_only, QString* error);
    bool is_open() const { return open_; }
    QString path() const { return path_; }

    // Stores the record and sets its id.
    bool insert(TransferRecord& record, QString* error);
    // Deletes the transfers that ended before `cutoff`; -1 on failure.
    int prune(const QDateTime& cutoff, QString* error);
    QList<TransferRecord> query(const Filter& filter, QString* error) const;

private:
    QString path_;
    QString connection_;
    bool open_ = false;
};

// The journal's time format: UTC, ISO 8601 with milliseconds, sorts as text.
QString time_text(const QDateTime& t);

}  // namespace tolvane::journal
