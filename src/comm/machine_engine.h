#pragma once
// The engines' per-machine object: it lives on the main thread for the whole
// life of its machine entry and owns what the frame would own in a window
// (its timers), the send worker, and the wait that flow-control events wake.
// Engines add their own per-machine parts here as members.

#include <QObject>
#include <QTimer>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace tolvane {

class SendWorker;

class MachineEngine : public QObject {
    Q_OBJECT
public:
    explicit MachineEngine(int current_machine);
    ~MachineEngine() override;

    const int machine;

    // Frame timers (main thread): finished-receiving (1 ms, runs the finishing
    // step after the event that saw the end), end-of-file (the quiet time),
    // repeat (10 ms, sends the program again) and the Drip XON lamp (250 ms).
    QTimer finished_receiving_timer;
    QTimer end_of_file_timer;
    QTimer repeat_timer;
    QTimer drip_xon_timer;

    // Flow-control waits. The DC1/DC3 and CTS events, the stop actions and the
    // close call notify_flow_change(); a waiting worker sleeps in wait_for()
    // until its condition holds (true) or stop() asks it to give up (false).
    void notify_flow_change();
    bool wait_for(const std::function<bool()>& condition, const std::function<bool()>& stop);

    // The receive engine's lock over the reception state in the record (the
    // line being assembled and the flags of the line rule). The port's event
    // thread holds it while it handles bytes, the main thread while it arms or
    // finishes a reception; nobody holds it across a hand-over to the main
    // thread, so taking it on the main thread never waits long.
    std::mutex receive_mutex;

private:
    std::mutex flow_mutex_;
    std::condition_variable flow_changed_;
    unsigned long flow_generation_ = 0;

public:
    // The machine's send worker (send_worker.h), made with the engine.
    // Declared last so that it is destroyed first, while the flow-control
    // wait it may still sleep in exists.
    std::shared_ptr<SendWorker> send_worker;
};

// The engine of machine `current_machine` (null once the machine is gone).
MachineEngine* machine_engine(int current_machine);

}  // namespace tolvane
