#pragma once
// Paces bytes handed to a device server at the rate its serial line sends
// them. Whatever the network and the device server buffer is beyond the
// reach of a DC3: the wire only stops once the buffered bytes are out. The
// pacer keeps a model of the line (when it will have sent everything handed
// over so far) and lets bytes go only while the line is less than a few
// characters behind, so at most that many bytes (plus what travels during
// the network's delay) follow a DC3.

#include <chrono>

#include "port/serial_port.h"

namespace tolvane {

class LinePacer {
public:
    using Clock = std::chrono::steady_clock;

    // Characters the line may be behind: what may still go after a stop.
    static constexpr int kLeadChars = 16;
    // The pacer wakes once at least this many characters have room.
    static constexpr int kBatchChars = 8;

    // The character time of the settings' framing and baud rate.
    void set_line(const SerialSettings& settings);
    std::chrono::nanoseconds char_time() const { return char_time_; }

    // Bytes that may be handed over at `now`.
    int room(Clock::time_point now) const;
    void handed_over(int bytes, Clock::time_point now);
    // When kBatchChars characters will have room (now when they have).
    Clock::time_point next_batch(Clock::time_point now) const;
    // Handed-over bytes the line has not sent yet, by the model.
    int behind(Clock::time_point now) const;
    // The line dropped what it held (a purge).
    void clear(Clock::time_point now) { busy_until_ = now; }

private:
    std::chrono::nanoseconds char_time_ {1041666};  // 9600 baud, 10 bits
    Clock::time_point busy_until_ {};
};

}  // namespace tolvane
