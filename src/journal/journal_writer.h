#pragma once
// The journal's one writer: a thread with a queue. The end of a transfer
// hands its record over (push never waits for the disk); the thread hashes
// the file, stores the row, and deletes the rows older than the kept days at
// its start and once a day. A failed write (a full disk, a locked or
// read-only database) is reported once through `report` and the record is
// dropped; the transfers go on. Reported again only after a write succeeded.

#include "core/transfer_tally.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tolvane::journal {

class Store;

class Writer {
public:
    // `report` is called on the writer thread with the record that could not
    // be stored (or a default record for a failed open) and the reason.
    using Report = std::function<void(const TransferRecord&, const QString&)>;
    // Called on the writer thread with each record once it is stored.
    using Stored = std::function<void(const TransferRecord&)>;

    Writer(QString path, int keep_days, Report report, Stored stored = {});
    // Stores what is queued, then ends the thread.
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void push(TransferRecord record);
    // Waits until every record pushed so far has been handled (tests, bench).
    void flush();

    static constexpr int kMaxQueued = 10000;

private:
    void run();
    void handle(TransferRecord record, Store& store, bool& reported);

    QString path_;
    int keep_days_;
    Report report_;
    Stored stored_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::condition_variable handled_;
    std::deque<TransferRecord> queue_;
    unsigned long long pushed_ = 0;
    unsigned long long done_ = 0;
    bool quit_ = false;
    std::thread thread_;
};

// The hex SHA-256 of a file's bytes; empty when it cannot be read.
QString file_sha256(const QString& path);

}  // namespace tolvane::journal
