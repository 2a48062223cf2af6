/*
 * Loads, compiles and runs one script program per engine, and shares a reentrant per-thread "turn"
 * among the threads that use it. load_file decodes the file and passes it to load_source.
 * load_source parses by language, resolves names against library_, and swaps program_ in under
 * mutex_ only while no run is active. run snapshots the program and limits, marks itself running,
 * registers with the watchdog, and maps normal ends, halts and faults into a ScriptRunResult.
 * close marks the engine closed, halts any run, and wakes every thread waiting for a turn.
 */
#include "script/script_engine.h"

#include "core/app_state.h"
#include "script/interp/interpreter.h"
#include "script/interp/parsers.h"
#include "script/script_watchdog.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <chrono>

namespace tolvane {

QString ScriptError::text() const
{
    const QString where = file.isEmpty() ? QString() : file;
    if (line <= 0)
        return where.isEmpty() ? message : QStringLiteral("%1: %2").arg(where, message);
    const QString place = QStringLiteral("line %1, column %2").arg(line).arg(column);
    return where.isEmpty() ? QStringLiteral("%1: %2").arg(place, message)
                           : QStringLiteral("%1 (%2): %3").arg(where, place, message);
}

QString ScriptError::place_and_message() const
{
    if (line <= 0) return message;
    return QStringLiteral("line %1, column %2: %3").arg(line).arg(column).arg(message);
}

QString script_time_limit_message() { return QStringLiteral("Script Stopped: Time Limit"); }

ScriptEngine::ScriptEngine(int tag) : tag_(tag) {}

ScriptEngine::~ScriptEngine() = default;

// The extension decides first. Otherwise a first-line marker such as "{$LANGUAGE Pascal}" or "'
// LANGUAGE pascal" is read; only one capture group can match, so concatenating the two yields the
// name. Any name other than pascal, or no marker, gives Basic.
ScriptLanguage ScriptEngine::language_for(const QString& file_name, const QString& source)
{
    const QString ext = QFileInfo(file_name).suffix().toLower();
    if (ext == QLatin1String("bas") || ext == QLatin1String("vbs")) return ScriptLanguage::Basic;
    if (ext == QLatin1String("pas")) return ScriptLanguage::Pascal;
    const QString first = source.section(QLatin1Char('\n'), 0, 0).trimmed();
    static const QRegularExpression marker(
        QStringLiteral("^(?:\\{\\$\\s*LANGUAGE\\s+(\\w+)\\s*\\}|'\\s*LANGUAGE\\s+(\\w+))"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = marker.match(first);
    if (m.hasMatch()) {
        const QString lang = (m.captured(1) + m.captured(2)).toLower();
        if (lang == QLatin1String("pascal")) return ScriptLanguage::Pascal;
    }
    return ScriptLanguage::Basic;
}

// Records the error under mutex_ and returns false, so callers can return its result directly.
bool ScriptEngine::fail_load(const QString& file, int line, int column, const QString& message)
{
    std::lock_guard lock(mutex_);
    load_error_ = ScriptError{file, line, column, message};
    return false;
}

ScriptError ScriptEngine::load_error() const
{
    std::lock_guard lock(mutex_);
    return load_error_;
}

bool ScriptEngine::load_file(const QString& path)
{
    if (running_.load())
        return fail_load(path, 0, 0, QStringLiteral("Cannot load a script while the engine runs one"));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        // A failed load drops the previously loaded program; unload itself keeps it if a run has
        // started.
        unload();
        return fail_load(path, 0, 0, QStringLiteral("Cannot open the file: %1").arg(f.errorString()));
    }
    const qint64 max = limits().max_source_bytes;
    if (f.size() > max) {
        unload();
        return fail_load(path, 0, 0, QStringLiteral("The file is too large for a script (%1 bytes)").arg(f.size()));
    }
    // At most max + 1 bytes are read, so memory stays bounded even if the file grew after the size
    // check.
    const QByteArray bytes = f.read(max + 1);
    if (f.error() != QFileDevice::NoError) {
        unload();
        return fail_load(path, 0, 0, QStringLiteral("Cannot read the file: %1").arg(f.errorString()));
    }
    // UTF-8, or the ANSI code page (Latin-1) for older files.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString source = utf8(bytes);
    // A single invalid UTF-8 sequence makes the whole file decode as Latin-1, which accepts every
    // byte.
    if (utf8.hasError()) source = QString::fromLatin1(bytes);
    // The byte order mark is removed before language_for, so a marker on the first line still
    // matches at its start.
    if (source.startsWith(QChar(0xFEFF))) source.remove(0, 1);
    return load_source(source, language_for(path, source), path);
}

bool ScriptEngine::load_source(const QString& source, ScriptLanguage language, const QString& file_name)
{
    if (running_.load())
        return fail_load(file_name, 0, 0, QStringLiteral("Cannot load a script while the engine runs one"));
    std::shared_ptr<script::Program> program;
    // Parsing and resolving happen without holding mutex_, so other callers are not blocked during
    // a long compile.
    try {
        std::unique_ptr<script::Program> p = language == ScriptLanguage::Pascal ? script::parse_pascal(source)
                                                                                : script::parse_basic(source);
        p->file = file_name;
        script::resolve_program(*p, &library_);
        program = std::move(p);
    } catch (const script::CompileError& e) {
        unload();
        return fail_load(file_name, e.line, e.column, e.message);
    } catch (const std::bad_alloc&) {
        unload();
        return fail_load(file_name, 0, 0, QStringLiteral("Out of memory while compiling"));
    }
    std::lock_guard lock(mutex_);
    // Checked again under mutex_ because a run may have begun during the compile. run sets
    // running_ under the same mutex, so this check and the swap cannot interleave with a run's
    // start.
    if (running_.load()) {
        load_error_ = ScriptError{file_name, 0, 0, QStringLiteral("Cannot load a script while the engine runs one")};
        return false;
    }
    program_ = std::move(program);
    file_ = file_name;
    language_ = language;
    load_error_ = ScriptError{};
    return true;
}

void ScriptEngine::unload()
{
    std::lock_guard lock(mutex_);
    // During a run the program stays loaded; run also holds its own shared_ptr copy.
    if (running_.load()) return;
    program_.reset();
    file_.clear();
}

bool ScriptEngine::ready() const
{
    std::lock_guard lock(mutex_);
    return program_ != nullptr;
}

QString ScriptEngine::file_name() const
{
    std::lock_guard lock(mutex_);
    return file_;
}

ScriptLanguage ScriptEngine::language() const
{
    std::lock_guard lock(mutex_);
    return language_;
}

void ScriptEngine::set_limits(const ScriptLimits& limits)
{
    std::lock_guard lock(mutex_);
    limits_ = limits;
}

ScriptLimits ScriptEngine::limits() const
{
    std::lock_guard lock(mutex_);
    return limits_;
}

void ScriptEngine::halt(ScriptHaltReason reason)
{
    {
        std::lock_guard lock(halt_mutex_);
        // The first reason wins: a Stop that follows a TimeLimit halt leaves the reason as
        // TimeLimit.
        if (!halt_.load())
            halt_reason_.store(reason);
        halt_.store(true);
    }
    // Wakes sleep_unless_halted; the notify is sent after halt_mutex_ is released.
    halt_cv_.notify_all();
}

void ScriptEngine::close()
{
    std::vector<std::function<void()>> waiters;
    {
        std::lock_guard lock(turn_mutex_);
        {
            // Under mutex_: a run that starts after this sees the engine closed.
            std::lock_guard run_lock(mutex_);
            closed_.store(true);
        }
        // Waiter callbacks are moved out under turn_mutex_ and called after it is released, so a
        // callback may call the turn methods again.
        waiters.swap(turn_waiters_);
    }
    halt(ScriptHaltReason::Stop);
    // Threads blocked in take_turn wake, see closed_, and return Closed.
    turn_free_.notify_all();
    for (const auto& wake : waiters)
        wake();
}

ScriptEngine::Turn ScriptEngine::try_take_turn()
{
    return try_take_turn_or_notify({});
}

// Closed is checked first. The holding thread re-enters as Nested, and a free turn is Taken.
// Otherwise the call returns Busy, and wake is stored to be called on the next full release or on
// close.
ScriptEngine::Turn ScriptEngine::try_take_turn_or_notify(std::function<void()> wake)
{
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard lock(turn_mutex_);
    if (closed_.load())
        return Turn::Closed;
    if (turn_depth_ > 0 && turn_holder_ == self) {
        ++turn_depth_;
        return Turn::Nested;
    }
    if (turn_depth_ == 0) {
        turn_holder_ = self;
        turn_depth_ = 1;
        return Turn::Taken;
    }
    if (wake)
        turn_waiters_.push_back(std::move(wake));
    return Turn::Busy;
}

ScriptEngine::Turn ScriptEngine::take_turn()
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(turn_mutex_);
    // A holder re-enters before any waiting, so it never waits on itself; once closed it falls
    // through to the wait and gets Closed.
    if (turn_depth_ > 0 && turn_holder_ == self && !closed_.load()) {
        ++turn_depth_;
        return Turn::Nested;
    }
    turn_free_.wait(lock, [&] { return closed_.load() || turn_depth_ == 0; });
    if (closed_.load())
        return Turn::Closed;
    turn_holder_ = self;
    turn_depth_ = 1;
    return Turn::Taken;
}

void ScriptEngine::give_turn()
{
    std::vector<std::function<void()>> waiters;
    {
        std::lock_guard lock(turn_mutex_);
        // Only the outermost give_turn releases: Taken then Nested gives depth 2, the first give
        // leaves 1, and the second reaches 0. A give with no turn held does nothing.
        if (turn_depth_ == 0 || --turn_depth_ > 0)
            return;
        turn_holder_ = std::thread::id();
        waiters.swap(turn_waiters_);
    }
    turn_free_.notify_one();
    // Every stored callback is called once and dropped; try_take_turn_or_notify must register
    // again if it is Busy again.
    for (const auto& wake : waiters)
        wake();
}

std::thread::id ScriptEngine::turn_holder() const
{
    std::lock_guard lock(turn_mutex_);
    return turn_depth_ > 0 ? turn_holder_ : std::thread::id();
}

bool ScriptEngine::sleep_unless_halted(int milliseconds)
{
    std::unique_lock lock(halt_mutex_);
    // Returns true when the full time passes without a halt, and false as soon as one arrives;
    // negative times count as zero.
    return !halt_cv_.wait_for(lock, std::chrono::milliseconds(std::max(0, milliseconds)),
                              [this] { return halt_.load(); });
}

ScriptRunResult ScriptEngine::run(int time_limit_ms)
{
    ScriptRunResult result;
    std::shared_ptr<const script::Program> program;
    ScriptLimits limits;
    {
        std::lock_guard lock(mutex_);
        if (closed_.load()) {
            result.status = ScriptRunStatus::Halted;
            return result;
        }
        if (!program_) {
            result.status = ScriptRunStatus::NotReady;
            result.error.message = QStringLiteral("No script is loaded");
            return result;
        }
        if (running_.load()) {
            result.status = ScriptRunStatus::Failed;
            result.error.file = file_;
            // A second run on the thread that already runs this engine gets a different message
            // from a run attempted by another thread.
            result.error.message = runner_ == std::this_thread::get_id()
                                       ? QStringLiteral("The script is already running")
                                       : QStringLiteral("The script engine is busy running a script");
            return result;
        }
        program = program_;
        // The run works on these copies, so set_limits or a reload during the run affects only the
        // next run.
        limits = limits_;
        runner_ = std::this_thread::get_id();
        running_.store(true);
    }
    {
        std::lock_guard lock(halt_mutex_);
        // A close that came after the check above still halts this run.
        const bool closing = closed_.load();
        // The halt flag is reset for each run, but a close that raced past the check above starts
        // the run already halted with Stop.
        halt_.store(closing);
        halt_reason_.store(closing ? ScriptHaltReason::Stop : ScriptHaltReason::None);
    }
    ScriptWatchdog::shared().begin_run(this, time_limit_ms);
    // The destructor runs on every exit, exceptions included: it ends the watchdog entry and
    // clears running_ under mutex_, so the engine can load and run again.
    struct Done {
        ScriptEngine& e;
        ~Done()
        {
            ScriptWatchdog::shared().end_run(&e);
            std::lock_guard lock(e.mutex_);
            e.runner_ = std::thread::id();
            e.running_.store(false);
        }
    } done{*this};

    script::RunLimits run_limits;
    run_limits.max_statements = limits.max_statements;
    run_limits.max_string = limits.max_string_length;
    run_limits.max_array = limits.max_array_elements;
    run_limits.max_stack_bytes = limits.max_stack_bytes;
    run_limits.max_call_depth = limits.max_call_depth;
    run_limits.max_memory = limits.max_memory_bytes
                                ? limits.max_memory_bytes
                                : std::size_t(std::max(0, app().script_memory_limit_mb.load())) << 20;
    result.error.file = program->file;
    try {
        script::Interpreter interpreter(*program, *this, halt_, run_limits);
        interpreter.run_main();
        result.status = ScriptRunStatus::Finished;
        // The file name is cleared on a normal finish and on a halt other than TimeLimit, so only
        // failures carry it.
        result.error.file.clear();
    } catch (const script::HaltSignal& h) {
        ScriptHaltReason reason;
        {
            std::lock_guard lock(halt_mutex_);  // halt() sets the reason under it
            reason = halt_reason_.load();
        }
        // Only a TimeLimit halt counts as a failure, reported with its place and the time-limit
        // message; every other halt is Halted.
        if (reason == ScriptHaltReason::TimeLimit) {
            result.status = ScriptRunStatus::Failed;
            result.timed_out = true;
            result.error.line = h.line;
            result.error.column = h.column;
            result.error.message = script_time_limit_message();
        } else {
            result.status = ScriptRunStatus::Halted;
            result.error.file.clear();
        }
    } catch (const script::ScriptFault& f) {
        result.status = ScriptRunStatus::Failed;
        result.error.line = f.line;
        result.error.column = f.column;
        result.error.message = f.message;
    } catch (const std::bad_alloc&) {
        result.status = ScriptRunStatus::Failed;
        result.error.message = QStringLiteral("Out of memory");
    } catch (const std::exception& e) {
        // A host function that fails with an exception of its own.
        result.status = ScriptRunStatus::Failed;
        // The exception text is decoded with the local 8-bit encoding.
        result.error.message = QString::fromLocal8Bit(e.what());
    }
    return result;
}

}  // namespace tolvane
