#include "journal/journal_writer.h"

#include "journal/journal_store.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <chrono>

#include <pthread.h>
#include <sched.h>

namespace tolvane::journal {

QString file_sha256(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return QString();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

Writer::Writer(QString path, int keep_days, Report report, Stored stored)
    : path_(std::move(path)),
      keep_days_(keep_days),
      report_(std::move(report)),
      stored_(std::move(stored))
{
    thread_ = std::thread([this] { run(); });
}

Writer::~Writer()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void Writer::push(TransferRecord record)
{
    {
        std::lock_guard lock(mutex_);
        // A writer stuck on a locked database never takes all the memory:
        // the oldest waiting records give way.
        if (int(queue_.size()) >= kMaxQueued) {
            queue_.pop_front();
            ++done_;
        }
        queue_.push_back(std::move(record));
        ++pushed_;
    }
    changed_.notify_all();
}

void Writer::flush()
{
    std::unique_lock lock(mutex_);
    const unsigned long long target = pushed_;
    handled_.wait(lock, [&] { return done_ >= target; });
}

void Writer::handle(TransferRecord record, Store& store, bool& reported)
{
    record.file_sha256 = file_sha256(record.file);
    QString error;
    if (!store.is_open())
        store.open(false, &error);
    if (store.is_open() && store.insert(record, &error)) {
        reported = false;
        if (stored_)
            stored_(record);
        return;
    }
    if (!reported && report_)
        report_(record, error);
    reported = true;
}

void Writer::run()
{
    // The journal is never in a hurry: its thread takes the processor when
    // the serial threads and the main thread leave it, so writing a row
    // never delays the answer to the next request on a busy machine. (The
    // idle class ignores the nice value that an open port gives every thread.)
    sched_param idle {};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
    using Clock = std::chrono::steady_clock;
    Store store(path_);
    QString error;
    bool reported = false;
    if (!store.open(false, &error)) {
        if (report_)
            report_(TransferRecord(), error);
        reported = true;
    }
    Clock::time_point next_prune = Clock::now();
    std::unique_lock lock(mutex_);
    for (;;) {
        if (Clock::now() >= next_prune) {
            next_prune = Clock::now() + std::chrono::hours(24);
            lock.unlock();
            if (store.is_open()) {
                QString prune_error;
                store.prune(QDateTime::currentDateTimeUtc().addDays(-keep_days_), &prune_error);
            }
            lock.lock();
        }
        if (!queue_.empty()) {
            TransferRecord record = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            handle(std::move(record), store, reported);
            lock.lock();
            ++done_;
            handled_.notify_all();
            continue;
        }
        if (quit_)
            break;
        changed_.wait_until(lock, next_prune, [this] { return quit_ || !queue_.empty(); });
    }
    done_ = pushed_;
    handled_.notify_all();
}

}  // namespace tolvane::journal
