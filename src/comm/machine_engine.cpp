#include "comm/machine_engine.h"

#include "core/machine_table.h"

namespace tolvane {

MachineEngine::MachineEngine(int current_machine) : machine(current_machine)
{
    finished_receiving_timer.setInterval(1);
    finished_receiving_timer.setSingleShot(true);
    end_of_file_timer.setInterval(2000);
    repeat_timer.setInterval(10);
    drip_xon_timer.setInterval(250);
}

MachineEngine::~MachineEngine() { notify_flow_change(); }

void MachineEngine::notify_flow_change()
{
    {
        std::lock_guard lock(flow_mutex_);
        ++flow_generation_;
    }
    flow_changed_.notify_all();
}

bool MachineEngine::wait_for(const std::function<bool()>& condition,
                             const std::function<bool()>& stop)
{
    std::unique_lock lock(flow_mutex_);
    for (;;) {
        // The flags are atomics written without this mutex: read the
        // generation first, so a change between the checks and the sleep
        // still wakes us.
        const unsigned long seen = flow_generation_;
        if (stop())
            return false;
        if (condition())
            return true;
        flow_changed_.wait(lock, [&] { return flow_generation_ != seen; });
    }
}

MachineEngine* machine_engine(int current_machine)
{
    return machine_exists(current_machine) ? machine(current_machine).engine.get() : nullptr;
}

}  // namespace tolvane
