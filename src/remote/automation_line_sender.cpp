/*
 * Runs SendLine requests on one worker thread. send queues a job and wakes the thread; run takes
 * the jobs in order, marks the busy machine, sends the line through punch_line_main and answers
 * the D-Bus call itself. The destructor stops the thread, answers queued calls with an error and
 * aborts the line in progress.
 */
#include "remote/automation_line_sender.h"

#include "comm/punch_line.h"
#include "core/engine_hooks.h"
#include "core/machine_table.h"
#include "core/main_thread.h"
#include "remote/automation_names.h"

#include <QCoreApplication>
#include <QDBusVariant>

#include <chrono>

namespace tolvane::automation {

LineSender::LineSender(QDBusConnection connection)
    : connection_(std::move(connection)), thread_([this] { run(); })
{
}

LineSender::~LineSender()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Queued calls are answered here because run returns on stopping_ without taking any
        // further job.
        for (const Job& job : jobs_)
            connection_.send(job.call.createErrorReply(kErrorFailed, "Tolvane is closing"));
        jobs_.clear();
        // A line waiting for the control's XON gives up, as on Abort.
        if (busy_machine_ >= 0 && machine_exists(busy_machine_)) {
            machine_record(busy_machine_).abort2 = true;
            if (const auto& woken = engine_hooks().xon_changed)
                woken(busy_machine_);
        }
    }
    wake_.notify_all();
    // A line script of the line in progress may be waiting for the main
    // thread (this one): its hand-overs are run while the line ends.
    for (;;) {
        std::unique_lock lock(mutex_);
        // Until the worker clears busy_machine_, posted events are run every 20 ms so a hand-over
        // the line waits on can finish; a plain join could wait forever.
        if (wake_.wait_for(lock, std::chrono::milliseconds(20), [this] { return busy_machine_ < 0; }))
            break;
        lock.unlock();
        QCoreApplication::sendPostedEvents();
    }
    thread_.join();
}

void LineSender::send(int current_machine, const QString& text, const QDBusMessage& call)
{
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back({current_machine, text, call});
    }
    wake_.notify_all();
}

void LineSender::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Stopping is checked before the queue, so a wake during shutdown never starts a new
            // line.
            if (stopping_)
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            busy_machine_ = job.machine;
        }
        set_thread_machine(job.machine);
        const int result = punch_line_main(job.machine, job.text);
        set_thread_machine(-1);
        {
            std::lock_guard lock(mutex_);
            busy_machine_ = -1;
        }
        wake_.notify_all();
        // Zero means the line went out, and the reply carries an empty string variant; any other
        // result becomes an error reply.
        if (result == 0)
            connection_.send(job.call.createReply(QVariant::fromValue(QDBusVariant(QString()))));
        else
            connection_.send(job.call.createErrorReply(
                kErrorFailed, "The line was not sent: the send was cancelled or the port failed"));
    }
}

}  // namespace tolvane::automation
