#include "actions/unsaved_lines.h"

#include "comm/machine_engine.h"
#include "core/app_state.h"
#include "core/machine_table.h"
#include "core/machine_view.h"

#include <mutex>

namespace tolvane {

namespace {

// The received line still being assembled by the port's event thread.
QString partial_line(int i)
{
    MachineEngine* e = machine_engine(i);
    std::unique_lock<std::mutex> lock;
    if (e)
        lock = std::unique_lock(e->receive_mutex);
    return machine_record(i).global_string1;
}

}  // namespace

bool reception_in_progress(int current_machine, bool auto_serve)
{
    if (!machine_exists(current_machine))
        return false;
    const MachineSettingsRecord& r = machine_record(current_machine);
    // A send, or one that waits for the control's start signal, holds the
    // program to send in the editor, not a reception.
    if (!r.receiving_flag || r.punching || r.waiting_for_xon_to_punch || r.waiting_for_cts_to_punch ||
        r.is_doing_binary)
        return false;
    if (auto_serve && r.receive_or_send == RequestSend)
        return false;
    const MachineView* v = machine_view(current_machine);
    return (v && v->line_count() > 0) || !partial_line(current_machine).isEmpty();
}

QStringList unsaved_machine_lines(int current_machine, bool auto_serve)
{
    if (!machine_exists(current_machine))
        return {};
    const MachineView* v = machine_view(current_machine);
    const bool receiving = reception_in_progress(current_machine, auto_serve);
    if (!receiving && !machine_record(current_machine).memo_modified)
        return {};
    QStringList lines = v ? v->lines() : QStringList();
    if (receiving) {
        const QString partial = partial_line(current_machine);
        if (!partial.isEmpty())
            lines << partial;
    }
    if (lines.size() == 1 && lines.first().isEmpty())
        lines.clear();
    return lines;
}

}  // namespace tolvane
