/*
 * Ends Mazatrol transfers when a machine is reset or stopped. Under the session mutex,
 * mazatrol_reset bumps the generation, so paused steps give up, and closes the file slots. It then
 * wakes those steps and reports the end on the main thread. install_mazatrol_hooks chains the
 * reset after any existing stop_machine hook, so stopping a machine resets its session too.
 * mazatrol_hooks returns the single shared MazatrolHooks that the layers above fill in.
 */
#include "mazatrol/mazatrol_protocol.h"

#include "mazatrol/mazatrol_session.h"
#include "mazatrol/mazatrol_texts.h"

#include "core/engine_hooks.h"
#include "core/machine_table.h"
#include "core/main_thread.h"
#include "core/named_transfer.h"
#include "core/status.h"

#include <utility>

namespace tolvane {

MazatrolHooks& mazatrol_hooks()
{
    static MazatrolHooks hooks;
    return hooks;
}

void mazatrol_reset(int current_machine)
{
    if (!machine_exists(current_machine))
        return;
    MazatrolSession& s = mazatrol_session(current_machine);
    QString cut_off;
    bool was_open = false;
    bool was_send = false;
    QString reason;
    {
        std::lock_guard lock(s.mutex);
        // Steps holding the old generation see a mismatch and stop answering.
        ++s.generation;
        // A cut-off is reported only for a reception that had written at least one block.
        if (s.receive_open && s.blocks_written > 0)
            cut_off = s.target;
        was_open = s.receive_open || s.send_open;
        was_send = s.send_open;
        // Taken and cleared, so a later Reset does not report it again.
        reason = std::exchange(s.end_reason, QString());
        close_file_slots(current_machine, s);
    }
    // Notified after the lock is released so the woken steps can take the mutex at once.
    s.wake.notify_all();
    stop_quiet_watch(current_machine);
    if (!cut_off.isEmpty())
        note(current_machine, mz_text::cut_off(cut_off));
    // Nothing was open, so there is no transfer to end.
    if (!was_open)
        return;
    // A reason given before the Reset is a fault's (the control went silent).
    const bool fault = !reason.isEmpty();
    if (reason.isEmpty())
        reason = !cut_off.isEmpty() ? mz_text::cut_off(cut_off)
                 : was_send         ? QStringLiteral("Send Reset")
                                    : QStringLiteral("Reception Reset: Nothing Saved");
    const TransferEnd end{was_send, false, reason};
    // On the main thread the end is reported at once. Otherwise it is queued, and the machine is
    // checked again because it may be gone by then.
    if (on_main_thread())
        end_mazatrol_transfer(current_machine, end, fault);
    else
        run_on_main([current_machine, end, fault] {
            if (machine_exists(current_machine))
                end_mazatrol_transfer(current_machine, end, fault);
        });
}

void install_mazatrol_hooks()
{
    EngineHooks& hooks = engine_hooks();
    auto previous = hooks.stop_machine;
    hooks.stop_machine = [previous](int i) {
        // The earlier hook runs first; the Mazatrol reset follows it.
        if (previous)
            previous(i);
        mazatrol_reset(i);
    };
}

}  // namespace tolvane
