#pragma once
// The server side of one line that behaves like a serial chip: the bytes a
// program writes wait in an output queue of the size a real driver keeps,
// and a drain thread hands them to the terminal one character time apart,
// so the far side sees them at the line's pace. The character time follows
// the descriptor's terminal settings (speed, data bits, parity, stop bits).
//
// Stopping the output is left to the kernel, as on a real port: the
// terminal's own flow state (tcflow TCOOFF/TCOON, and the DC3/DC1 the
// driver acts on when IXON is set) makes the drain thread's write wait, so
// the queue stays put while the line is stopped.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

#include <sys/types.h>

namespace uart_line {

class Line {
public:
    // Takes ownership of `fd`, a descriptor of its own on the terminal,
    // opened with O_NONBLOCK: the drain thread waits in poll() instead, so
    // that a stop, a flush or the close can wake it.
    Line(int fd, std::size_t capacity);
    ~Line();
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    // write(2) on the line: queues what fits; a blocking write waits for
    // room, a non-blocking one takes what fits or fails with EAGAIN.
    ssize_t write(const char* data, std::size_t size, bool nonblocking);
    // TIOCOUTQ: bytes still queued.
    int queued();
    // tcdrain: waits until the queue is empty and its last character has
    // left the transmitter. Returns early when the line ends.
    void drain();
    // tcflush(TCOFLUSH): the queued bytes are dropped.
    void flush();
    // The terminal settings changed: the character time is read again.
    void settings_changed();
    // The terminal's flow state may have changed (tcflow).
    void wake();
    // Readable while fewer than kWakeupChars bytes are queued, the point at
    // which a tty reports POLLOUT; poll() watches it in place of POLLOUT.
    int room_fd() const { return room_fd_; }
    // The last descriptor on the line closes: like the driver's closing
    // wait, the queue may drain for up to `wait_ms`, then what is left goes.
    void close(int wait_ms);

    static constexpr std::size_t kWakeupChars = 256;
    static constexpr std::size_t kFifoChars = 16;

private:
    using Clock = std::chrono::steady_clock;

    void run();
    void update_room();  // with mutex_ held
    void wait_writable(std::unique_lock<std::mutex>& lock);

    int fd_;
    int room_fd_ = -1;
    int wake_fd_ = -1;  // wakes the drain thread from its wait for the terminal
    const std::size_t capacity_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<char> queue_;
    bool room_signalled_ = false;
    bool stopping_ = false;
    bool writing_ = false;          // the drain thread is handing bytes to the terminal
    bool broken_ = false;           // the terminal refused a write for good (hang-up)
    bool settings_dirty_ = true;
    unsigned long long flushes_ = 0;
    long long char_ns_ = 0;
    Clock::time_point line_free_ = Clock::now();  // when the transmitter is idle again
    std::thread thread_;
};

}  // namespace uart_line
