#include "script/script_watchdog.h"

#include "script/script_engine.h"

namespace tolvane {

ScriptWatchdog& ScriptWatchdog::shared()
{
    static ScriptWatchdog watchdog;
    return watchdog;
}

ScriptWatchdog::~ScriptWatchdog()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void ScriptWatchdog::start_thread()
{
    if (!thread_.joinable())
        thread_ = std::thread([this] { watch(); });
}

void ScriptWatchdog::begin_run(ScriptEngine* engine, int budget_ms)
{
    std::lock_guard lock(mutex_);
    Run run;
    run.deadline = budget_ms > 0 ? Clock::now() + std::chrono::milliseconds(budget_ms)
                                 : Clock::time_point::max();
    if (stopping_ && stop_deadline_ < run.deadline) {
        run.deadline = stop_deadline_;
        run.by_budget = false;
    }
    if (!run.by_budget && run.deadline <= Clock::now()) {
        // The system is closing: this run does not start at all.
        run.halted = true;
        engine->halt(ScriptHaltReason::Stop);
    }
    runs_[engine] = run;
    // The watchdog is woken only for a deadline earlier than the one it
    // sleeps until: a line script that starts every few microseconds does
    // not wake it for every line.
    if (run.deadline != Clock::time_point::max() && !run.halted && run.deadline < sleeping_until_) {
        start_thread();
        sleeping_until_ = run.deadline;
        wake_.notify_all();
    }
}

void ScriptWatchdog::end_run(ScriptEngine* engine)
{
    std::lock_guard lock(mutex_);
    runs_.erase(engine);
}

void ScriptWatchdog::stop_all_runs(int later_runs_ms)
{
    std::lock_guard lock(mutex_);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(0, later_runs_ms));
    if (!stopping_ || deadline < stop_deadline_)
        stop_deadline_ = deadline;
    stopping_ = true;
    for (auto& [engine, run] : runs_) {
        if (!run.halted)
            engine->halt(ScriptHaltReason::Stop);
        run.halted = true;
    }
}

void ScriptWatchdog::clear_stop()
{
    std::lock_guard lock(mutex_);
    stopping_ = false;
}

bool ScriptWatchdog::stopping() const
{
    std::lock_guard lock(mutex_);
    return stopping_;
}

void ScriptWatchdog::watch()
{
    std::unique_lock lock(mutex_);
    while (!quit_) {
        Clock::time_point next = Clock::time_point::max();
        for (const auto& [engine, run] : runs_)
            if (!run.halted && run.deadline < next)
                next = run.deadline;
        sleeping_until_ = next;
        if (next == Clock::time_point::max())
            wake_.wait(lock);
        else
            wake_.wait_until(lock, next);
        const Clock::time_point now = Clock::now();
        // Engines stay registered until their run ends, which waits for this
        // mutex: an engine halted here is alive.
        for (auto& [engine, run] : runs_) {
            if (run.halted || run.deadline > now)
                continue;
            run.halted = true;
            engine->halt(run.by_budget ? ScriptHaltReason::TimeLimit : ScriptHaltReason::Stop);
        }
    }
}

}  // namespace tolvane
