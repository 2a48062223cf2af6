/*
 * Models the line with one time, busy_until_, at which everything handed over so far will have
 * been sent. It derives the backlog, the free room and the next wake-up from that time and the
 * character time.
 */
#include "port/line_pacer.h"

#include <algorithm>

namespace tolvane {

void LinePacer::set_line(const SerialSettings& s)
{
    // Start bit plus data, parity and stop bits: 8N1 gives 10 bits, so 9600 baud gives 1e9 * 10 /
    // 9600 = 1041666 ns.
    const int bits = 1 + s.data_bits + (s.parity == Parity::None ? 0 : 1) + s.stop_bits;
    const long long baud = std::max(s.baud_rate, 1);
    char_time_ = std::chrono::nanoseconds(std::max<long long>(1, 1000000000LL * bits / baud));
}

int LinePacer::behind(Clock::time_point now) const
{
    if (busy_until_ <= now)
        return 0;
    const auto left = busy_until_ - now;
    // Rounds up, so 1.5 character times still to go count as 2 characters behind.
    return int((left + char_time_ - std::chrono::nanoseconds(1)) / char_time_);
}

int LinePacer::room(Clock::time_point now) const { return std::max(0, kLeadChars - behind(now)); }

void LinePacer::handed_over(int bytes, Clock::time_point now)
{
    // An idle line (busy_until_ in the past) starts counting from now, not from the old time.
    busy_until_ = std::max(busy_until_, now) + char_time_ * bytes;
}

LinePacer::Clock::time_point LinePacer::next_batch(Clock::time_point now) const
{
    // Room for kBatchChars once the line is at most kLeadChars - kBatchChars behind.
    const auto at = busy_until_ - char_time_ * (kLeadChars - kBatchChars);
    return std::max(at, now);
}

}  // namespace tolvane
