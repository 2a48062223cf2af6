#pragma once
// The way one send reaches the line: the waits for the machine's permission
// (xon), the writes with a shallow driver queue, and the character and line
// delays kept on absolute deadlines.
//
// Shallow queue: the Linux tty layer holds up to 4 kB that a DC3 from the
// machine can no longer stop. The channel never fills the driver's queue
// beyond kMaxQueued bytes (on devices that report their queue): a write
// tops the queue up to kMaxQueued, and once more than kQueuePiece bytes
// wait it sleeps until the line has taken them down to kQueuePiece. A
// device that queues nothing (a pseudo-terminal) takes a typical NC line in
// one write. The receive event stops the driver's output the moment a DC3
// arrives (tcflow), so the shallow queue only bounds what a cancelled send
// leaves behind and how long a purge has to drop.
//
// Delays: a pause of punch_wait ms ends at an absolute deadline on the
// monotonic clock (clock_nanosleep TIMER_ABSTIME), each deadline following
// the previous one, so sleeping late once does not add up over a program.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <ctime>
#include <functional>
#include <memory>

namespace tolvane {

class MachineEngine;
class SerialPort;

class SendChannel {
public:
    static constexpr int kMaxQueued = 64;
    static constexpr int kQueuePiece = 32;

    enum class Wait { Ready, ExitLoops, Cancelled, Stopped };
    enum class Write { Ok, Stopped, Failed };

    // `stopped` tells whether the send this channel serves is over (a newer
    // send replaced it, its worker was told to stop, or the machine is
    // closing); every wait and pause ends when it turns true. Without it the
    // channel stops only when the machine is closing.
    // `waiting` (optional) is set while the channel sleeps in wait_for_xon.
    SendChannel(int current_machine, std::function<bool()> stopped,
                std::atomic<bool>* waiting = nullptr);

    int machine() const { return machine_; }
    bool stopped() const;
    SerialPort* port() const { return port_.get(); }

    // Sleeps until the machine's xon is set, or until exit_loops_flag or
    // abort2 is set (checked in that order) or the send is stopped. No time
    // limit; the events that change these flags wake the wait.
    Wait wait_for_xon();

    // Writes bytes through the shallow queue. Stopped: the write gave up
    // because exit_loops_flag or abort2 was set or the send stopped; Failed:
    // the port is closed or the write failed (error() tells why).
    Write write(const char* data, qsizetype size);
    Write write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    // Sleeps until at most kQueuePiece bytes wait in the driver and tells how
    // many bytes may be written now without passing kMaxQueued. The
    // character sender checks that many characters, then writes them.
    Write make_room(int* room);
    // Writes at most the room make_room reported, without asking the queue
    // again.
    Write write_reserved(const char* data, qsizetype size);
    QString error() const { return error_; }

    // Sleeps until the driver has sent every byte written (true), or until
    // the write would stop (exit_loops_flag, abort2, the send stopped) or the
    // port closes (false). A device that queues nothing returns at once.
    bool drain();

    // Pauses `ms` milliseconds after the previous deadline (see above). A
    // pause that starts more than one period late starts from now. False
    // when exit_loops_flag or abort2 was set or the send stopped meanwhile.
    bool pause(int ms);
    // The next pause counts from now (after a wait for the machine).
    void restart_pacing() { paced_ = false; }

private:
    bool write_stop() const;

    int machine_;
    std::shared_ptr<SerialPort> port_;
    MachineEngine* engine_;
    std::function<bool()> stopped_;
    std::atomic<bool>* waiting_;
    QString error_;
    bool paced_ = false;
    timespec next_{};
};

}  // namespace tolvane
