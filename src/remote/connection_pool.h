#pragma once
// The connection threads of the remote's servers: at most kMaxConnections
// connections are served at once, over every server sharing the same slots.
// When all slots are taken, the server's accept loop waits for one, so a
// flood of connections waits in the system's listen queue instead of costing
// threads or memory here.

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvane::remote {

constexpr int kMaxConnections = 64;

class ConnectionSlots {
public:
    explicit ConnectionSlots(int slots = kMaxConnections) : free_(slots) {}
    // Waits for a free slot; false once the servers stop (no slot taken).
    bool acquire();
    void release();
    // Wakes every waiter; from now on acquire returns false at once.
    void stop();
    void restart();

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    int free_;
    bool stopping_ = false;
};

class ConnectionPool : public httplib::TaskQueue {
public:
    explicit ConnectionPool(ConnectionSlots& slots) : slots_(slots) {}
    ~ConnectionPool() override;

    void enqueue(std::function<void()> fn) override;
    void shutdown() override;

private:
    void work();

    ConnectionSlots& slots_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    int idle_ = 0;
    bool shutdown_ = false;
};

}  // namespace tolvane::remote
