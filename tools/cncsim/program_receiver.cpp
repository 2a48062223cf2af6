/*
 * Models the control receiving a program. feed takes raw bytes with their arrival time, strips
 * parity and flow control, collects program text for take_program_bytes and records what ended the
 * transfer. A fill level rises by one for each counted byte and falls at drain_cps per second
 * since drained_at_. flow turns that level into a single DC3 at half the buffer and a single DC1
 * at a quarter, and release_due predicts when the quarter is reached.
 */
#include "program_receiver.h"

#include "tape_code.h"

#include <algorithm>
#include <cmath>

namespace tolvane::cncsim {

ProgramReceiver::ProgramReceiver(const Limits &limits)
    : limits_(limits)
{
}

const char *ProgramReceiver::end_name(End end)
{
    switch (end) {
    case End::Dc4: return "dc4";
    case End::SecondPercent: return "percent";
    case End::Etx: return "etx";
    case End::Eot: return "eot";
    case End::Quiet: return "quiet";
    case End::None: break;
    }
    return "none";
}

void ProgramReceiver::drain(TimePoint now)
{
    // With drain_cps 0 the control consumes at once, so the buffer never fills.
    if (limits_.drain_cps <= 0) {
        fill_ = 0;
    } else if (now > drained_at_) {
        const double seconds = std::chrono::duration<double>(now - drained_at_).count();
        fill_ = std::max(0.0, fill_ - seconds * limits_.drain_cps);
    }
    drained_at_ = now;
}

void ProgramReceiver::finish(End reason, TimePoint now)
{
    end_ = reason;
    end_time_ = now;
}

void ProgramReceiver::end_on_quiet(TimePoint now)
{
    if (end_ == End::None)
        finish(End::Quiet, now);
}

void ProgramReceiver::feed(QByteArrayView raw, TimePoint now)
{
    if (raw.isEmpty())
        return;
    if (bytes_seen_ == 0)
        drained_at_ = now;
    drain(now);

    for (const char ch : raw) {
        auto byte = static_cast<std::uint8_t>(ch);
        if (limits_.iso) {
            if (!has_even_parity(byte))
                ++parity_errors_;
            // Parity is checked on the raw byte, and then bit 7 is cleared so the
            // control-character tests below see 7-bit values.
            byte &= 0x7f;
        }
        // DC1 and DC3 from the server are flow control for our own sending; they
        // neither start an answer nor belong to it.
        if (byte == kDc1 || byte == kDc3)
            continue;
        ++bytes_seen_;
        last_byte_time_ = now;
        if (end_ != End::None) {
            // The transfer is over; only a DC4 closing an end on the second % is expected.
            if (byte == kDc4 && end_ == End::SecondPercent && !dc4_after_end_)
                dc4_after_end_ = true;
            else if (byte != kCr && byte != kLf && byte != kNul)
                ++ignored_after_end_;
            continue;
        }
        if (limits_.buffer_size > 0 && limits_.drain_cps > 0) {
            fill_ += 1;
            // For example, buffer 256 and fill 258.3 give ceil 259, an excess of 3. The largest
            // excess seen is kept.
            overflow_ = std::max(overflow_, static_cast<qint64>(std::ceil(fill_)) - limits_.buffer_size);
        }
        switch (byte) {
        case kDc4:
            finish(End::Dc4, now);
            continue;
        case kEtx:
            finish(End::Etx, now);
            continue;
        case kEot:
            finish(End::Eot, now);
            continue;
        case kNul:
        case kDc2:
            continue;  // leader, not program text
        default:
            break;
        }
        pending_.append(static_cast<char>(byte));
        ++program_size_;
        // Both % count, and the end comes only at the LF closing the line of the second one. After
        // that, apart from one DC4, CR, LF and NUL, every byte is counted as ignored.
        if (byte == '%' && ++percent_count_ == 2)
            second_percent_seen_ = true;
        else if (byte == kLf && second_percent_seen_)
            finish(End::SecondPercent, now);  // the line of the closing % is complete
    }
}

QByteArray ProgramReceiver::take_program_bytes()
{
    QByteArray out;
    out.swap(pending_);
    return out;
}

ProgramReceiver::Flow ProgramReceiver::flow(TimePoint now)
{
    if (limits_.buffer_size <= 0 || limits_.drain_cps <= 0)
        return Flow::None;
    drain(now);
    // Buffer 64 holds at fill 32 and releases at 16. Buffer 1 holds at 1 and releases at 0 through
    // integer division. No hold starts once the program has ended.
    const double hold_mark = std::max(1, limits_.buffer_size / 2);
    const double release_mark = limits_.buffer_size / 4;
    if (!holding_ && end_ == End::None && fill_ >= hold_mark) {
        holding_ = true;
        return Flow::Hold;
    }
    if (holding_ && fill_ <= release_mark) {
        holding_ = false;
        return Flow::Release;
    }
    return Flow::None;
}

TimePoint ProgramReceiver::release_due() const
{
    if (!holding_ || limits_.drain_cps <= 0)
        return TimePoint::max();
    const double release_mark = limits_.buffer_size / 4;
    // Fill 40, mark 16 and 10 cps give 2.4 s after drained_at_. The extra 100 microseconds makes a
    // wait until that time land past the mark rather than just short of it.
    const double seconds = std::max(0.0, (fill_ - release_mark) / limits_.drain_cps);
    return drained_at_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds))
        + std::chrono::microseconds(100);
}

}  // namespace tolvane::cncsim
