#include "spreadsheet/office_wait.h"

#include "core/main_thread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace tolvane {

namespace {

// How often a wait looks whether its script was halted.
constexpr auto kHaltCheck = std::chrono::milliseconds(50);

// The event loops of the main thread's waits, innermost last. Main thread only.
std::vector<QEventLoop*>& main_loops()
{
    static std::vector<QEventLoop*> loops;
    return loops;
}

void wake_main_waits()
{
    for (QEventLoop* loop : main_loops())
        loop->quit();
}

// Runs the main thread's events until woken or until `until`.
void serve_main_until(OfficeWait::Clock::time_point until)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - OfficeWait::Clock::now());
    QEventLoop loop;
    QTimer::singleShot(int(std::max<qint64>(0, left.count())), &loop, &QEventLoop::quit);
    main_loops().push_back(&loop);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    main_loops().pop_back();
}

}  // namespace

void OfficeWait::notify()
{
    changed_.notify_all();
    if (main_waiters_ > 0)
        run_on_main(&wake_main_waits);
}

OfficeWait::End OfficeWait::wait(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready,
                                 const std::function<bool()>& halted, Clock::time_point deadline)
{
    const bool serve_main = QCoreApplication::instance() && on_main_thread();
    for (;;) {
        if (ready())
            return End::Ready;
        if (halted && halted())
            return End::Halted;
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return End::TimedOut;
        const Clock::time_point until = std::min(deadline, now + kHaltCheck);
        if (!serve_main) {
            changed_.wait_until(lock, until);
            continue;
        }
        // A wake posted before the loop runs is delivered in it.
        ++main_waiters_;
        lock.unlock();
        serve_main_until(until);
        lock.lock();
        --main_waiters_;
    }
}

}  // namespace tolvane
