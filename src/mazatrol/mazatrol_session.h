#pragma once
// The per-machine state of a Mazatrol transfer that the record does not
// hold: the layout fixed for the transfer, the temporary reception file and
// the blocks to send, the pause clock, and the quiet watch.

#include "mazatrol/mazatrol_file.h"

#include "core/named_transfer.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

class QTimer;

namespace tolvane {

using MazatrolClock = std::chrono::steady_clock;

// The application's Mazatrol settings, read from dnc.ini when a transfer or
// a description starts and kept for that transfer: switching the layout in
// the middle of a transfer would mix two layouts in one file.
struct MazatrolSettings {
    mazatrol::Layout layout = mazatrol::Layout::Cnclink;  // [Tolvane] MazatrolCamware
    // [Tolvane] MazatrolTimeout: seconds without a text from the control
    // after which a transfer that has begun is given up (0: never).
    int timeout_seconds = 60;
};
MazatrolSettings read_mazatrol_settings();

struct MazatrolSession {
    // Guards everything below except the atomics. The steps hold it while
    // they touch the files, never while they pause or write to the port.
    std::mutex mutex;
    std::condition_variable wake;  // ends pauses when generation moves on
    // Moved on by every open, Reset and close: a step that started under an
    // older generation sends nothing more.
    std::uint64_t generation = 0;

    MazatrolSettings settings;

    // Reception.
    bool receive_open = false;
    QString target;          // the file the reception is for
    QString temp_path;       // where it is written meanwhile
    qint64 blocks_written = 0;

    // Send.
    bool send_open = false;
    mazatrol::BlockSource source;

    // Why the next Reset ends an open transfer, when it is not the
    // operator's (the quiet watch gave up); told with the end.
    QString end_reason;

    // The quiet watch: the control's last text, and whether the dialogue
    // has begun (an armed transfer waits for the operator without limit).
    std::atomic<std::int64_t> last_text_ms{0};
    std::atomic<bool> dialogue_begun{false};
    QTimer* quiet_timer = nullptr;  // main thread
};

// The machine's session (made on first use; lives as long as the program).
MazatrolSession& mazatrol_session(int current_machine);

std::int64_t mazatrol_now_ms();

// The generation a step works under.
std::uint64_t current_generation(MazatrolSession& s);
// Sleeps until `deadline`; false when the generation moved on meanwhile or
// the machine is closing (the step then stops without answering).
bool pause_until(int current_machine, MazatrolSession& s, std::uint64_t generation,
                 MazatrolClock::time_point deadline);
// Ends every pause of the session and makes the steps under way stop.
void next_generation(MazatrolSession& s);

// Writes a text to the machine's port with its punch format, unless abort2
// is set or the generation moved on; true when it went out.
bool mazatrol_send_text(int current_machine, MazatrolSession& s, std::uint64_t generation,
                        const QByteArray& text);

// The end of a Mazatrol transfer: the machine's journal record ends
// (finished when `end.ok`; an error with `end.text` when a fault ended it;
// else cancelled) and the end hook is told. Main thread.
void end_mazatrol_transfer(int current_machine, const TransferEnd& end, bool fault);

// Closes the reception's temporary file and removes it. Call with the
// session locked.
void discard_reception(int current_machine, MazatrolSession& s);
// Closes both file slots of the machine. Call with the session locked.
void close_file_slots(int current_machine, MazatrolSession& s);

// Starts (or stops) the quiet watch of the machine. Main thread.
void start_quiet_watch(int current_machine);
void stop_quiet_watch(int current_machine);

}  // namespace tolvane
