#pragma once

#include "pty_line.h"

#include <QByteArray>
#include <QByteArrayView>

// The control's side of a reception: which received bytes belong to the program,
// where the program ends, and when the control's small receive buffer makes it
// hold the server with DC3 and release it with DC1. It does no I/O itself; the
// caller feeds it bytes with their arrival time and sends what it asks for.
namespace tolvane::cncsim {

class ProgramReceiver {
public:
    struct Limits {
        int buffer_size = 0;    // bytes; 0 = no buffer model (never holds)
        double drain_cps = 0;   // characters per second the control consumes; 0 = at once
        bool iso = false;       // bit 7 is even parity: checked and removed
    };
    enum class End { None, Dc4, SecondPercent, Etx, Eot, Quiet };
    enum class Flow { None, Hold, Release };

    explicit ProgramReceiver(const Limits &limits);

    // Handles bytes as they came off the line.
    void feed(QByteArrayView raw, TimePoint now);
    // The program bytes added since the last call (parity removed, line control
    // characters dropped).
    QByteArray take_program_bytes();

    // Whether to send DC3 or DC1 now; the answer is taken as done.
    Flow flow(TimePoint now);
    bool holding() const { return holding_; }
    // When the draining buffer will reach the release mark (only while holding).
    TimePoint release_due() const;

    // The end of the program. After an end on the second %, a DC4 that follows
    // closely still belongs to the transfer; waiting_for_dc4() says so until it came.
    End end() const { return end_; }
    bool waiting_for_dc4() const { return end_ == End::SecondPercent && !dc4_after_end_; }
    TimePoint end_time() const { return end_time_; }
    void end_on_quiet(TimePoint now);

    // Bytes of the transfer so far, flow control characters not counted.
    qint64 bytes_seen() const { return bytes_seen_; }
    qint64 program_size() const { return program_size_; }
    qint64 ignored_after_end() const { return ignored_after_end_; }
    qint64 parity_errors() const { return parity_errors_; }
    // The largest number of bytes the buffer was ever over its size.
    qint64 overflow() const { return overflow_; }
    TimePoint last_byte_time() const { return last_byte_time_; }

    static const char *end_name(End end);

private:
    void drain(TimePoint now);
    void finish(End reason, TimePoint now);

    Limits limits_;
    End end_ = End::None;
    TimePoint end_time_{};
    TimePoint last_byte_time_{};
    TimePoint drained_at_{};
    double fill_ = 0;
    bool holding_ = false;
    bool second_percent_seen_ = false;
    bool dc4_after_end_ = false;
    int percent_count_ = 0;
    qint64 bytes_seen_ = 0;
    qint64 program_size_ = 0;
    qint64 ignored_after_end_ = 0;
    qint64 parity_errors_ = 0;
    qint64 overflow_ = 0;
    QByteArray pending_;
};

}  // namespace tolvane::cncsim
