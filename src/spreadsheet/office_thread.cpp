/*
 * Runs one OfficeSession on a detached thread and exchanges calls and replies through State under
 * the shared OfficeWait mutex. A caller, holding that mutex, hands a Work, waits on the OfficeWait
 * until answered(), then takes the reply. The thread owns a shared_ptr to State, so State and its
 * session outlive the OfficeThread. Destroying the OfficeThread only flags abandonment; the thread
 * then exits at its next check.
 */
#include "spreadsheet/office_thread.h"

#include <exception>
#include <thread>

namespace tolvane {

struct OfficeThread::State {
    std::shared_ptr<OfficeWait> wait;
    std::condition_variable work_ready;  // with wait->mutex
    std::optional<Work> work;            // under wait->mutex
    std::optional<OfficeReply> reply;    // under wait->mutex
    bool busy = false;                   // under wait->mutex: handed a call, no reply yet
    bool abandoned = false;              // under wait->mutex
    OfficeSession session;               // the thread's own

    void run();
};

namespace {

// The work's reply; a failure becomes the reply's error, so that nothing
// thrown ends the thread.
OfficeReply answer(const OfficeThread::Work& work, OfficeSession& session)
{
    OfficeReply reply;
    try {
        work(session, reply);
    } catch (const OfficeError& e) {
        reply.error = e;
    } catch (const std::exception& e) {
        reply.error = OfficeError{OfficeError::ConnectionLost, QString::fromLocal8Bit(e.what())};
    } catch (...) {
        reply.error = OfficeError{OfficeError::ConnectionLost, QStringLiteral("Unknown Failure")};
    }
    return reply;
}

}  // namespace

void OfficeThread::State::run()
{
    std::unique_lock lock(wait->mutex);
    for (;;) {
        // Sleeps until a call is handed or the owner is gone; the predicate absorbs spurious
        // wakeups.
        work_ready.wait(lock, [this] { return work.has_value() || abandoned; });
        if (abandoned)
            break;
        // The call is moved out and the lock dropped while it runs, so callers can poll answered()
        // or abandon the thread meanwhile.
        const Work current = std::move(*work);
        work.reset();
        lock.unlock();
        OfficeReply answered = answer(current, session);
        lock.lock();
        reply = std::move(answered);
        busy = false;
        // If the owner was destroyed while this call ran, the destructor counted the thread as
        // stuck; finishing the call takes it off that count.
        if (abandoned)
            --wait->stuck_threads;
        wait->notify();
    }
    lock.unlock();
    // Released without the lock, since disposing the bridge may block on the office.
    session.release();
}

OfficeThread::OfficeThread(std::shared_ptr<OfficeWait> wait) : d_(std::make_shared<State>())
{
    d_->wait = std::move(wait);
    // The lambda copies the shared_ptr, keeping State alive for the thread however soon this
    // object goes.
    std::thread([state = d_] { state->run(); }).detach();
}

OfficeThread::~OfficeThread()
{
    // Runs under the caller's hold of the wait mutex; the thread sees the flag when it next
    // checks, never waited for here.
    d_->abandoned = true;
    if (d_->busy)
        ++d_->wait->stuck_threads;
    d_->work_ready.notify_one();
}

void OfficeThread::hand(Work work)
{
    // Clears any reply left over, so answered() reports only this call's reply.
    d_->reply.reset();
    d_->work = std::move(work);
    d_->busy = true;
    d_->work_ready.notify_one();
}

bool OfficeThread::answered() const
{
    return d_->reply.has_value();
}

OfficeReply OfficeThread::take_reply()
{
    OfficeReply reply = std::move(*d_->reply);
    d_->reply.reset();
    return reply;
}

}  // namespace tolvane
