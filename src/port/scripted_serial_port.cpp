#include "port/scripted_serial_port.h"

#include <algorithm>
#include <chrono>

namespace tolvane {

namespace {
using Clock = std::chrono::steady_clock;
}

// The handler set is copied from events_ at open(), so a later set_events() only reaches the next
// session.
struct ScriptedSerialPort::Session {
    struct Item {
        std::function<void(const SerialPortEvents&)> event;
        bool received = false;  // bytes for read_all() when no handler takes them
        QByteArray bytes;
        bool device_lost = false;  // the port counts as closed before the event runs
    };

    std::mutex m;
    std::condition_variable cv;
    std::deque<Item> queue;
    // Counts every item from push until it is handled, so wait_events_handled() can wait for zero.
    int pending = 0;  // queued or running
    bool stopping = false;
    // True while a handler runs unlocked, so close() knows it must not join the thread.
    bool dispatching = false;
    bool lost = false;
    QByteArray unclaimed;
    SerialPortEvents events;
    std::thread thread;

    void run()
    {
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            // The predicate guards against spurious wakeups, and stopping is checked before the
            // queue so that close() discards whatever is left.
            cv.wait(lock, [&] { return stopping || !queue.empty(); });
            if (stopping)
                return;
            Item item = std::move(queue.front());
            queue.pop_front();
            // Set before the handler runs, so an error handler that calls is_open() already sees
            // the port as closed.
            if (item.device_lost)
                lost = true;
            // Received bytes with no received handler stay in unclaimed for read_all(); any other
            // item runs its event.
            if (item.received && !events.received) {
                unclaimed.append(item.bytes);
            } else if (item.event) {
                dispatching = true;
                // The handler runs without m, so it may call back into the port (post, read_all,
                // close) without deadlocking.
                lock.unlock();
                item.event(events);
                lock.lock();
                dispatching = false;
                // close() ran during the handler and has already reset pending, so the loop exits
                // without touching it.
                if (stopping)
                    return;
            }
            --pending;
            cv.notify_all();
            // After a lost device the thread ends; post() and the inject methods refuse new items
            // once lost is set.
            if (lost)
                return;
        }
    }
};

ScriptedSerialPort::ScriptedSerialPort() = default;

// Stops and joins the event thread, unless close() is called from a handler, in which case the
// thread is detached.
ScriptedSerialPort::~ScriptedSerialPort() { close(); }

void ScriptedSerialPort::log(const QString& op)
{
    // mutex_ held by the caller
    operations_.append(op);
}

SerialSettings ScriptedSerialPort::settings() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return settings_;
}

void ScriptedSerialPort::set_settings(const SerialSettings& settings)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The earlier settings are kept so that only a changed DTR or RTS control resets its line.
    // Lines set through set_dtr() or set_rts() survive an unrelated settings change.
    const SerialSettings before = settings_;
    settings_ = settings;
    log(QStringLiteral("settings"));
    if (session_ && !session_->lost) {
        if (before.dtr_control != settings.dtr_control)
            dtr_ = settings.dtr_control != DtrControl::Off;
        if (before.rts_control != settings.rts_control)
            rts_ = settings.rts_control != RtsControl::Off;
    }
}

void ScriptedSerialPort::set_events(SerialPortEvents events)
{
    std::lock_guard<std::mutex> lock(mutex_);
    events_ = std::move(events);
}

void ScriptedSerialPort::set_high_priority(bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    high_priority_ = on;
}

bool ScriptedSerialPort::open()
{
    // Reopening always starts a fresh session; the old thread is stopped first.
    close();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!present_) {
        last_error_ = settings_.device_name + QStringLiteral(": ") + present_error_;
        return false;
    }
    last_error_.clear();
    auto s = std::make_shared<Session>();
    s->events = events_;
    // The thread holds its own shared_ptr, so the Session outlives a detach in close().
    s->thread = std::thread([s] { s->run(); });
    session_ = s;
    // Any control other than Off raises the line on open, and output_queue_ is left as the test
    // set it.
    dtr_ = settings_.dtr_control != DtrControl::Off;
    rts_ = settings_.rts_control != RtsControl::Off;
    output_held_ = false;
    written_.clear();
    ++open_count_;
    log(QStringLiteral("open"));
    return true;
}

void ScriptedSerialPort::close()
{
    std::shared_ptr<Session> s;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // session_ is cleared under mutex_ first, so is_open(), post() and blocked writers see the
        // port as closed before the thread stops.
        s = std::move(session_);
        session_.reset();
        if (s) {
            log(QStringLiteral("close"));
            dtr_ = false;
            rts_ = false;
        }
        // Bumping the generation and notifying changed_ wakes wait_output_at_most() and write(),
        // which then find the session gone and return false.
        ++wake_generation_;
    }
    changed_.notify_all();
    if (!s)
        return;
    bool busy = false;
    {
        std::lock_guard<std::mutex> lock(s->m);
        s->stopping = true;
        busy = s->dispatching;
        // Discarded items must not be counted, or wait_events_handled() on a later session could
        // hang.
        s->pending = 0;
        s->queue.clear();
    }
    s->cv.notify_all();
    // Joining the thread that is calling close() would fail, and joining a running handler could
    // deadlock if the handler waits on the test. In both cases the thread is detached and exits
    // once stopping is seen.
    if (busy || s->thread.get_id() == std::this_thread::get_id())
        s->thread.detach();  // the running handler finishes on its own
    else
        s->thread.join();
}

bool ScriptedSerialPort::is_open() const
{
    std::shared_ptr<Session> s;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        s = session_;
    }
    if (!s)
        return false;
    std::lock_guard<std::mutex> lock(s->m);
    // A session whose device was lost still exists but counts as closed.
    return !s->lost;
}

QString ScriptedSerialPort::last_error() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return last_error_;
}

bool ScriptedSerialPort::set_dtr(bool on)
{
    // is_open() takes mutex_ itself, so it is called before this method locks mutex_.
    if (!is_open())
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    dtr_ = on;
    log(QStringLiteral("dtr %1").arg(int(on)));
    return true;
}

bool ScriptedSerialPort::set_rts(bool on)
{
    if (!is_open())
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    rts_ = on;
    log(QStringLiteral("rts %1").arg(int(on)));
    return true;
}

bool ScriptedSerialPort::cts() const
{
    if (!is_open())
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    return cts_;
}

void ScriptedSerialPort::watch_cts(bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    watch_cts_ = on;
}

bool ScriptedSerialPort::act_as_xon_received()
{
    if (!is_open())
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    output_held_ = false;
    log(QStringLiteral("xon"));
    return true;
}

bool ScriptedSerialPort::act_as_xoff_received()
{
    if (!is_open())
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    output_held_ = true;
    log(QStringLiteral("xoff"));
    return true;
}

bool ScriptedSerialPort::purge_input()
{
    std::shared_ptr<Session> s;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        s = session_;
        if (!s)
            return false;
        log(QStringLiteral("purge input"));
    }
    std::lock_guard<std::mutex> lock(s->m);
    s->unclaimed.clear();
    return !s->lost;
}

bool ScriptedSerialPort::purge_output()
{
    if (!is_open())
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    output_queue_ = 0;
    log(QStringLiteral("purge output"));
    // Wakes wait_output_at_most(), which now sees an empty queue.
    changed_.notify_all();
    return true;
}

QByteArray ScriptedSerialPort::read_all()
{
    std::shared_ptr<Session> s;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        s = session_;
    }
    if (!s)
        return QByteArray();
    std::lock_guard<std::mutex> lock(s->m);
    QByteArray bytes;
    // The swap hands over the buffered bytes and leaves unclaimed empty.
    bytes.swap(s->unclaimed);
    return bytes;
}

bool ScriptedSerialPort::write(const QByteArray& bytes)
{
    if (!is_open())
        return false;
    std::unique_lock<std::mutex> lock(mutex_);
    const auto s = session_;
    // A write blocks while the test holds writes; a close or reopen changes session_ and releases
    // it with failure.
    changed_.wait(lock, [&] { return !writes_blocked_ || session_ != s; });
    if (session_ != s || !s)
        return false;
    written_.append(bytes);
    // Only with grows_with_writes does a write deepen the queue, e.g. a queue of 4 plus a write of
    // 6 gives 10.
    if (queue_grows_)
        output_queue_ += int(bytes.size());
    changed_.notify_all();
    return true;
}

int ScriptedSerialPort::output_queue() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // While closed, 0 is reported but the stored depth is kept for the next open.
    return session_ ? output_queue_ : 0;
}

bool ScriptedSerialPort::wait_output_at_most(int max_queued, const std::function<bool()>& stop)
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // The generation is read before unlocking, so a wake_waiters() during stop() or is_open()
        // still ends the wait.
        const unsigned generation = wake_generation_;
        lock.unlock();
        // stop() and is_open() run without mutex_ because is_open() locks it.
        const bool stopped = stop && stop();
        const bool open = is_open();
        lock.lock();
        if (stopped || !open)
            return false;
        if (output_queue_ <= max_queued)
            return true;
        // The 20 ms timeout makes the loop poll stop() again. For example, with max_queued 10 and
        // a queue of 25, drain_output(15) leaves 10 and the next pass returns true.
        changed_.wait_for(lock, std::chrono::milliseconds(20), [&] {
            return wake_generation_ != generation || output_queue_ <= max_queued;
        });
    }
}

void ScriptedSerialPort::wake_waiters()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++wake_generation_;
    }
    changed_.notify_all();
}

SerialDeviceInfo ScriptedSerialPort::device_info() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return device_info_;
}

// --- The test's side -------------------------------------------------------

void ScriptedSerialPort::set_present(bool present, const QString& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    present_ = present;
    present_error_ = error;
}

void ScriptedSerialPort::set_device_info(const SerialDeviceInfo& info)
{
    std::lock_guard<std::mutex> lock(mutex_);
    device_info_ = info;
}

void ScriptedSerialPort::post(std::function<void(const SerialPortEvents&)> event)
{
    std::shared_ptr<Session> s;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        s = session_;
    }
    if (!s)
        return;
    std::lock_guard<std::mutex> lock(s->m);
    // Events injected while closed, closing or after a device loss are dropped silently.
    if (s->stopping || s->lost)
        return;
    s->queue.push_back({std::move(event), false, QByteArray(), false});
    ++s->pending;
    s->cv.notify_all();
}

void ScriptedSerialPort::inject_received(const QByteArray& bytes)
{
    std::shared_ptr<Session> s;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        s = session_;
    }
    if (!s)
        return;
    std::lock_guard<std::mutex> lock(s->m);
    if (s->stopping || s->lost)
        return;
    Session::Item item;
    item.received = true;
    item.bytes = bytes;
    // This event is used only when a received handler exists at dispatch time; otherwise run()
    // buffers the bytes.
    item.event = [bytes](const SerialPortEvents& e) { e.received(bytes); };
    s->queue.push_back(std::move(item));
    ++s->pending;
    s->cv.notify_all();
}

void ScriptedSerialPort::inject_break()
{
    post([](const SerialPortEvents& e) {
        if (e.break_received)
            e.break_received();
    });
}

void ScriptedSerialPort::inject_error(const QString& message, bool device_lost)
{
    std::shared_ptr<Session> s;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        s = session_;
    }
    if (!s)
        return;
    std::lock_guard<std::mutex> lock(s->m);
    if (s->stopping || s->lost)
        return;
    Session::Item item;
    // run() marks the session lost before this handler runs, and the event thread ends after it.
    item.device_lost = device_lost;
    item.event = [message, device_lost](const SerialPortEvents& e) {
        if (e.error)
            e.error(message, device_lost);
    };
    s->queue.push_back(std::move(item));
    ++s->pending;
    s->cv.notify_all();
}

void ScriptedSerialPort::set_cts(bool on)
{
    bool raise = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // cts_ always takes the new level, but an event is raised only when watching and the level
        // actually changes. post() is called after mutex_ is released because it takes mutex_
        // itself.
        raise = watch_cts_ && cts_ != on;
        cts_ = on;
    }
    if (raise)
        post([on](const SerialPortEvents& e) {
            if (e.cts_changed)
                e.cts_changed(on);
        });
}

bool ScriptedSerialPort::wait_events_handled(int timeout_ms) const
{
    std::shared_ptr<Session> s;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        s = session_;
    }
    // With no session there is nothing pending, so the wait succeeds at once.
    if (!s)
        return true;
    std::unique_lock<std::mutex> lock(s->m);
    return s->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return s->pending == 0; });
}

bool ScriptedSerialPort::dtr() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return dtr_;
}

bool ScriptedSerialPort::rts() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return rts_;
}

bool ScriptedSerialPort::watching_cts() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return watch_cts_;
}

bool ScriptedSerialPort::high_priority() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return high_priority_;
}

bool ScriptedSerialPort::output_held() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return output_held_;
}

QByteArray ScriptedSerialPort::written() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
}

QByteArray ScriptedSerialPort::take_written()
{
    std::lock_guard<std::mutex> lock(mutex_);
    QByteArray bytes;
    bytes.swap(written_);
    return bytes;
}

bool ScriptedSerialPort::wait_written(int count, int timeout_ms) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Counts bytes, not calls; write() notifies changed_ on every append.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return written_.size() >= count; });
}

void ScriptedSerialPort::block_writes(bool blocked)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        writes_blocked_ = blocked;
    }
    changed_.notify_all();
}

void ScriptedSerialPort::set_output_queue(int queued)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Negative depths are clamped to zero.
        output_queue_ = std::max(0, queued);
    }
    changed_.notify_all();
}

void ScriptedSerialPort::set_queue_grows_with_writes(bool grows)
{
    std::lock_guard<std::mutex> lock(mutex_);
    queue_grows_ = grows;
}

void ScriptedSerialPort::drain_output(int count)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Draining more than is queued leaves zero, e.g. 5 queued and drain_output(8) gives 0.
        output_queue_ = std::max(0, output_queue_ - count);
    }
    changed_.notify_all();
}

QStringList ScriptedSerialPort::operations() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return operations_;
}

void ScriptedSerialPort::clear_operations()
{
    std::lock_guard<std::mutex> lock(mutex_);
    operations_.clear();
}

int ScriptedSerialPort::open_count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return open_count_;
}

}  // namespace tolvane
