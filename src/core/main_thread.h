#pragma once
// The two hand-overs from a worker or port event thread to the main thread.
// Nothing else crosses threads.

#include <functional>
#include <thread>

namespace tolvane {

bool on_main_thread();

// Queued: the caller goes on at once; calls from one thread run in order.
void run_on_main(std::function<void()> fn);

// Synchronous: the caller waits until the main thread has run fn. On the main
// thread fn runs at once, so this can never deadlock on itself. While machine
// `current_machine` is closing the call returns at once without running fn
// (returns false), so the close never waits for a worker stuck here.
bool run_on_main_blocking(int current_machine, const std::function<void()>& fn);

// Main thread: true while the main thread runs a blocking hand-over that
// `caller` made (at any depth of nesting). That thread is waiting for the
// main thread meanwhile, so work it guards may be done here on its behalf.
bool main_thread_serves(std::thread::id caller);

// Names the machine the calling thread works for (a send worker, a port's
// event handler); -1 for none. While that machine is closing, a blocking
// hand-over from this thread returns at once whatever machine it names (the
// message window's hand-overs name none), so a close that waits for the
// thread is never waited on in turn.
void set_thread_machine(int current_machine);
int thread_machine();

// Marks a machine as closing (or open again) and wakes every caller blocked
// for it in run_on_main_blocking.
void set_machine_closing(int current_machine, bool closing);
bool machine_closing(int current_machine);

}  // namespace tolvane
