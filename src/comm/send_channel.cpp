/*
 * Sends bytes to one machine's serial port under that machine's record flags, and sleeps between
 * characters or lines on deadlines of the monotonic clock. The constructor looks up the port and
 * engine once; for a machine that does not exist both stay null, so writes fail with the
 * not-connected text and a wait that cannot return at once gives Stopped. write and make_room
 * share one queue loop: read output_queue, sleep in wait_output_at_most until at most kQueuePiece
 * bytes wait, then allow at most kMaxQueued minus the bytes queued. write_reserved skips that
 * query. Each loop checks write_stop first. pause keeps next_ as an absolute deadline, and
 * wait_for_xon discards it through restart_pacing.
 */
#include "comm/send_channel.h"

#include "core/transfer_meter.h"

#include "comm/machine_engine.h"
#include "comm/send_texts.h"
#include "port/serial_port.h"
#include "core/machine_table.h"
#include "core/main_thread.h"

#include <algorithm>
#include <cerrno>

namespace tolvane {
namespace {

// Nanoseconds per second, used to keep tv_nsec within one second.
constexpr long kNs = 1000000000L;
// Long pauses sleep in slices so a stopped send does not wait them out.
constexpr long kSliceNs = 20 * 1000000L;

timespec mono_now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

// C++ division truncates toward zero, so a negative sum leaves a negative remainder that borrows
// one second. Example: tv_sec 5, tv_nsec 100, ns -200 gives total -100, no whole seconds, then
// tv_nsec 999999900 and tv_sec 4.
timespec add_ns(timespec t, long long ns)
{
    long long total = t.tv_nsec + ns;
    t.tv_sec += time_t(total / kNs);
    total %= kNs;
    if (total < 0) {
        total += kNs;
        t.tv_sec -= 1;
    }
    t.tv_nsec = long(total);
    return t;
}

// Signed nanoseconds from b to a, positive when a is later; pause uses it both for lateness and
// for time left.
long long diff_ns(const timespec& a, const timespec& b)  // a - b
{
    return (long long)(a.tv_sec - b.tv_sec) * kNs + (a.tv_nsec - b.tv_nsec);
}

}  // namespace

SendChannel::SendChannel(int current_machine, std::function<bool()> stopped,
                         std::atomic<bool>* waiting)
    : machine_(current_machine),
      port_(machine_exists(current_machine) ? tolvane::machine(current_machine).port : nullptr),
      engine_(machine_exists(current_machine) ? tolvane::machine(current_machine).engine.get() : nullptr),
      stopped_(std::move(stopped)),
      waiting_(waiting)
{
}

bool SendChannel::stopped() const
{
    // A worker's send learns of the close through its own stop condition;
    // a channel without one asks the machine table.
    return stopped_ ? stopped_() : machine_closing(machine_);
}

SendChannel::Wait SendChannel::wait_for_xon()
{
    MachineSettingsRecord& r = machine_record(machine_);
    // The flags are checked in a fixed order, so exit_loops_flag wins over abort2 when both are
    // set, and both win over the stop condition.
    auto outcome = [&]() -> Wait {
        if (r.exit_loops_flag)
            return Wait::ExitLoops;
        if (r.abort2)
            return Wait::Cancelled;
        if (stopped())
            return Wait::Stopped;
        return Wait::Ready;
    };
    // If xon is already set and nothing asks to stop, the call returns at once, without the
    // waiting flag and without resetting the pacing.
    if (r.xon && outcome() == Wait::Ready)
        return Wait::Ready;
    if (!engine_)
        return Wait::Stopped;
    if (waiting_)
        waiting_->store(true);
    const bool ready = engine_->wait_for([&] { return r.xon.load(); },
                                         [&] { return outcome() != Wait::Ready; });
    if (waiting_)
        waiting_->store(false);
    // Time spent waiting for the machine must not count as elapsed delay, so the next pause
    // measures from its own start.
    restart_pacing();
    // When the wait ends without xon, outcome() is taken again to tell which flag ended it.
    return ready ? Wait::Ready : outcome();
}

bool SendChannel::drain()
{
    // A missing port counts as failure. The queue must reach zero, and the wait stops under the
    // same conditions as a write.
    return port_ && port_->wait_output_at_most(0, [this] { return write_stop(); });
}

bool SendChannel::write_stop() const
{
    const MachineSettingsRecord& r = machine_record(machine_);
    // The same stop conditions as wait_for_xon, without xon: a write does not itself wait for the
    // machine's permission.
    return r.exit_loops_flag || r.abort2 || stopped();
}

SendChannel::Write SendChannel::write(const char* data, qsizetype size)
{
    if (!port_ || !port_->is_open()) {
        error_ = tx_text::not_connected();
        return Write::Failed;
    }
    const auto stop = [this] { return write_stop(); };
    qsizetype done = 0;
    // Example with an empty queue and 100 bytes: 64 are written. Once more than 32 wait, the loop
    // sleeps. At 32 queued it writes min(64 - 32, 36) = 32, and so on until every byte has gone.
    while (done < size) {
        if (stop())
            return Write::Stopped;
        // Fill the queue up to kMaxQueued; once more than kQueuePiece bytes
        // wait, sleep until the line has taken them down to kQueuePiece.
        const int queued = port_->output_queue();
        if (queued > kQueuePiece) {
            if (!port_->wait_output_at_most(kQueuePiece, stop)) {
                // A failed queue wait with the port closed is a failure; with the port still open,
                // a stop condition ended it.
                if (!port_->is_open()) {
                    error_ = tx_text::not_connected();
                    return Write::Failed;
                }
                return Write::Stopped;
            }
            continue;
        }
        const qsizetype n = std::min<qsizetype>(kMaxQueued - queued, size - done);
        if (!port_->write(QByteArray::fromRawData(data + done, n))) {
            error_ = port_->last_error();
            // The fallback text applies when the port gives no reason of its own.
            if (error_.isEmpty())
                error_ = tx_text::not_connected();
            return Write::Failed;
        }
        // Only bytes the port accepted are counted, piece by piece, so a failed write does not
        // inflate the transfer meter.
        count_bytes(machine_, TransferDirection::Send, data + done, n);
        done += n;
    }
    return Write::Ok;
}

SendChannel::Write SendChannel::make_room(int* room)
{
    *room = 0;
    if (!port_ || !port_->is_open()) {
        error_ = tx_text::not_connected();
        return Write::Failed;
    }
    const auto stop = [this] { return write_stop(); };
    for (;;) {
        if (stop())
            return Write::Stopped;
        const int queued = port_->output_queue();
        if (queued <= kQueuePiece) {
            *room = kMaxQueued - std::max(queued, 0);
            return Write::Ok;
        }
        if (!port_->wait_output_at_most(kQueuePiece, stop)) {
            if (!port_->is_open()) {
                error_ = tx_text::not_connected();
                return Write::Failed;
            }
            return Write::Stopped;
        }
    }
}

SendChannel::Write SendChannel::write_reserved(const char* data, qsizetype size)
{
    // The queue is not queried again, so size must stay within the room from the last make_room.
    // An empty write succeeds even when stopped.
    if (size <= 0)
        return Write::Ok;
    if (write_stop())
        return Write::Stopped;
    if (!port_ || !port_->write(QByteArray::fromRawData(data, size))) {
        // A missing port also gets the not-connected text.
        error_ = port_ ? port_->last_error() : QString();
        if (error_.isEmpty())
            error_ = tx_text::not_connected();
        return Write::Failed;
    }
    count_bytes(machine_, TransferDirection::Send, data, size);
    return Write::Ok;
}

bool SendChannel::pause(int ms)
{
    // A zero or negative delay does not sleep. It only reports whether the send may go on.
    if (ms <= 0)
        return !write_stop();
    const long long period = (long long)ms * 1000000LL;
    const timespec now = mono_now();
    // The first pause, and a pause starting more than one period late, count from now. Example
    // with 10 ms: deadline 1.000 s, now 1.004 gives 1.010. Now 1.030, 20 ms late, gives 1.040.
    if (!paced_ || diff_ns(now, next_) > period) {
        next_ = now;
        paced_ = true;
    }
    next_ = add_ns(next_, period);
    for (;;) {
        if (write_stop())
            return false;
        const timespec t = mono_now();
        const long long left = diff_ns(next_, t);
        if (left <= 0)
            return true;
        // Waits longer than 20 ms sleep in slices, so write_stop is checked at least every slice.
        const timespec until = left > kSliceNs ? add_ns(t, kSliceNs) : next_;
        // clock_nanosleep returns the error number itself; an interrupted sleep is retried toward
        // the same absolute time.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
    }
}

}  // namespace tolvane
