#pragma once
// The close after a stop signal (SIGTERM, SIGINT, SIGHUP), the same in both
// faces:
//   1. the system stops taking new requests: the ports of machines that have
//      no transfer running are closed at once, the others' as soon as their
//      transfer is over;
//   2. running transfers may finish for up to [Tolvane] StopGraceSeconds
//      (0 by default: Ctrl+C stops at once); a second signal ends the wait;
//   3. what is left is cancelled as a Reset does (scripts halted, the send
//      aborted, direct files closed). A reception cut off and editor text
//      never saved go to recovery files (recovery_file.h), named in the
//      machine's status, so nothing received is lost and no question about
//      unsaved text is asked;
//   4. the face's own close runs (close_system and the end of its loop).
// Scripts are halted from the signal's own thread before any of this
// (halt_scripts_for_stop), so a script that loops cannot hold it up.

#include <QObject>
#include <QTimer>
#include <functional>
#include <vector>

namespace tolvane {

// Any thread (the signal watch's): halts every running script and limits
// every later run to the grace time.
void halt_scripts_for_stop();
// Main thread, once the configuration is loaded: the grace time that
// halt_scripts_for_stop gives later runs (StopGraceSeconds).
void take_stop_grace_from_settings();

class SignalStop : public QObject {
public:
    // `close` runs the face's close sequence on the main thread.
    explicit SignalStop(std::function<void()> close, QObject* parent = nullptr);

    // Main thread, for every stop signal.
    void request();
    bool stopping() const { return stopping_; }

private:
    void check();
    void finish();
    bool auto_serve(int i) const;

    std::function<void()> close_;
    QTimer check_timer_;
    qint64 deadline_ms_ = 0;  // of the grace, on the monotonic clock
    std::vector<bool> auto_serve_;  // each machine's auto serve when the stop began
    bool stopping_ = false;
    bool finishing_ = false;
};

// True while a machine has a transfer in progress (a send, one that waits for
// the control's start, a reception that has brought data or a Save request's
// reception that is armed).
bool transfer_running(int current_machine, bool auto_serve);

}  // namespace tolvane
