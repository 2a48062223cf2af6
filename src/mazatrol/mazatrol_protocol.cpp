#include "mazatrol/mazatrol_protocol.h"

#include "mazatrol/mazatrol_session.h"
#include "mazatrol/mazatrol_texts.h"

#include "core/engine_hooks.h"
#include "core/machine_table.h"
#include "core/status.h"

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
    {
        std::lock_guard lock(s.mutex);
        ++s.generation;
        if (s.receive_open && s.blocks_written > 0)
            cut_off = s.target;
        close_file_slots(current_machine, s);
    }
    s.wake.notify_all();
    stop_quiet_watch(current_machine);
    if (!cut_off.isEmpty())
        note(current_machine, mz_text::cut_off(cut_off));
}

void install_mazatrol_hooks()
{
    EngineHooks& hooks = engine_hooks();
    auto previous = hooks.stop_machine;
    hooks.stop_machine = [previous](int i) {
        if (previous)
            previous(i);
        mazatrol_reset(i);
    };
}

}  // namespace tolvane
