#include "core/main_thread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace tolvane {
namespace {

// Tells ThreadSanitizer about the order that Qt's event queue gives a posted
// call (the Qt libraries are not instrumented, so it cannot see it itself).
#if defined(__SANITIZE_THREAD__)
void order_release(void* key) { __tsan_release(key); }
void order_acquire(void* key) { __tsan_acquire(key); }
#else
void order_release(void*) {}
void order_acquire(void*) {}
#endif

// A call for the main thread, posted as an event of its own; it runs when the
// main thread's event loop delivers it, in the order calls were posted.
class MainThreadCall : public QEvent {
public:
    static QEvent::Type call_type()
    {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }
    explicit MainThreadCall(std::function<void()> fn) : QEvent(call_type()), fn_(std::move(fn))
    {
        order_release(this);
    }
    ~MainThreadCall() override { order_acquire(this); }
    void run() { fn_(); }

private:
    std::function<void()> fn_;
};

class MainThreadReceiver : public QObject {
public:
    bool event(QEvent* e) override
    {
        order_acquire(e);  // before the event's first field is read
        if (e->type() != MainThreadCall::call_type())
            return QObject::event(e);
        static_cast<MainThreadCall*>(e)->run();
        return true;
    }
};

// Posts fn to the main thread's event loop (there is an application).
void post_to_main(std::function<void()> fn)
{
    static QObject* const receiver = [] {
        auto* r = new MainThreadReceiver;  // lives as long as the process
        r->moveToThread(QCoreApplication::instance()->thread());
        return r;
    }();
    QCoreApplication::postEvent(receiver, new MainThreadCall(std::move(fn)));
}

std::mutex g_mutex;
std::set<int> g_closing;

thread_local int t_machine = -1;  // the machine the thread works for, -1 for none

// One waiting run_on_main_blocking caller. Each has its own condition
// variable, so finishing one call wakes only its caller, however many
// workers and port threads wait at the same time.
struct BlockingCall {
    int machine = 0;  // the machine the call names
    int owner = -1;   // the machine the calling thread works for
    bool running = false;
    bool done = false;
    bool abandoned = false;
    std::condition_variable wake;
};
std::vector<BlockingCall*> g_waiting;  // callers waiting now, under g_mutex

// The callers whose blocking hand-overs the main thread runs now, innermost
// last. Main thread only.
std::vector<std::thread::id> g_serving;

// Under g_mutex: the call's machine or its thread's machine is closing.
bool closing_for(const BlockingCall& call)
{
    return g_closing.count(call.machine) > 0 || (call.owner >= 0 && g_closing.count(call.owner) > 0);
}

}  // namespace

bool on_main_thread()
{
    auto* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void run_on_main(std::function<void()> fn)
{
    auto* app = QCoreApplication::instance();
    if (!app) {
        fn();
        return;
    }
    post_to_main(std::move(fn));
}

bool run_on_main_blocking(int current_machine, const std::function<void()>& fn)
{
    if (on_main_thread()) {
        fn();
        return true;
    }
    auto call = std::make_shared<BlockingCall>();
    const std::thread::id caller = std::this_thread::get_id();
    call->machine = current_machine;
    call->owner = t_machine;
    {
        std::lock_guard lock(g_mutex);
        if (closing_for(*call))
            return false;
    }
    // fn lives on the caller's stack: the main thread runs it only while the
    // caller still waits, and a caller whose fn has started waits for its end.
    post_to_main([call, caller, &fn] {
        {
            std::lock_guard lock(g_mutex);
            if (call->abandoned)
                return;
            call->running = true;
        }
        {
            g_serving.push_back(caller);
            struct Served {
                ~Served() { g_serving.pop_back(); }
            } served;
            fn();
        }
        {
            std::lock_guard lock(g_mutex);
            call->done = true;
        }
        // Notified after the unlock: the caller wakes to a free mutex.
        call->wake.notify_one();
    });
    std::unique_lock lock(g_mutex);
    g_waiting.push_back(call.get());
    call->wake.wait(lock, [&] {
        return call->done || (!call->running && closing_for(*call));
    });
    g_waiting.erase(std::find(g_waiting.begin(), g_waiting.end(), call.get()));
    if (!call->done) {
        call->abandoned = true;
        return false;
    }
    return true;
}

bool main_thread_serves(std::thread::id caller)
{
    return std::find(g_serving.begin(), g_serving.end(), caller) != g_serving.end();
}

void set_machine_closing(int current_machine, bool closing)
{
    std::lock_guard lock(g_mutex);
    if (closing)
        g_closing.insert(current_machine);
    else
        g_closing.erase(current_machine);
    for (BlockingCall* call : g_waiting)
        if (call->machine == current_machine || call->owner == current_machine)
            call->wake.notify_one();
}

void set_thread_machine(int current_machine) { t_machine = current_machine; }

int thread_machine() { return t_machine; }

bool machine_closing(int current_machine)
{
    std::lock_guard lock(g_mutex);
    return g_closing.count(current_machine) > 0;
}

}  // namespace tolvane
