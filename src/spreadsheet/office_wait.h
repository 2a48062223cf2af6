#pragma once
// The lock and the wake that the spreadsheet link's callers share with the
// office threads, and the bounded wait of a caller. A wait ends when what it
// waits for is there, when its script is halted or when its deadline passes.
// On the main thread the wait keeps the event loop going (user input held
// back), so the hand-overs of other threads are served meanwhile and the
// window is never frozen by an office that does not answer.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace tolvane {

class OfficeWait {
public:
    using Clock = std::chrono::steady_clock;
    enum class End : unsigned char { Ready, Halted, TimedOut };

    std::mutex mutex;
    // Under mutex: office threads given up while their call still waits for
    // the office (office_thread.h).
    int stuck_threads = 0;

    // Under mutex: what a waiter waits for may have changed.
    void notify();

    // Under `lock` (on mutex), released while waiting. `halted` may be
    // empty; it is polled, since a halt tells no one.
    End wait(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready,
             const std::function<bool()>& halted, Clock::time_point deadline);

private:
    std::condition_variable changed_;
    int main_waiters_ = 0;  // main-thread waits in progress, under mutex
};

}  // namespace tolvane
