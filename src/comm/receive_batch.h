#pragma once
// What one receive event hands to the main thread: the editor lines it has
// produced, the last change it asked of the end-of-file timer, and whether
// the finishing step is to start after it. The event thread collects them
// while it holds the receive lock and hands them over in one synchronous
// call, with the lock released, so a large batch costs a few hand-overs
// instead of one per line.

#include <QStringList>

#include <mutex>

namespace tolvane {

class ReceiveBatch {
public:
    ReceiveBatch(int current_machine, std::unique_lock<std::mutex>& lock);
    ~ReceiveBatch();
    ReceiveBatch(const ReceiveBatch&) = delete;
    ReceiveBatch& operator=(const ReceiveBatch&) = delete;

    // The batch of the receive event running on this thread, or null.
    static ReceiveBatch* current();

    const int machine;
    std::unique_lock<std::mutex>& lock;

    enum class EofTimer { Keep, Stop, Restart };

    void add_line(const QString& text);
    void set_eof_timer(EofTimer action) { eof_timer_ = action; }
    void request_finish() { finish_ = true; }
    bool finish_requested() const { return finish_; }

    // Hands the lines and the timer change over and waits until the main
    // thread has applied them; with `final`, also starts the finishing step
    // when it was requested. The lock is released meanwhile. False when the
    // machine is closing (nothing was applied; the event should end).
    bool hand_over(bool final = false);

private:
    QStringList lines_;
    qsizetype chars_ = 0;
    EofTimer eof_timer_ = EofTimer::Keep;
    bool finish_ = false;
    ReceiveBatch* outer_ = nullptr;
};

// Releases a held lock for the lifetime of the guard (a hand-over or a call
// into another engine) and takes it again afterwards.
class ReceiveUnlock {
public:
    explicit ReceiveUnlock(std::unique_lock<std::mutex>* lock)
        : lock_(lock && lock->owns_lock() ? lock : nullptr)
    {
        if (lock_)
            lock_->unlock();
    }
    ~ReceiveUnlock()
    {
        if (lock_)
            lock_->lock();
    }
    ReceiveUnlock(const ReceiveUnlock&) = delete;
    ReceiveUnlock& operator=(const ReceiveUnlock&) = delete;

private:
    std::unique_lock<std::mutex>* lock_;
};

}  // namespace tolvane
