#include "core/main_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>

namespace tolvane {
namespace {

std::mutex g_mutex;
std::condition_variable g_wake;
std::set<int> g_closing;

struct BlockingCall {
    bool running = false;
    bool done = false;
    bool abandoned = false;
};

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
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

bool run_on_main_blocking(int current_machine, const std::function<void()>& fn)
{
    if (on_main_thread()) {
        fn();
        return true;
    }
    auto call = std::make_shared<BlockingCall>();
    {
        std::lock_guard lock(g_mutex);
        if (g_closing.count(current_machine))
            return false;
    }
    // fn lives on the caller's stack: the main thread runs it only while the
    // caller still waits, and a caller whose fn has started waits for its end.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [call, &fn] {
            {
                std::lock_guard lock(g_mutex);
                if (call->abandoned)
                    return;
                call->running = true;
            }
            fn();
            {
                std::lock_guard lock(g_mutex);
                call->done = true;
            }
            // Notified after the unlock: the caller wakes to a free mutex.
            g_wake.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(g_mutex);
    g_wake.wait(lock, [&] { 
        return call->done || (!call->running && g_closing.count(current_machine) > 0);
    });
    if (!call->done) {
        call->abandoned = true;
        return false;
    }
    return true;
}

void set_machine_closing(int current_machine, bool closing)
{
    std::lock_guard lock(g_mutex);
    if (closing)
        g_closing.insert(current_machine);
    else
        g_closing.erase(current_machine);
    g_wake.notify_all();
}

bool machine_closing(int current_machine)
{
    std::lock_guard lock(g_mutex);
    return g_closing.count(current_machine) > 0;
}

}  // namespace tolvane
