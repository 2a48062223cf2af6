#include "spreadsheet/spreadsheet_link.h"

#include "core/app_state.h"
#include "core/profile_file.h"
#include "core/status.h"
#include "script/script_engine.h"
#include "spreadsheet/colour_index_palette.h"
#include "spreadsheet/office_session.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tolvane {

namespace {

using Clock = std::chrono::steady_clock;

// How often a call waiting for the office looks whether its script was
// halted. Only while a call is in flight; an office answers in milliseconds.
constexpr auto kHaltCheck = std::chrono::milliseconds(50);

// [Tolvane] SpreadsheetConnection: where the office listens, as a UNO
// connection description; read at each connect, so a change needs no restart.
QString office_connection()
{
    const QString text = ProfileFile(dnc_ini_path()).read_string(QStringLiteral("Tolvane"),
                                                                 QStringLiteral("SpreadsheetConnection"));
    return text.trimmed().isEmpty() ? QStringLiteral("pipe,name=tolvane") : text.trimmed();
}

// The shared connection, its turn and its guard. The guard thread sleeps
// until the call in progress passes its reply limit or its script is
// halted, and then cuts the connection, which makes the waiting call fail.
class Link {
public:
    script::Value call(ScriptEngine& engine, const SpreadsheetCall& call);
    void release();

private:
    struct Turn;
    enum class Outcome { Done, Halted };

    // Runs one office call under the guard's watch. Halted: the script was
    // halted meanwhile and the connection dropped; the call did nothing
    // that can be relied on.
    template <class F>
    Outcome guarded(ScriptEngine& engine, F&& fn);
    void start_guard();  // under mutex_
    void guard();

    std::mutex mutex_;
    std::condition_variable changed_;  // turn given back, a watch begun or ended, a halt
    bool busy_ = false;
    ScriptEngine* holder_ = nullptr;
    bool watching_ = false;
    Clock::time_point deadline_;
    bool cut_ = false;
    bool timed_out_ = false;
    bool guard_started_ = false;

    // Used by the holder of the turn only; abort() by the guard.
    OfficeSession session_;
};

// The calling script's hold on the connection: waits for its turn (ending
// the wait when the script is halted) and gives it back at the end.
// The waits look at the halt flag every kHaltCheck: the engine tells no one
// when it is halted.
struct Link::Turn {
    Link& link;
    ScriptEngine& engine;
    bool taken = false;

    Turn(Link& l, ScriptEngine& e) : link(l), engine(e)
    {
        std::unique_lock lock(link.mutex_);
        while (link.busy_ && !engine.halt_requested())
            link.changed_.wait_for(lock, kHaltCheck);
        if (engine.halt_requested())
            return;
        link.busy_ = true;
        link.holder_ = &engine;
        taken = true;
    }
    ~Turn()
    {
        if (taken) {
            std::lock_guard lock(link.mutex_);
            link.busy_ = false;
            link.holder_ = nullptr;
            link.changed_.notify_all();
        }
    }
};

Link& shared_link()
{
    // Never destroyed: the office runtime's own state ends with the process,
    // and the guard thread sleeps until then.
    static Link* link = new Link;
    return *link;
}

void Link::start_guard()
{
    if (guard_started_)
        return;
    guard_started_ = true;
    std::thread([this] { guard(); }).detach();
}

void Link::guard()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!watching_ || cut_) {
            changed_.wait(lock);
            continue;
        }
        const bool halted = holder_ && holder_->halt_requested();
        if (!halted && Clock::now() < deadline_) {
            changed_.wait_until(lock, std::min(deadline_, Clock::now() + kHaltCheck));
            continue;
        }
        cut_ = true;
        timed_out_ = !halted;
        lock.unlock();
        session_.abort();
        lock.lock();
    }
}

template <class F>
Link::Outcome Link::guarded(ScriptEngine& engine, F&& fn)
{
    {
        std::lock_guard lock(mutex_);
        start_guard();
        watching_ = true;
        cut_ = false;
        timed_out_ = false;
        deadline_ = Clock::now() + std::chrono::milliseconds(kOfficeReplyLimitMs);
        changed_.notify_all();
    }
    QString failure;
    bool lost = false;
    try {
        fn();
    } catch (const OfficeError& e) {
        if (e.kind != OfficeError::ConnectionLost) {
            std::lock_guard lock(mutex_);
            watching_ = false;
            if (!cut_)
                throw;
        }
        lost = true;
        failure = e.message;
    }
    bool cut = false;
    bool timed_out = false;
    {
        std::lock_guard lock(mutex_);
        watching_ = false;
        cut = cut_;
        timed_out = timed_out_;
    }
    if (!cut && !lost)
        return Outcome::Done;
    session_.release();
    if (cut && !timed_out)
        return Outcome::Halted;
    if (timed_out)
        script::fault(QStringLiteral("Spreadsheet Not Answering (%1 s)").arg(kOfficeReplyLimitMs / 1000));
    script::fault(QStringLiteral("Spreadsheet Connection Lost: ") + failure);
}

script::Value Link::call(ScriptEngine& engine, const SpreadsheetCall& call)
{
    Turn turn(*this, engine);
    if (!turn.taken)
        return {};
    const int machine = engine.tag();
    if (!session_.attached()) {
        OfficeAttach attach = OfficeAttach::NoOffice;
        const QString connection = office_connection();
        if (guarded(engine, [&] { attach = session_.attach(connection); }) == Outcome::Halted)
            return {};
        switch (attach) {
        case OfficeAttach::NoOffice:
            note(machine, QStringLiteral("Cannot Find Excel"));
            return {};
        case OfficeAttach::NoDocument:
            note(machine, QStringLiteral("Excel Workbook Not Found"));
            return {};
        case OfficeAttach::NoSheet:
            note(machine, QStringLiteral("No Excel Sheet"));
            return {};
        case OfficeAttach::Attached:
            note(machine, QStringLiteral("Excel Start"));
            break;
        }
    }
    if (call.row < 1 || call.column < 1)
        return {};
    const int column = call.column - 1;
    const int row = call.row - 1;
    script::Value result;
    auto office_fault = [](const OfficeError& e) { script::fault(e.message); };
    try {
        switch (call.op) {
        case SpreadsheetOp::SetValue:
            guarded(engine, [&] { session_.set_cell_text(column, row, call.text); });
            break;
        case SpreadsheetOp::GetValue:
            guarded(engine, [&] {
                double number = 0;
                bool is_number = false;
                const QString text = session_.cell_value(column, row, &number, &is_number);
                result = is_number ? script::Value(number) : script::Value(text);
            });
            break;
        case SpreadsheetOp::SetColour: {
            const int rgb = colour_index_rgb(call.colour_index);
            if (rgb == -2)
                script::fault(QStringLiteral("Invalid Colour Index: %1").arg(call.colour_index));
            guarded(engine, [&] { session_.set_cell_background(column, row, rgb); });
            break;
        }
        }
    } catch (const OfficeError& e) {
        office_fault(e);  // a cell outside the sheet; the connection stays
    }
    return result;
}

void Link::release()
{
    // Waits for a call in progress, which its guard bounds.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    busy_ = true;
    lock.unlock();
    session_.release();
    lock.lock();
    busy_ = false;
    changed_.notify_all();
}

}  // namespace

script::Value spreadsheet_call(ScriptEngine& engine, const SpreadsheetCall& call)
{
    return shared_link().call(engine, call);
}

void release_spreadsheet()
{
    shared_link().release();
}

void install_spreadsheet_link()
{
    ScriptSpreadsheetHooks& hooks = script_spreadsheet_hooks();
    hooks.call = [](ScriptEngine& engine, const SpreadsheetCall& call) { return spreadsheet_call(engine, call); };
    hooks.release = [] { release_spreadsheet(); };
}

}  // namespace tolvane
