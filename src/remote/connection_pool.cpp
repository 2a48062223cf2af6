/*
 * Runs accepted connections on worker threads, with ConnectionSlots as a counting gate on how many
 * run at once. enqueue takes a slot, or none once the gate stops. It queues the job wrapped to
 * give the slot back and starts a thread when none is idle. shutdown lets the workers drain the
 * queue and joins them.
 */
#include "remote/connection_pool.h"

namespace tolvane::remote {

bool ConnectionSlots::acquire()
{
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [this] { return free_ > 0 || stopping_; });
    // Stopping wins over a free slot, and no slot is taken.
    if (stopping_)
        return false;
    --free_;
    return true;
}

void ConnectionSlots::release()
{
    {
        std::lock_guard lock(mutex_);
        ++free_;
    }
    freed_.notify_one();
}

void ConnectionSlots::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    freed_.notify_all();
}

void ConnectionSlots::restart()
{
    std::lock_guard lock(mutex_);
    stopping_ = false;
}

ConnectionPool::~ConnectionPool() { shutdown(); }

void ConnectionPool::enqueue(std::function<void()> fn)
{
    // A connection accepted while the servers stop is still served (it only
    // answers one request and closes), so its socket is never lost.
    const bool slot = slots_.acquire();
    std::unique_lock lock(mutex_);
    jobs_.push_back([this, slot, fn = std::move(fn)] {
        fn();
        if (slot)
            slots_.release();
    });
    // A new thread starts only when no worker is idle, up to kMaxConnections + 1 threads.
    if (idle_ == 0 && int(threads_.size()) < kMaxConnections + 1)
        threads_.emplace_back([this] { work(); });
    lock.unlock();
    ready_.notify_one();
}

void ConnectionPool::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        ready_.wait(lock, [this] { return !jobs_.empty() || shutdown_; });
        --idle_;
        // Workers exit only once the queue is empty, so jobs already queued still run after
        // shutdown.
        if (jobs_.empty())
            return;  // shut down and nothing left
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

void ConnectionPool::shutdown()
{
    {
        std::lock_guard lock(mutex_);
        if (shutdown_ && threads_.empty())
            return;
        shutdown_ = true;
    }
    ready_.notify_all();
    for (std::thread& t : threads_)
        t.join();
    threads_.clear();
}

}  // namespace tolvane::remote
