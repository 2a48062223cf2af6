#include "spreadsheet/spreadsheet_link.h"

#include "core/app_state.h"
#include "core/profile_file.h"
#include "core/status.h"
#include "script/script_engine.h"
#include "spreadsheet/colour_index_palette.h"
#include "spreadsheet/office_thread.h"
#include "spreadsheet/office_wait.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>

namespace tolvane {

namespace {

using Clock = OfficeWait::Clock;
using End = OfficeWait::End;

// The link's settings in [Tolvane], read at each call, so a change needs no
// restart. SpreadsheetConnection: where the office listens, as a UNO
// connection description. SpreadsheetReplyLimit: seconds a call may wait
// for the office.
struct LinkSettings {
    QString connection;
    int reply_limit_ms = kOfficeReplyLimitMs;

    static LinkSettings read()
    {
        const ProfileFile ini(dnc_ini_path());
        const QString section = QStringLiteral("Tolvane");
        LinkSettings s;
        s.connection = ini.read_string(section, QStringLiteral("SpreadsheetConnection")).trimmed();
        if (s.connection.isEmpty())
            s.connection = QStringLiteral("pipe,name=tolvane");
        const int seconds = ini.read_integer(section, QStringLiteral("SpreadsheetReplyLimit"), 0);
        if (seconds > 0)
            s.reply_limit_ms = std::min(seconds, 24 * 3600) * 1000;
        return s;
    }
};

[[noreturn]] void not_answering(int reply_limit_ms)
{
    script::fault(QStringLiteral("Spreadsheet Not Answering (%1 s)").arg(reply_limit_ms / 1000));
}

// The cell work of one call, done on the office thread: connects when the
// session holds no sheet, then the cell's read or write. Holds copies only:
// it may outlive the call that handed it over.
OfficeThread::Work cell_work(const SpreadsheetCall& call, const QString& connection, int rgb)
{
    const bool cell = call.row >= 1 && call.column >= 1 && rgb != -2;
    return [call, connection, rgb, cell](OfficeSession& session, OfficeReply& reply) {
        reply.attach = OfficeAttach::Attached;
        if (!session.attached()) {
            reply.attach = session.attach(connection);
            reply.connected = reply.attach == OfficeAttach::Attached;
        }
        if (reply.attach != OfficeAttach::Attached || !cell)
            return;
        const int column = call.column - 1;
        const int row = call.row - 1;
        switch (call.op) {
        case SpreadsheetOp::SetValue:
            session.set_cell_text(column, row, call.text);
            break;
        case SpreadsheetOp::GetValue:
            reply.text = session.cell_value(column, row, &reply.number, &reply.is_number);
            break;
        case SpreadsheetOp::SetColour:
            session.set_cell_background(column, row, rgb);
            break;
        }
    };
}

// The shared connection: its office thread and the turn of the callers.
class Link {
public:
    script::Value call(ScriptEngine& engine, const SpreadsheetCall& call);
    void release();

private:
    // Under the lock: waits for the turn, first come first served.
    End take_turn(std::unique_lock<std::mutex>& lock, const std::function<bool()>& halted,
                  Clock::time_point deadline);
    void give_turn();
    // Under the lock, holding the turn: hands `work` to the office thread
    // (a fresh one when none is held) and waits for its reply. A wait that
    // does not end with the reply abandons the thread; none: not handed.
    std::optional<OfficeReply> ask(std::unique_lock<std::mutex>& lock, OfficeThread::Work work,
                                   const std::function<bool()>& halted, Clock::time_point deadline);

    // Shared with the office threads, the abandoned ones too.
    const std::shared_ptr<OfficeWait> wait_ = std::make_shared<OfficeWait>();
    // Under wait_->mutex:
    std::unique_ptr<OfficeThread> thread_;
    bool busy_ = false;
    std::deque<std::uint64_t> queue_;  // tickets of the callers waiting for the turn
    std::uint64_t next_ticket_ = 0;
};

Link& shared_link()
{
    // Never destroyed: its office thread may be stuck until the process ends.
    static Link* link = new Link;
    return *link;
}

End Link::take_turn(std::unique_lock<std::mutex>& lock, const std::function<bool()>& halted,
                    Clock::time_point deadline)
{
    const std::uint64_t ticket = next_ticket_++;
    queue_.push_back(ticket);
    const End end = wait_->wait(lock, [&] { return !busy_ && queue_.front() == ticket; }, halted, deadline);
    queue_.erase(std::find(queue_.begin(), queue_.end(), ticket));
    if (end == End::Ready)
        busy_ = true;
    else
        wait_->notify();  // the next in line may be first now
    return end;
}

void Link::give_turn()
{
    busy_ = false;
    wait_->notify();
}

std::optional<OfficeReply> Link::ask(std::unique_lock<std::mutex>& lock, OfficeThread::Work work,
                                     const std::function<bool()>& halted, Clock::time_point deadline)
{
    if (!thread_) {
        // While a thread given up earlier still waits for the office, the
        // office is hung yet and a fresh connection would hang as well: the
        // call waits for that one instead, so a long hang piles up no threads.
        if (wait_->wait(lock, [this] { return wait_->stuck_threads == 0; }, halted, deadline) != End::Ready)
            return std::nullopt;
        thread_ = std::make_unique<OfficeThread>(wait_);
    }
    thread_->hand(std::move(work));
    if (wait_->wait(lock, [&] { return thread_->answered(); }, halted, deadline) != End::Ready) {
        thread_.reset();
        return std::nullopt;
    }
    OfficeReply reply = thread_->take_reply();
    if (reply.error && reply.error->kind == OfficeError::ConnectionLost)
        thread_.reset();  // its session is broken; the next call connects again
    return reply;
}

script::Value Link::call(ScriptEngine& engine, const SpreadsheetCall& call)
{
    const LinkSettings settings = LinkSettings::read();
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(settings.reply_limit_ms);
    const auto halted = [&engine] { return engine.halt_requested(); };
    const int rgb = call.op == SpreadsheetOp::SetColour ? colour_index_rgb(call.colour_index) : 0;

    std::optional<OfficeReply> reply;
    {
        std::unique_lock lock(wait_->mutex);
        const End turn = take_turn(lock, halted, deadline);
        if (turn == End::Halted)
            return {};
        if (turn == End::TimedOut) {
            lock.unlock();
            not_answering(settings.reply_limit_ms);
        }
        reply = ask(lock, cell_work(call, settings.connection, rgb), halted, deadline);
        give_turn();
    }
    if (!reply) {
        if (engine.halt_requested())
            return {};  // the script stops; what the office did is not known
        not_answering(settings.reply_limit_ms);
    }
    const int machine = engine.tag();
    if (reply->error && reply->error->kind == OfficeError::ConnectionLost)
        script::fault(QStringLiteral("Spreadsheet Connection Lost: ") + reply->error->message);
    switch (reply->attach) {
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
        if (reply->connected)
            note(machine, QStringLiteral("Excel Start"));
        break;
    }
    if (reply->error)
        script::fault(reply->error->message);  // a cell outside the sheet; the connection stays
    if (call.row < 1 || call.column < 1)
        return {};
    if (rgb == -2)
        script::fault(QStringLiteral("Invalid Colour Index: %1").arg(call.colour_index));
    if (call.op == SpreadsheetOp::GetValue)
        return reply->is_number ? script::Value(reply->number) : script::Value(reply->text);
    return {};
}

void Link::release()
{
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(LinkSettings::read().reply_limit_ms);
    std::unique_lock lock(wait_->mutex);
    // A turn not had in time: its holder's office does not answer, and the
    // holder gives the connection up itself.
    if (take_turn(lock, {}, deadline) != End::Ready)
        return;
    if (thread_) {
        ask(lock, [](OfficeSession& session, OfficeReply&) { session.release(); }, {}, deadline);
        thread_.reset();
    }
    give_turn();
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
