/*
 * Keeps one reception per machine in a map guarded by g_mutex, and each reception has its own lock
 * over its file and counters. Bytes from the port's event thread go through
 * binary_reception_bytes, which writes them and, on the first batch, has the main thread arm the
 * quiet timer. quiet_time_check re-arms that timer until the line has been silent long enough.
 * Every end goes through end_reception, which first removes the reception from the map so the end
 * runs once, then settles the file and calls done.
 */
#include "comm/binary_receive.h"

#include "comm/binary_texts.h"
#include "core/machine_table.h"
#include "core/main_thread.h"
#include "core/status.h"
#include "port/serial_port.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include <cstdio>
#include <unistd.h>

namespace tolvane {
namespace {

using Clock = std::chrono::steady_clock;

qint64 now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

// A progress note each time more than this many bytes came since the last one.
constexpr qint64 kNoteStep = 500;

struct Reception {
    int machine = 0;
    QString target;
    int quiet_ms = 2000;
    BinaryReceiveDone done;

    // closed is set under this lock, so a batch already past find() but not yet writing sees it
    // and writes nothing into a closed file.
    std::mutex m;  // guards the members up to `error`
    std::unique_ptr<QTemporaryFile> file;
    qint64 count = 0;
    qint64 noted = 0;
    bool failed = false;  // a write failed: the end is under way, later bytes are dropped
    bool closed = false;  // the reception has ended
    QString error;

    // Atomic because the port's thread stores it while quiet_time_check reads it without the lock.
    std::atomic<qint64> last_data_ms{0};
    QTimer* timer = nullptr;  // main thread
};

std::mutex g_mutex;
std::map<int, std::shared_ptr<Reception>> g_receptions;

std::shared_ptr<Reception> find(int current_machine)
{
    std::lock_guard lock(g_mutex);
    const auto it = g_receptions.find(current_machine);
    // The returned copy of the shared pointer keeps the reception alive for the caller even if
    // another call ends it and removes it from the map.
    return it == g_receptions.end() ? nullptr : it->second;
}

// The permissions the finished file gets: those of the file it replaces, or
// the usual ones of a new document (the temporary file is private).
QFileDevice::Permissions target_permissions(const QString& target)
{
    if (QFileInfo::exists(target))
        return QFile::permissions(target);
    // A new file gets owner read and write, and read for group and others.
    return QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
           | QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther;
}

void end_reception(const std::shared_ptr<Reception>& rec, BinaryReceiveResult::End end)
{
    {
        std::lock_guard lock(g_mutex);
        const auto it = g_receptions.find(rec->machine);
        // Only the reception still registered is ended: a second end of the same one, or a stale
        // end of one already replaced by a newer reception for the machine, does nothing.
        if (it == g_receptions.end() || it->second != rec)
            return;  // ended already
        g_receptions.erase(it);
    }
    if (rec->timer) {
        rec->timer->stop();
        // Uses deleteLater because this may run inside the timer's own timeout.
        rec->timer->deleteLater();
        rec->timer = nullptr;
    }
    BinaryReceiveResult result;
    QString temp;
    {
        std::lock_guard lock(rec->m);
        rec->closed = true;
        result.bytes = rec->count;
        if (rec->failed) {
            // A recorded write or line failure overrides the end the caller asked for and keeps
            // its first error.
            end = BinaryReceiveResult::End::Failed;
            result.error = rec->error;
        }
        temp = rec->file->fileName();
        bool written = rec->file->flush();
        if (written && end == BinaryReceiveResult::End::Quiet)
            written = ::fsync(rec->file->handle()) == 0 || errno == EINVAL;
        if (!written && end != BinaryReceiveResult::End::Failed) {
            end = BinaryReceiveResult::End::Failed;
            result.error = rec->target + QStringLiteral(": ") + rec->file->errorString();
        }
        rec->file->close();
        rec->file.reset();
    }
    if (end == BinaryReceiveResult::End::Quiet) {
        // Permissions go on the temporary file before the rename, so the target appears with them
        // in the same step that replaces any older file.
        QFile::setPermissions(temp, target_permissions(rec->target));
        if (::rename(QFile::encodeName(temp).constData(),
                     QFile::encodeName(rec->target).constData())
            == 0) {
            result.saved_path = rec->target;
        } else {
            end = BinaryReceiveResult::End::Failed;
            result.error =
                rec->target + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        }
    }
    result.end = end;
    // A cut-off reception keeps its bytes under the temporary name for the result; an empty one
    // leaves no file behind.
    if (end != BinaryReceiveResult::End::Quiet) {
        if (result.bytes > 0)
            result.partial_path = temp;
        else
            QFile::remove(temp);
    }
    // Called last and outside every lock, so the callback may begin a new reception for the same
    // machine.
    if (rec->done)
        rec->done(rec->machine, result);
}

// The quiet-time timer fired: the reception ends when the line has been
// quiet for the whole time since the last data, else it waits for the rest.
void quiet_time_check(const std::shared_ptr<Reception>& rec)
{
    if (!rec->timer)
        return;
    const qint64 quiet_for = now_ms() - rec->last_data_ms.load();
    if (quiet_for < rec->quiet_ms) {
        // With quiet_ms 2000 and the last data 1500 ms ago, the timer waits the remaining 500 ms.
        rec->timer->start(int(rec->quiet_ms - quiet_for));
        return;
    }
    // A line that went away meanwhile is no quiet end: the file may lack its rest.
    const std::shared_ptr<SerialPort> port =
        machine_exists(rec->machine) ? machine(rec->machine).port : nullptr;
    if (!port || !port->is_open()) {
        std::lock_guard lock(rec->m);
        if (!rec->failed) {
            rec->failed = true;
            rec->error = QStringLiteral("Not Connected");
        }
    }
    // When the port is gone, the failed flag turns this quiet end into a failed one.
    end_reception(rec, BinaryReceiveResult::End::Quiet);
}

}  // namespace

bool begin_binary_reception(int current_machine, const QString& target, int quiet_ms,
                            BinaryReceiveDone done, QString* error)
{
    // A reception still running for the machine ends as stopped, with its done called, before the
    // new one starts.
    stop_binary_reception(current_machine);
    const QFileInfo info(target);
    auto rec = std::make_shared<Reception>();
    rec->machine = current_machine;
    rec->target = info.absoluteFilePath();
    rec->quiet_ms = quiet_ms;
    rec->done = std::move(done);
    // The temporary file sits in the target's folder as .<name>.XXXXXX, so the later rename stays
    // within one file system.
    rec->file = std::make_unique<QTemporaryFile>(info.absolutePath() + QStringLiteral("/.")
                                                 + info.fileName() + QStringLiteral(".XXXXXX"));
    rec->file->setAutoRemove(false);
    // A file system that is busy for a moment gets a second try.
    if (!rec->file->open() && !rec->file->open()) {
        if (error)
            *error = rec->target + QStringLiteral(": ") + rec->file->errorString();
        return false;
    }
    rec->timer = new QTimer(QCoreApplication::instance());
    rec->timer->setSingleShot(true);
    QObject::connect(rec->timer, &QTimer::timeout, rec->timer,
                     [weak = std::weak_ptr<Reception>(rec)] {
                         if (const auto r = weak.lock())
                             quiet_time_check(r);
                     });
    // The reception is registered only once the file and timer are ready; bytes arriving before
    // this find no reception and are dropped.
    std::lock_guard lock(g_mutex);
    g_receptions[current_machine] = rec;
    return true;
}

void stop_binary_reception(int current_machine)
{
    if (const auto rec = find(current_machine))
        end_reception(rec, BinaryReceiveResult::End::Stopped);
}

void binary_reception_line_lost(int current_machine)
{
    const auto rec = find(current_machine);
    if (!rec)
        return;
    {
        std::lock_guard lock(rec->m);
        if (!rec->failed) {
            rec->failed = true;
            rec->error = QStringLiteral("Not Connected");
        }
    }
    end_reception(rec, BinaryReceiveResult::End::Failed);
}

bool binary_reception_running(int current_machine) { return find(current_machine) != nullptr; }

qint64 binary_reception_count(int current_machine)
{
    const auto rec = find(current_machine);
    if (!rec)
        return 0;
    std::lock_guard lock(rec->m);
    return rec->count;
}

void binary_reception_bytes(int current_machine, const QByteArray& bytes)
{
    const auto rec = find(current_machine);
    if (!rec || bytes.isEmpty())
        return;
    bool first = false;
    bool failed = false;
    qint64 note_count = -1;
    {
        std::lock_guard lock(rec->m);
        if (rec->closed || rec->failed)
            return;
        first = rec->count == 0;
        if (first)
            note(current_machine, binary_text::start_receiving());
        if (rec->file->write(bytes) != bytes.size()) {
            rec->failed = true;
            rec->error = rec->target + QStringLiteral(": ") + rec->file->errorString();
            failed = true;
        } else {
            rec->count += bytes.size();
            // With noted at 0 and batches of 200 bytes, notes come at 600 and then at 1200.
            if (rec->count > rec->noted + kNoteStep) {
                rec->noted = rec->count;
                note_count = rec->count;
            }
        }
        rec->last_data_ms = now_ms();
    }
    if (note_count >= 0)
        note(current_machine, binary_text::count_note(binary_text::received(), note_count));
    if (failed) {
        // The end is posted to the main thread because end_reception handles the timer there;
        // later batches are dropped by the failed check.
        run_on_main([rec] { end_reception(rec, BinaryReceiveResult::End::Failed); });
        return;
    }
    if (first)
        run_on_main([rec] {
            // Only the first batch arms the timer; later data only move last_data_ms, which the
            // timer reads when it fires.
            if (rec->timer && !rec->timer->isActive())
                rec->timer->start(rec->quiet_ms);
        });
}

}  // namespace tolvane
