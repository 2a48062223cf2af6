#pragma once
// One script engine per machine. It holds one compiled script at a time
// (loading replaces it), runs the script's main block on the calling thread,
// and can be halted from any thread: a running script stops at its next
// statement or loop step.
//
// The engine's turn: the thread that holds it is the only one that runs the
// engine, loads into it or works on the machine's script state (the IO line,
// the globals, the compiled flags), so a machine's scripts run one at a time
// on whichever thread needs them. The holder may take it again (nested). Scripts reach the system only through host
// functions and properties (host_library.h); the standard library has no
// file, shell or process access.
//
// Script files hold source. The language comes from the extension: .bas and
// .vbs are Basic, .pas is Pascal; any other file (.pcu) names its language on
// its first line, "{$LANGUAGE PASCAL}" or "' LANGUAGE BASIC", and is Basic
// when it does not.

#include "script/host_library.h"
#include "core/value.h"

#include <QString>
#include <atomic>
#include <functional>
#include <vector>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace tolvane {

namespace script {
struct Program;
}

enum class ScriptLanguage : unsigned char { Basic, Pascal };

// A compile or run-time error with its place in the script.
struct ScriptError {
    QString file;      // the script file name as loaded
    int line = 0;      // 1-based; 0 when the error has no place (file not readable)
    int column = 0;
    QString message;

    bool empty() const { return message.isEmpty(); }
    // "NAME (line L, column C): MESSAGE"
    QString text() const;
    // "line L, column C: MESSAGE", for a report that names the file itself.
    QString place_and_message() const;
};

struct ScriptLimits {
    long long max_statements = 0;                  // per run; 0 means no limit
    long long max_string_length = 64LL << 20;      // characters in one string
    long long max_array_elements = 16LL << 20;     // elements in one array
    std::size_t max_stack_bytes = 2u << 20;        // stack a run may use for nested calls
    int max_call_depth = 2000;
    qint64 max_source_bytes = 16LL << 20;          // size of a script file
    // Bytes one run may hold in all (variables, arrays, strings); 0: the
    // system's ScriptMemoryLimit.
    std::size_t max_memory_bytes = 0;
};

enum class ScriptRunStatus : unsigned char { Finished, Halted, Failed, NotReady };

// Why a run was halted: an operator's Reset (or another caller), the run's
// time budget, or the close of the whole system.
enum class ScriptHaltReason : unsigned char { None, Request, TimeLimit, Stop };

struct ScriptRunResult {
    ScriptRunStatus status = ScriptRunStatus::NotReady;
    // Set when Failed. A run halted by its time budget fails too, with the
    // place of the statement it was stopped at and "Script Stopped: Time Limit".
    ScriptError error;
    bool timed_out = false;
    bool ok() const { return status == ScriptRunStatus::Finished; }
};

// The message of a run stopped by its time budget.
QString script_time_limit_message();

class ScriptEngine {
public:
    explicit ScriptEngine(int tag = 0);
    // Destroy only when no run is in progress: halt() and let the run return first.
    ~ScriptEngine();
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    // The machine index; host functions find their machine through it.
    int tag() const { return tag_.load(); }
    void set_tag(int tag) { tag_.store(tag); }
    QString name() const { return QStringLiteral("Scripter%1").arg(tag()); }

    static ScriptLanguage language_for(const QString& file_name, const QString& source);

    // Loads and compiles a script file, replacing what the engine held. On
    // failure the engine holds no script and load_error() tells why (the
    // compiler's message with line and column, or why the file cannot be read).
    // Refused while the engine runs a script.
    bool load_file(const QString& path);
    bool load_source(const QString& source, ScriptLanguage language, const QString& file_name = QString());
    void unload();
    ScriptError load_error() const;

    // True while the engine holds a compiled script that is ready to run.
    bool ready() const;
    QString file_name() const;
    ScriptLanguage language() const;

    // Runs the loaded script's main block on the calling thread, with fresh
    // script variables. A second run while one is in progress (on this thread
    // from inside a host function, or on another thread) fails at once. With
    // a budget (milliseconds, 0: none) the watchdog (script_watchdog.h)
    // halts a run that takes longer, and the run fails with the time limit's
    // message; a close of the system halts the run whatever its budget.
    ScriptRunResult run(int time_limit_ms = 0);

    // Any thread: the running script stops at its next statement. The first
    // reason given for a run is the one its result tells.
    void halt(ScriptHaltReason reason = ScriptHaltReason::Request);
    bool halt_requested() const { return halt_.load(); }
    bool running() const { return running_.load(); }
    // For host functions that wait: sleeps up to ms milliseconds, returns false
    // early when the engine is halted.
    bool sleep_unless_halted(int milliseconds);

    // The machine is closing: halts the running script, and from now on every
    // run is refused (Halted) and every turn answers Closed. Any thread.
    void close();
    bool closed() const { return closed_.load(); }

    enum class Turn : unsigned char { Taken, Nested, Busy, Closed };
    // Takes the turn when it is free (Taken) or already this thread's
    // (Nested); Busy while another thread holds it. Never waits.
    Turn try_take_turn();
    // As try_take_turn, but when Busy, `wake` is called once (on the thread
    // that gives the turn back or closes the engine) so the caller can try
    // again. For a thread that must keep its events going while it waits.
    Turn try_take_turn_or_notify(std::function<void()> wake);
    // Waits until the turn is this thread's; Closed once the engine closes.
    Turn take_turn();
    // Gives back a turn taken as Taken or Nested.
    void give_turn();
    // The thread holding the turn now (none: a default id).
    std::thread::id turn_holder() const;

    void set_limits(const ScriptLimits& limits);
    ScriptLimits limits() const;

    // Names only this engine knows, looked up before HostLibrary::shared().
    HostLibrary& library() { return library_; }

private:
    bool fail_load(const QString& file, int line, int column, const QString& message);

    std::atomic<int> tag_;
    mutable std::mutex mutex_;  // guards program_, file_, language_, limits_, running state changes
    std::shared_ptr<const script::Program> program_;
    QString file_;
    ScriptLanguage language_ = ScriptLanguage::Basic;
    ScriptLimits limits_;
    ScriptError load_error_;
    HostLibrary library_;

    std::atomic<bool> closed_{false};
    mutable std::mutex turn_mutex_;
    std::condition_variable turn_free_;
    std::thread::id turn_holder_;
    int turn_depth_ = 0;
    std::vector<std::function<void()>> turn_waiters_;

    std::atomic<bool> running_{false};
    std::thread::id runner_;
    std::atomic<bool> halt_{false};
    std::atomic<ScriptHaltReason> halt_reason_{ScriptHaltReason::None};
    std::mutex halt_mutex_;
    std::condition_variable halt_cv_;
};

}  // namespace tolvane
