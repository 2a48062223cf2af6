#pragma once
// The time budgets of running scripts. Every run of a script engine with a
// budget registers its deadline here; one watchdog thread sleeps on a
// condition variable until the earliest deadline and halts the run that
// passed it (the engine's halt, which a script sees at its next statement).
// Nothing polls: an idle system has the thread asleep without a deadline.
//
// A stop of the whole system (a stop signal) halts every run in progress at
// once and gives every later run a deadline of its own, so no script can hold
// the close up however it loops and whatever budget it was given.

#include <chrono>
#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace tolvane {

class ScriptEngine;

class ScriptWatchdog {
public:
    using Clock = std::chrono::steady_clock;

    static ScriptWatchdog& shared();
    ~ScriptWatchdog();

    // A run of `engine` starts (its halt flag already cleared); budget_ms 0
    // means no budget of its own. Any thread.
    void begin_run(ScriptEngine* engine, int budget_ms);
    // The run has ended: the engine is never halted for it after this returns.
    void end_run(ScriptEngine* engine);

    // Any thread: halts every run in progress (as a stop, not a time limit),
    // and every run that starts later is halted once `later_runs_ms` have
    // passed since this call (0: at once).
    void stop_all_runs(int later_runs_ms);
    // Runs get their own budgets only again (a system built anew, tests).
    void clear_stop();
    bool stopping() const;

private:
    ScriptWatchdog() = default;
    struct Run {
        Clock::time_point deadline;  // the earlier of the budget's and the stop's
        bool by_budget = true;       // the budget's deadline is the one in force
        bool halted = false;
    };
    void start_thread();  // under mutex_
    void watch();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::map<ScriptEngine*, Run> runs_;
    bool stopping_ = false;
    Clock::time_point stop_deadline_;
    // The deadline the watchdog thread sleeps until (max: none, or not
    // started). Once it wakes it looks at every run again.
    Clock::time_point sleeping_until_ = Clock::time_point::max();
    bool quit_ = false;
    std::thread thread_;
};

}  // namespace tolvane
