#pragma once
// The send worker of one machine: a thread owned by the machine's engine
// object that runs the send loop, one NC line per step (LoopTimerTimer_0).
// The thread is made at the machine's first send and then sleeps between
// sends, so a second worker can never run beside it: a new send replaces the
// one before, which writes nothing more once it has been replaced.
//
// Every hand-over to the main thread that the worker waits for goes through
// run_on_main_blocking under the machine's id, so the close never waits for
// a worker stuck in one. The machine's output line script runs on the worker
// itself (in the machine's script turn, script_hooks.h): a script that loops
// holds this machine's send only, until its time budget halts it.

#include "comm/send_settings.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tolvane {

class MachineEngine;

// One send, as start_punch prepared it.
struct SendJob {
    unsigned generation = 0;
    unsigned epoch = 0;     // the record's transfer_epoch when the send started
    int start_line = 1;
    int end_line = 0;
    bool direct = false;
    QString before_string;  // decoded BeforeString, written first
    QString after_string;   // AfterString as configured (decoded at the end)
    bool send_dc4 = false;  // SendChar20
    bool show_progress = false;  // the machine list page is shown
    SendSettings settings;
    // A send that is not made of lines (a binary file): when set, the worker
    // runs it instead of the line loop. Its argument tells whether the send
    // is over (replaced, or the worker is shutting down).
    std::function<void(const std::function<bool()>& replaced)> raw;
};

// The line being sent, marked in the editor. The worker does not wait for
// the mark: it leaves the newest line number, and one hand-over at a time
// shows it (at most every 20 ms, the last line always), so a fast send costs
// no hand-over per line.
class ActiveLineMarker {
public:
    explicit ActiveLineMarker(int current_machine);
    void mark(int onebased);

private:
    struct State {
        std::atomic<int> line{1};
        std::atomic<bool> posted{false};
    };
    static void show(const std::shared_ptr<State>& state, int current_machine);
    int machine_;
    std::shared_ptr<State> state_;
};

class SendWorker {
public:
    SendWorker(int current_machine, MachineEngine* engine);
    ~SendWorker();
    SendWorker(const SendWorker&) = delete;
    SendWorker& operator=(const SendWorker&) = delete;

    // Hands `job` to the thread as the machine's send; a send still running
    // is replaced. Returns the job's generation.
    unsigned start(SendJob job);

    // The newest send's generation, and whether a send loop runs now.
    unsigned generation() const { return generation_.load(); }
    bool busy() const { return busy_.load(); }
    // True while the running send sleeps until the machine allows sending
    // (DC1, CTS).
    bool waiting_for_machine() const { return waiting_for_machine_.load(); }

    // No send runs and none is about to start.
    bool idle();

    // Waits (at most timeout_ms) until no send loop runs; true when idle.
    // Not on the main thread while a send may hand work over to it.
    bool wait_idle(int timeout_ms);

    // Ends the thread for good: the running send stops, its waits wake, and
    // the call returns when the thread has left. A worker held inside a
    // write that does not return gets its port closed (the close would do
    // that next anyway). Main thread.
    void shut_down();

private:
    void run();
    void run_send(SendJob job);

    const int machine_;
    MachineEngine* const engine_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<SendJob> pending_;
    bool quit_ = false;
    bool thread_done_ = false;
    std::atomic<bool> quitting_{false};
    std::atomic<unsigned> generation_{0};
    std::atomic<bool> busy_{false};
    std::atomic<bool> waiting_for_machine_{false};
};

// The send worker of machine `current_machine` (null when it has no engine).
SendWorker* send_worker(int current_machine);

}  // namespace tolvane
