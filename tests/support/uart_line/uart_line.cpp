#include "uart_line.h"

#include "line_timing.h"
#include "real_calls.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace uart_line {

namespace {

void signal_fd(int fd)
{
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = real::write(fd, &one, sizeof one);
}

void clear_fd(int fd)
{
    std::uint64_t count;
    [[maybe_unused]] ssize_t n = ::read(fd, &count, sizeof count);
}

}  // namespace

Line::Line(int fd, std::size_t capacity) : fd_(fd), capacity_(std::max<std::size_t>(capacity, 1))
{
    room_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::lock_guard<std::mutex> lock(mutex_);
    update_room();
    thread_ = std::thread([this] { run(); });
}

Line::~Line()
{
    close(0);
    for (int fd : {fd_, room_fd_, wake_fd_})
        if (fd >= 0)
            real::close(fd);
}

void Line::update_room()
{
    const bool room = queue_.size() < kWakeupChars || broken_ || stopping_;
    if (room == room_signalled_)
        return;
    room_signalled_ = room;
    if (room)
        signal_fd(room_fd_);
    else
        clear_fd(room_fd_);
}

ssize_t Line::write(const char* data, std::size_t size, bool nonblocking)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (broken_ || stopping_) {
        lock.unlock();
        return real::write(fd_, data, size);  // the terminal gives its own answer
    }
    if (size == 0)
        return 0;
    std::size_t done = 0;
    const auto now = Clock::now();
    if (queue_.empty() && !writing_ && line_free_ <= now) {
        // An idle transmitter takes the first character at once, as the
        // driver starts the chip on a write; the rest waits its turn.
        if (settings_dirty_) {
            settings_dirty_ = false;
            char_ns_ = char_time_ns(fd_);
        }
        if (real::write(fd_, data, 1) == 1) {
            done = 1;
            line_free_ = now + std::chrono::nanoseconds(char_ns_);
        } else {
            line_free_ = now;
        }
    }
    while (done < size) {
        if (queue_.size() >= capacity_) {
            if (nonblocking)
                break;
            changed_.wait(lock, [&] { return queue_.size() < capacity_ || broken_ || stopping_; });
            if (broken_ || stopping_)
                break;
            continue;
        }
        const std::size_t n = std::min(size - done, capacity_ - queue_.size());
        queue_.insert(queue_.end(), data + done, data + done + n);
        done += n;
        changed_.notify_all();
    }
    update_room();
    if (done == 0) {
        errno = nonblocking && !broken_ && !stopping_ ? EAGAIN : EIO;
        return -1;
    }
    return ssize_t(done);
}

int Line::queued()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return int(queue_.size());
}

void Line::drain()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (broken_ || stopping_)
            return;
        if (!queue_.empty()) {
            changed_.wait(lock);
            continue;
        }
        const auto free_at = line_free_;
        if (Clock::now() >= free_at)
            return;
        changed_.wait_until(lock, free_at);
    }
}

void Line::flush()
{
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.clear();
    ++flushes_;
    update_room();
    changed_.notify_all();
}

void Line::settings_changed()
{
    std::lock_guard<std::mutex> lock(mutex_);
    settings_dirty_ = true;
}

void Line::wake()
{
    signal_fd(wake_fd_);
    std::lock_guard<std::mutex> lock(mutex_);
    changed_.notify_all();
}

void Line::close(int wait_ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (wait_ms > 0) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
        changed_.wait_until(lock, deadline, [&] { return queue_.empty() || broken_; });
    }
    stopping_ = true;
    queue_.clear();
    update_room();
    changed_.notify_all();
    lock.unlock();
    signal_fd(wake_fd_);
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

// Waits until the terminal takes bytes again (its output was stopped or the
// far side's buffer is full), or something on the line changed. Looks again
// every 100 ms in any case.
void Line::wait_writable(std::unique_lock<std::mutex>& lock)
{
    lock.unlock();
    pollfd fds[2] = {{fd_, POLLOUT, 0}, {wake_fd_, POLLIN, 0}};
    const int r = real::poll(fds, 2, 100);
    if (r > 0 && (fds[1].revents & POLLIN))
        clear_fd(wake_fd_);
    lock.lock();
    // The line starts again from now; the stopped time sent nothing.
    line_free_ = std::max(line_free_, Clock::now());
}

void Line::run()
{
    // Character times at 115200 baud are below 100 us: sleep precisely.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    std::vector<char> out;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_ && !broken_) {
        if (queue_.empty()) {
            changed_.wait(lock);
            continue;
        }
        if (settings_dirty_) {
            settings_dirty_ = false;
            lock.unlock();
            const long long ns = char_time_ns(fd_);
            lock.lock();
            char_ns_ = ns;
            continue;
        }
        const auto char_time = std::chrono::nanoseconds(char_ns_);
        const auto now = Clock::now();
        const auto start = line_free_;
        if (start > now) {
            changed_.wait_until(lock, start);
            continue;
        }
        // The characters whose start time has come: one, unless the thread
        // woke late; then those the line would have started meanwhile, at
        // most a transmitter FIFO's worth at a time.
        const std::size_t due = std::min<std::size_t>(
            {queue_.size(), kFifoChars, 1 + std::size_t((now - start) / char_time)});
        out.assign(queue_.begin(), queue_.begin() + std::ptrdiff_t(due));
        const unsigned long long flushes = flushes_;
        writing_ = true;
        lock.unlock();
        const ssize_t n = real::write(fd_, out.data(), out.size());
        const int err = errno;
        lock.lock();
        writing_ = false;
        if (n > 0) {
            // A flush while the bytes were on their way found them already
            // in the transmitter.
            if (flushes == flushes_)
                queue_.erase(queue_.begin(), queue_.begin() + std::min<std::ptrdiff_t>(n, std::ptrdiff_t(queue_.size())));
            line_free_ = start + char_time * n;
            update_room();
            changed_.notify_all();
            continue;
        }
        if (n < 0 && err == EINTR)
            continue;
        if (n < 0 && (err == EAGAIN || err == EWOULDBLOCK)) {
            wait_writable(lock);
            continue;
        }
        broken_ = true;  // EIO: the far side hung up
        queue_.clear();
        update_room();
        changed_.notify_all();
    }
}

}  // namespace uart_line
