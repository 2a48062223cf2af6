/*
 * Keeps one session per machine and the helpers every Mazatrol step uses to stay in step with
 * opens, Resets and closes. A generation counter read under the session mutex ties each step to
 * its transfer: next_generation bumps it and wakes every pause_until, and mazatrol_send_text
 * refuses to write once it has moved on. close_file_slots and discard_reception drop the open
 * files and the block source. The quiet watch is a single-shot main-thread timer that calls the
 * Reset hook when the control stays silent past the timeout after the dialogue has begun.
 */
#include "mazatrol/mazatrol_session.h"

#include "comm/control_strings.h"
#include "core/app_state.h"
#include "core/engine_hooks.h"
#include "core/machine_table.h"
#include "core/main_thread.h"
#include "core/profile_file.h"
#include "core/status.h"
#include "core/transfer_tally.h"

#include <QFile>
#include <QTimer>

#include <map>

namespace tolvane {

MazatrolSettings read_mazatrol_settings()
{
    MazatrolSettings settings;
    const ProfileFile ini(dnc_ini_path());
    settings.layout = ini.read_bool(QStringLiteral("Tolvane"), QStringLiteral("MazatrolCamware"), false)
                          ? mazatrol::Layout::Camware
                          : mazatrol::Layout::Cnclink;
    // Example: MazatrolTimeout=-5 becomes 0, which turns the quiet watch off; a missing key gives
    // 60.
    settings.timeout_seconds =
        std::max(0, ini.read_integer(QStringLiteral("Tolvane"), QStringLiteral("MazatrolTimeout"), 60));
    return settings;
}

MazatrolSession& mazatrol_session(int current_machine)
{
    static std::mutex registry_mutex;
    static std::map<int, std::unique_ptr<MazatrolSession>> sessions;
    std::lock_guard lock(registry_mutex);
    // Sessions are never erased and sit behind unique_ptr, so returned references stay valid. The
    // registry mutex guards only the map.
    std::unique_ptr<MazatrolSession>& s = sessions[current_machine];
    if (!s)
        s = std::make_unique<MazatrolSession>();
    return *s;
}

std::int64_t mazatrol_now_ms()
{
    // These values come from the steady clock and only their differences mean anything.
    return std::chrono::duration_cast<std::chrono::milliseconds>(MazatrolClock::now().time_since_epoch())
        .count();
}

std::uint64_t current_generation(MazatrolSession& s)
{
    std::lock_guard lock(s.mutex);
    return s.generation;
}

bool pause_until(int current_machine, MazatrolSession& s, std::uint64_t generation,
                 MazatrolClock::time_point deadline)
{
    std::unique_lock lock(s.mutex);
    // The predicate ends the wait early once the generation moves on. The wait releases the mutex,
    // so next_generation can take it meanwhile.
    s.wake.wait_until(lock, deadline, [&] { return s.generation != generation; });
    // Even a pause that reached its deadline fails when the machine is closing.
    return s.generation == generation && !machine_closing(current_machine);
}

void next_generation(MazatrolSession& s)
{
    {
        std::lock_guard lock(s.mutex);
        ++s.generation;
    }
    // All waiters are woken after the lock is released, and each rechecks the generation.
    s.wake.notify_all();
}

bool mazatrol_send_text(int current_machine, MazatrolSession& s, std::uint64_t generation,
                        const QByteArray& text)
{
    if (!machine_exists(current_machine) || machine_record(current_machine).abort2)
        return false;
    {
        std::lock_guard lock(s.mutex);
        if (s.generation != generation)
            return false;
    }
    QByteArray sent;
    // When write_string returns 0 for non-empty text, nothing is counted and false comes back. An
    // empty text always returns true.
    if (write_string(current_machine, QString::fromLatin1(text), &sent) == 0 && !text.isEmpty())
        return false;
    // What went over the line counts for the journal of a Mazatrol send.
    count_bytes(current_machine, TransferDirection::Send, sent.constData(), sent.size());
    return true;
}

void end_mazatrol_transfer(int current_machine, const TransferEnd& end, bool fault)
{
    const TransferDirection direction = end.send ? TransferDirection::Send : TransferDirection::Receive;
    // The tally ends only when its open transfer runs the same way. Example: ok gives Finished, a
    // fault gives Error with end.text, and anything else gives Cancelled.
    if (transfer_tally::direction(current_machine) == direction) {
        using transfer_tally::Outcome;
        const Outcome outcome = end.ok ? Outcome::Finished : fault ? Outcome::Error : Outcome::Cancelled;
        transfer_tally::end(current_machine, outcome, fault ? end.text : QString());
    }
    // The end is reported whether or not the tally matched.
    report_transfer_end(current_machine, end);
}

void discard_reception(int current_machine, MazatrolSession& s)
{
    std::unique_ptr<QFile>& slot = machine(current_machine).mazatrol_files[0];
    if (slot) {
        slot->close();
        slot.reset();
    }
    // The temporary file is deleted from disk, so a discarded reception leaves no partial file.
    if (!s.temp_path.isEmpty())
        QFile::remove(s.temp_path);
    s.temp_path.clear();
    s.receive_open = false;
}

void close_file_slots(int current_machine, MazatrolSession& s)
{
    discard_reception(current_machine, s);
    std::unique_ptr<QFile>& send_slot = machine(current_machine).mazatrol_files[1];
    if (send_slot) {
        send_slot->close();
        send_slot.reset();
    }
    // Clearing send_open makes mazatrol_send_step ignore further texts from the control.
    s.send_open = false;
    s.source = {};
}

namespace {

// Before the dialogue begins it rearms for the full timeout. Afterwards it rearms for the rest of
// the window: for example, a 60000 ms timeout after 45000 ms of quiet rearms for 15000 ms.
void check_quiet(int i)
{
    if (!machine_exists(i))
        return;
    MazatrolSession& s = mazatrol_session(i);
    int timeout_ms = 0;
    bool open = false;
    bool receiving = false;
    {
        std::lock_guard lock(s.mutex);
        timeout_ms = s.settings.timeout_seconds * 1000;
        open = s.receive_open || s.send_open;
        receiving = s.receive_open;
    }
    // Returning here leaves the timer unarmed until start_quiet_watch runs again.
    if (!open || timeout_ms <= 0 || !s.quiet_timer)
        return;
    const std::int64_t quiet = mazatrol_now_ms() - s.last_text_ms.load();
    if (!s.dialogue_begun || quiet < timeout_ms) {
        s.quiet_timer->start(s.dialogue_begun ? int(timeout_ms - quiet) : timeout_ms);
        return;
    }
    // The control has gone silent in the middle of a transfer (stopped,
    // switched off, or the line dropped): the machine is made ready again
    // as a Reset does.
    const QString seconds = QString::number(timeout_ms / 1000);
    const QString reason = receiving
                               ? QStringLiteral("Transfer Timed Out after %1 s: Reception Not Saved").arg(seconds)
                               : QStringLiteral("Transfer Timed Out after %1 s: Send Ended").arg(seconds);
    note(i, reason);
    {
        std::lock_guard lock(s.mutex);
        s.end_reason = reason;
    }
    // The reason is stored before the Reset hook runs, so the Reset can report the end with it.
    // With no hook, only the note is shown.
    if (const auto& reset = engine_hooks().reset_action)
        reset(i);
}

}  // namespace

void start_quiet_watch(int current_machine)
{
    MazatrolSession& s = mazatrol_session(current_machine);
    s.dialogue_begun = false;
    s.last_text_ms = mazatrol_now_ms();
    if (!s.quiet_timer) {
        // The timer is created once and reused. Its callback captures the machine number and looks
        // the session up again.
        s.quiet_timer = new QTimer();  // lives as long as the session
        s.quiet_timer->setSingleShot(true);
        const int i = current_machine;
        QObject::connect(s.quiet_timer, &QTimer::timeout, [i] { check_quiet(i); });
    }
    int timeout_ms = 0;
    {
        std::lock_guard lock(s.mutex);
        timeout_ms = s.settings.timeout_seconds * 1000;
    }
    // A zero timeout stops the timer, so no check runs at all.
    if (timeout_ms > 0)
        s.quiet_timer->start(timeout_ms);
    else
        s.quiet_timer->stop();
}

void stop_quiet_watch(int current_machine)
{
    MazatrolSession& s = mazatrol_session(current_machine);
    // Clearing dialogue_begun means a later watch waits again for the control's first text.
    s.dialogue_begun = false;
    if (s.quiet_timer)
        s.quiet_timer->stop();
}

}  // namespace tolvane
