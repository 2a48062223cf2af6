#include "comm/send_worker.h"

#include "comm/control_strings.h"
#include "comm/direct_send_file.h"
#include "comm/drip_feed.h"
#include "comm/editor_lines.h"
#include "comm/machine_engine.h"
#include "comm/punch_line.h"
#include "comm/send_channel.h"
#include "comm/send_engine.h"
#include "comm/send_texts.h"
#include "port/serial_port.h"
#include "core/machine_table.h"
#include "core/main_thread.h"
#include "core/messages.h"
#include "core/status.h"
#include "core/transfer_meter.h"
#include "script/script_hooks.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <pthread.h>
#include <sched.h>

namespace tolvane {

// ---- ActiveLineMarker ----

ActiveLineMarker::ActiveLineMarker(int current_machine)
    : machine_(current_machine), state_(std::make_shared<State>())
{
}

namespace {

// The editor shows a new active line at most every kMarkInterval ms; after
// each showing it looks again, so the line a send stops on is always shown.
constexpr int kMarkIntervalMs = 20;

}  // namespace

void ActiveLineMarker::show(const std::shared_ptr<State>& state, int current_machine)
{
    MachineView* v = machine_view(current_machine);
    if (!v) {
        state->posted.store(false);
        return;
    }
    const int line = state->line.load();
    v->set_active_line(line - 1);
    QTimer::singleShot(kMarkIntervalMs, QCoreApplication::instance(),
                       [state, current_machine, line] {
                           if (state->line.load() != line)
                               show(state, current_machine);
                           else
                               state->posted.store(false);
                       });
}

void ActiveLineMarker::mark(int onebased)
{
    state_->line.store(onebased);
    if (state_->posted.exchange(true))
        return;  // the hand-over under way shows the newest line
    run_on_main([state = state_, i = machine_] { show(state, i); });
}

// ---- The send step ----

namespace {

struct StepContext {
    StepContext(int i, const SendJob& j, std::function<bool()> stopped, std::atomic<bool>* waiting)
        : machine(i), job(j), channel(i, std::move(stopped), waiting), lines(i), marker(i)
    {
    }
    int machine;
    const SendJob& job;
    SendChannel channel;
    EditorLines lines;
    ActiveLineMarker marker;
    bool finished = false;  // the end of the send has been handed to the main thread
};

// Hands the end of the send to the main thread. It runs there only while the
// send is still the machine's newest and no action has started, re-armed or
// stopped a transfer since it began.
void hand_over_finish(int i, const SendJob& job, SendWorker* worker)
{
    run_on_main([i, generation = job.generation, epoch = job.epoch, worker] {
        if (machine_exists(i) && send_worker(i) == worker && worker->generation() == generation
            && machine_record(i).transfer_epoch == epoch)
            finish_send(i);
    });
}

// end_punch on the worker: the closing strings while the send still counts
// as running, then the finish on the main thread.
void end_punch_on_worker(StepContext& c, SendWorker* worker)
{
    const int i = c.machine;
    MachineSettingsRecord& r = machine_record(i);
    const SendSettings& s = c.job.settings;
    if (r.punching && !c.job.after_string.isEmpty()) {
        QString after;
        try {
            after = tape::translate_control_string(c.job.after_string);
        } catch (const ConversionError& e) {
            // A malformed AfterString abandons the send at this point.
            report_error(e.message());
            r.punch_thread_run = false;
            return;
        }
        c.channel.write(tape::convert_to_punch_format(after, s.punch_format, s.trans_chars_out));
    }
    if (c.job.send_dc4) {
        const char dc4 = char(tape::convert_char(20, s.punch_format, s.trans_chars_out));
        c.channel.write(&dc4, 1);
    }
    // The send ends when the driver has sent its last byte: the wait for the
    // machine's next request purges the port's output queue.
    c.channel.drain();
    set_progress_bar(i, 0);
    r.punch_thread_run = false;
    c.finished = true;
    transfer_end(i, true, TransferDirection::Send);
    hand_over_finish(i, c.job, worker);
}

// Step 5: the next line; the end of the program ends the send. A direct
// file ends at its end only, however many lines it has.
void advance(StepContext& c, SendWorker* worker)
{
    MachineSettingsRecord& r = machine_record(c.machine);
    r.global_line_index += 1;
    if (!c.job.direct && r.global_line_index > r.global_end_line)
        end_punch_on_worker(c, worker);
}

enum class Got { Line, Advance, Done };

// Step 2 for the editor: reads, skips and expands until a line is ready.
Got next_editor_line(StepContext& c, QString* out)
{
    const int i = c.machine;
    MachineSettingsRecord& r = machine_record(i);
    const SendSettings& s = c.job.settings;
    for (;;) {
        if (r.exit_loops_flag) {
            stop_worker(i);
            return Got::Done;
        }
        if (r.abort2 || c.channel.stopped())
            return Got::Done;
        c.marker.mark(r.global_line_index);
        QString line;
        if (!c.lines.line(r.global_line_index, &line))
            return Got::Done;
        if (r.global_line_index >= r.global_end_line)
            r.is_last_line = true;
        if (s.StripBlankLines && line.isEmpty()) {
            // Skipping a blank line leaves the LOOP state alone: a LOOP
            // block holding a blank line still repeats its given count.
            return Got::Advance;
        }
        if (s.UseLOOP && line.startsWith(QLatin1String("(LOOP "))) {
            if (loop_command(i, c.lines, line) == DripStep::Abort)
                return Got::Done;
            continue;
        }
        QString prepared = send_line::prepare(
            s.strip_chars.isEmpty() ? line : tape::strip_characters(line, s.strip_chars), s.rules);
        if (!r.global_skip_basic_flag && s.has_line_script) {
            // The script runs here on the worker, in the machine's turn.
            if (!run_output_line_script(i, &prepared))
                return Got::Done;
            if (prepared.isEmpty() && s.StripBlankLines) {
                r.is_first_line = false;
                return Got::Advance;
            }
        }
        if (s.UseSubprograms) {
            const DripStep d = subprogram_rules(
                i, c.lines, prepared, line, [&](const QString& file_line) {
                    const int result = punch_line_main(c.channel, s, file_line);
                    return result != 0 || r.exit_loops_flag || c.channel.stopped() ? 1 : 0;
                });
            if (d == DripStep::Abort)
                return Got::Done;
            if (d == DripStep::Reread)
                continue;
        }
        *out = prepared;
        return Got::Line;
    }
}

// Step 2 for a direct file. False when the file has ended (the send ends).
bool next_direct_line(StepContext& c, SendWorker* worker, QString* out)
{
    const int i = c.machine;
    QString line;
    if (!direct_send_file::read_line(&line)) {
        // The end of the file ends the send; a file that Clear or Reset
        // closed meanwhile ends it without the closing strings.
        const MachineSettingsRecord& r = machine_record(i);
        const bool cancelled = !direct_send_file::is_open() || r.exit_loops_flag || r.abort2;
        stop_worker(i);
        direct_send_file::close();
        if (!cancelled)
            end_punch_on_worker(c, worker);
        return false;
    }
    line += c.job.settings.rules.eob;
    direct_send_file::add_sent_chars(line.size());
    const long long sent = direct_send_file::sent_chars();
    if (sent > direct_send_file::reported_chars() + 2000) {
        direct_send_file::set_reported_chars(sent);
        note(i, tx_text::sent() + QLatin1Char(' ') + QString::number(sent) + QLatin1Char(' ')
                     + tx_text::chars());
    }
    *out = line;
    return true;
}

// One step of the send: one line (LoopTimerTimer_0).
void LoopTimerTimer_0(StepContext& c, SendWorker* worker)
{
    const int i = c.machine;
    MachineSettingsRecord& r = machine_record(i);
    const SendSettings& s = c.job.settings;
    if ((!r.punching && !r.auto_dnc_flag) || r.abort2) {
        stop_worker(i);
        return;
    }
    QString line;
    if (c.job.direct) {
        if (!next_direct_line(c, worker, &line))
            return;
    } else {
        switch (next_editor_line(c, &line)) {
        case Got::Done: return;
        case Got::Advance: advance(c, worker); return;
        case Got::Line: break;
        }
    }
    if (c.job.show_progress && r.global_end_line > 0
        && r.global_last_line_counter + 20 < r.global_line_index) {
        set_progress_bar(i, std::min(100.0, 100.0 * r.global_line_index / r.global_end_line));
        r.global_last_line_counter = r.global_line_index;
    }
    const LineOutcome outcome = s.send_char_or_line == 1
                                    ? send_line_whole(c.channel, s, line)
                                    : send_line_by_character(c.channel, s, line);
    r.is_first_line = false;  // the output line script sees it for the first line only
    if (outcome != LineOutcome::Sent) {
        end_after_outcome(i, outcome, c.channel.error());
        return;
    }
    count_line(i, TransferDirection::Send, line.size());
    advance(c, worker);
}

}  // namespace

// ---- SendWorker ----

SendWorker::SendWorker(int current_machine, MachineEngine* engine)
    : machine_(current_machine), engine_(engine)
{
}

SendWorker::~SendWorker() { shut_down(); }

unsigned SendWorker::start(SendJob job)
{
    std::lock_guard lock(mutex_);
    const unsigned generation = ++generation_;
    job.generation = generation;
    pending_ = std::move(job);
    if (!thread_.joinable() && !quit_)
        thread_ = std::thread([this] { run(); });
    changed_.notify_all();
    // A send that this one replaces wakes from its waits and stops.
    if (engine_)
        engine_->notify_flow_change();
    return generation;
}

bool SendWorker::idle()
{
    std::lock_guard lock(mutex_);
    return !busy_ && !pending_;
}

bool SendWorker::wait_idle(int timeout_ms)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return !busy_ && !pending_; });
}

void SendWorker::shut_down()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        quitting_ = true;
        pending_.reset();
        changed_.notify_all();
    }
    if (!thread_.joinable())
        return;
    // The close marks the machine as closing first, so a hand-over the
    // worker waits in returns at once; a worker shut down another way is
    // treated the same.
    if (!machine_closing(machine_))
        set_machine_closing(machine_, true);
    if (engine_)
        engine_->notify_flow_change();
    std::shared_ptr<SerialPort> port =
        machine_exists(machine_) ? machine(machine_).port : nullptr;
    if (port)
        port->wake_waiters();
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::seconds(2), [&] { return thread_done_; })) {
            lock.unlock();
            // Held inside a write the driver does not take: closing the
            // port ends the write.
            if (port)
                port->close();
        }
    }
    thread_.join();
}

void SendWorker::run()
{
    set_thread_machine(machine_);  // hand-overs return at once while the machine closes
    for (;;) {
        SendJob job;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return quit_ || pending_.has_value(); });
            if (quit_)
                break;
            job = std::move(*pending_);
            pending_.reset();
            busy_ = true;
        }
        run_send(std::move(job));
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
        }
        changed_.notify_all();
    }
    std::lock_guard lock(mutex_);
    thread_done_ = true;
    changed_.notify_all();
}

namespace {

// While a send with a character delay runs, the worker keeps its deadlines
// at a real-time priority where the system permits it (best effort; the
// worker sleeps between characters, so it never holds a processor).
class PacedPriority {
public:
    explicit PacedPriority(bool paced)
    {
        if (!paced)
            return;
        pthread_getschedparam(pthread_self(), &policy_, &param_);
        sched_param fifo{};
        fifo.sched_priority = sched_get_priority_min(SCHED_FIFO);
        raised_ = pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo) == 0;
    }
    ~PacedPriority()
    {
        if (raised_)
            pthread_setschedparam(pthread_self(), policy_, &param_);
    }

private:
    bool raised_ = false;
    int policy_ = SCHED_OTHER;
    sched_param param_{};
};

}  // namespace

void SendWorker::run_send(SendJob job)
{
    const PacedPriority priority(job.settings.punch_wait > 0);
    const int i = machine_;
    const unsigned generation = job.generation;
    MachineSettingsRecord& r = machine_record(i);
    if (job.raw) {
        job.raw([this, generation] { return quitting_.load() || generation_.load() != generation; });
        return;
    }
    StepContext c(i, job, [this, generation, &r] {
        return quitting_.load() || generation_.load() != generation || !r.punch_thread_run;
    }, &waiting_for_machine_);
    if (c.channel.stopped())
        return;
    if (!job.direct && !c.lines.load_count())
        return;
    const SendSettings& s = job.settings;
    if (!job.before_string.isEmpty()) {
        const SendChannel::Write w = c.channel.write(
            tape::convert_to_punch_format(job.before_string, s.punch_format, s.trans_chars_out));
        // A failed write stops the worker: the loop does not run, and the
        // send is finished below as a cancelled one.
        if (w == SendChannel::Write::Failed)
            end_after_outcome(i, LineOutcome::Failed, c.channel.error());
    }
    while (r.punch_thread_run && !c.channel.stopped())
        LoopTimerTimer_0(c, this);
    transfer_end(i, false, TransferDirection::Send);
    // A send that an error ended (a failing output line script, a drip-feed
    // error, a failed write) is finished as a cancelled send, so an auto-serve
    // machine goes back to its wait; one that an action stopped or a newer
    // send replaced is left to them.
    if (!c.finished && !quitting_ && generation_.load() == generation)
        hand_over_finish(i, job, this);
}

SendWorker* send_worker(int current_machine)
{
    MachineEngine* e = machine_engine(current_machine);
    return e ? e->send_worker.get() : nullptr;
}

}  // namespace tolvane
