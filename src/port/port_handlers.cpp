/*
 * Counts the running port event handlers per machine under one mutex. A PortHandlerScope raises
 * its machine's count and makes that machine the thread's machine; its destructor lowers the
 * count, wakes waiters and restores the previous machine. wait_port_handlers sleeps on the shared
 * condition variable until the count reaches zero.
 */
#include "port/port_handlers.h"

#include "core/main_thread.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace tolvane {

namespace {

std::mutex g_mutex;
std::condition_variable g_idle;
std::map<int, int> g_running;  // machine -> handlers running now; entries stay, so a
                               // handler on the receive path allocates nothing

}  // namespace

PortHandlerScope::PortHandlerScope(int current_machine)
    : machine_(current_machine), previous_(thread_machine())
{
    set_thread_machine(current_machine);
    std::lock_guard lock(g_mutex);
    ++g_running[machine_];
}

PortHandlerScope::~PortHandlerScope()
{
    {
        std::lock_guard lock(g_mutex);
        --g_running[machine_];
    }
    // One condition variable serves every machine, so all waiters wake and each rechecks only its
    // own machine's count.
    g_idle.notify_all();
    set_thread_machine(previous_);
}

bool wait_port_handlers(int current_machine, int timeout_ms)
{
    std::unique_lock lock(g_mutex);
    return g_idle.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] {
                               const auto it = g_running.find(current_machine);
                               return it == g_running.end() || it->second == 0;
                           });
}

}  // namespace tolvane
