#pragma once
// Sends single lines for automation clients (SendLine) on a thread of its
// own, one after another in the order they were asked for, and answers each
// caller when its line has gone out. A line may wait for the control's XON
// for as long as the control likes; the main thread, the window and the
// other machines go on meanwhile.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tolvane::automation {

class LineSender {
public:
    explicit LineSender(QDBusConnection connection);
    // Cancels the line in progress (abort2 of its machine) and waits for the
    // thread; lines still queued are answered with an error.
    ~LineSender();
    LineSender(const LineSender&) = delete;
    LineSender& operator=(const LineSender&) = delete;

    // Queues `text` for machine `current_machine`; `call` is answered (with
    // an empty variant) once the line has gone out, or with an error.
    // Main thread.
    void send(int current_machine, const QString& text, const QDBusMessage& call);

private:
    struct Job {
        int machine;
        QString text;
        QDBusMessage call;
    };
    void run();

    QDBusConnection connection_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    int busy_machine_ = -1;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tolvane::automation
