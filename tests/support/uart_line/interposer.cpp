// A serial line for tests that behaves like a UART, preloaded into the
// program under test (LD_PRELOAD=libuart_line.so).
//
// A pseudo-terminal has no output queue: TIOCOUTQ always reads 0, tcdrain
// returns at once and every byte reaches the far side the moment it is
// written. That hides what a real serial chip makes a program deal with.
// This library puts a UART-like output stage in front of the terminal
// devices named in UART_LINE_DEVICES, so the real executable and its real
// termios code run unchanged: nothing in the program knows it is there.
// (A relay process cannot make TIOCOUTQ, tcflush and tcflow act on the
// descriptor the program holds, and a SerialPort back end for tests would
// leave the real POSIX port untested; hence the interposer.)
//
// For every descriptor opened on a matching device:
//   write        an idle transmitter takes the first byte at once; the rest
//                waits in the queue (4096 bytes by default, like the serial
//                core's transmit buffer); a full queue blocks, or fails with
//                EAGAIN under O_NONBLOCK; a drain thread passes the bytes to
//                the terminal at the line's character rate
//   poll/ppoll   POLLOUT while fewer than 256 bytes are queued (a tty's
//                wake-up mark)
//   TIOCOUTQ     the bytes still queued
//   tcdrain, TCSBRK, TCSETSW/TCSETSF, tcsetattr(TCSADRAIN/TCSAFLUSH), tcsendbreak
//                wait until the queue has gone out
//   tcflush, TCFLSH  TCOFLUSH and TCIOFLUSH drop the queue (only the queue:
//                bytes already on the wire stay at the far side)
//   tcflow, TCXONC, and DC3/DC1 under IXON
//                the kernel's own flow state of the terminal; a stopped
//                terminal holds the drain thread, so the queue stays
//   close        the last descriptor waits for the queue to drain, for up
//                to the driver's closing wait (30 s)
// dup, dup2, dup3 and fcntl(F_DUPFD) copies share the line.
//
// Environment:
//   UART_LINE_DEVICES       device paths or shell patterns, separated by ':'
//                           (for example /dev/pts/*); read at every open
//   UART_LINE_QUEUE         output queue size in bytes (4096)
//   UART_LINE_CLOSING_WAIT  closing wait in milliseconds (30000)
// The line's speed and framing come from the descriptor's terminal settings.

#include "line_timing.h"
#include "real_calls.h"
#include "uart_line.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace uart_line {

namespace real {

template <typename F>
F next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

ssize_t write(int fd, const void* data, size_t size)
{
    static auto f = next<ssize_t (*)(int, const void*, size_t)>("write");
    return f(fd, data, size);
}

int close(int fd)
{
    static auto f = next<int (*)(int)>("close");
    return f(fd);
}

int poll(pollfd* fds, nfds_t count, int timeout_ms)
{
    static auto f = next<int (*)(pollfd*, nfds_t, int)>("poll");
    return f(fds, count, timeout_ms);
}

int fcntl(int fd, int cmd, void* arg)
{
    static auto f = next<int (*)(int, int, ...)>("fcntl");
    return f(fd, cmd, arg);
}

}  // namespace real

namespace {

// The descriptors on lines. Never destroyed: calls may come in while the
// process exits.
struct Registry {
    std::shared_mutex mutex;
    std::unordered_map<int, std::shared_ptr<Line>> lines;
    std::atomic<int> count{0};
    std::atomic<bool> in_child{false};
};

Registry& registry()
{
    static Registry* r = new Registry;
    return *r;
}

std::shared_ptr<Line> find(int fd)
{
    Registry& r = registry();
    if (fd < 0 || r.count.load(std::memory_order_acquire) == 0 || r.in_child)
        return nullptr;
    std::shared_lock<std::shared_mutex> lock(r.mutex);
    const auto it = r.lines.find(fd);
    return it == r.lines.end() ? nullptr : it->second;
}

void add(int fd, std::shared_ptr<Line> line)
{
    Registry& r = registry();
    std::unique_lock<std::shared_mutex> lock(r.mutex);
    r.lines[fd] = std::move(line);
    r.count = int(r.lines.size());
}

long env_number(const char* name, long fallback)
{
    const char* text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    return end && *end == 0 && v >= 0 ? v : fallback;
}

// Forgets `fd`; the last descriptor of a line closes the line.
void forget(int fd)
{
    Registry& r = registry();
    if (r.count.load(std::memory_order_acquire) == 0 || r.in_child)
        return;
    std::shared_ptr<Line> last;
    {
        std::unique_lock<std::shared_mutex> lock(r.mutex);
        const auto it = r.lines.find(fd);
        if (it == r.lines.end())
            return;
        std::shared_ptr<Line> line = std::move(it->second);
        r.lines.erase(it);
        r.count = int(r.lines.size());
        const bool shared = std::any_of(r.lines.begin(), r.lines.end(),
                                        [&](const auto& e) { return e.second == line; });
        if (!shared)
            last = std::move(line);
    }
    if (last)
        last->close(int(env_number("UART_LINE_CLOSING_WAIT", 30000)));
}

bool matches(const char* path)
{
    const char* list = std::getenv("UART_LINE_DEVICES");
    if (!path || !list || !*list)
        return false;
    char resolved[PATH_MAX];
    const bool have_resolved = ::realpath(path, resolved) != nullptr;
    const std::string all(list);
    std::size_t from = 0;
    while (from <= all.size()) {
        const std::size_t to = std::min(all.find(':', from), all.size());
        const std::string pattern = all.substr(from, to - from);
        if (!pattern.empty()
            && (fnmatch(pattern.c_str(), path, FNM_PATHNAME) == 0
                || (have_resolved && fnmatch(pattern.c_str(), resolved, FNM_PATHNAME) == 0)))
            return true;
        from = to + 1;
    }
    return false;
}

int opened(int fd, const char* path)
{
    if (fd < 0 || registry().in_child || !matches(path) || !isatty(fd))
        return fd;
    const int saved = errno;
    // The drain thread's own open of the terminal, non-blocking whatever
    // the program chose for its descriptor.
    static auto next = real::next<int (*)(const char*, int, ...)>("open");
    const std::string again = "/proc/self/fd/" + std::to_string(fd);
    const int own = next(again.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (own < 0) {
        errno = saved;
        return fd;
    }
    add(fd, std::make_shared<Line>(own, std::size_t(env_number("UART_LINE_QUEUE", 4096))));
    errno = saved;
    return fd;
}

int duplicated(int from, int to)
{
    if (to < 0)
        return to;
    if (auto line = find(from)) {
        const int saved = errno;
        forget(to);  // dup2 onto a line descriptor closed it
        add(to, std::move(line));
        errno = saved;
    }
    return to;
}

bool is_nonblocking(int fd) { return (real::fcntl(fd, F_GETFL, nullptr) & O_NONBLOCK) != 0; }

// poll() with POLLOUT of every line descriptor answered by the line's room:
// the descriptor is watched without POLLOUT, and its line's room descriptor
// in its place.
template <typename Call>
int poll_lines(pollfd* fds, nfds_t count, Call call)
{
    if (registry().count.load(std::memory_order_acquire) == 0 || !fds)
        return call(fds, count);
    std::vector<std::pair<nfds_t, std::shared_ptr<Line>>> outs;
    for (nfds_t i = 0; i < count; ++i)
        if ((fds[i].events & POLLOUT) && fds[i].fd >= 0)
            if (auto line = find(fds[i].fd))
                outs.emplace_back(i, std::move(line));
    if (outs.empty())
        return call(fds, count);
    std::vector<pollfd> copy(fds, fds + count);
    for (const auto& [i, line] : outs) {
        copy[i].events &= short(~POLLOUT);
        copy.push_back({line->room_fd(), POLLIN, 0});
    }
    const int r = call(copy.data(), nfds_t(copy.size()));
    if (r < 0)
        return r;
    for (nfds_t i = 0; i < count; ++i)
        fds[i].revents = copy[i].revents;
    for (std::size_t k = 0; k < outs.size(); ++k)
        if (copy[count + k].revents & POLLIN)
            fds[outs[k].first].revents |= POLLOUT;
    int ready = 0;
    for (nfds_t i = 0; i < count; ++i)
        ready += fds[i].revents != 0;
    return ready;
}

void in_child() { registry().in_child = true; }

__attribute__((constructor)) void start()
{
    // A forked child has no drain threads: it uses its descriptors plainly.
    pthread_atfork(nullptr, nullptr, in_child);
}

__attribute__((destructor)) void finish()
{
    // The process ends: like the driver at close, let the queues go out.
    Registry& r = registry();
    if (r.in_child)
        return;
    std::vector<int> fds;
    {
        std::shared_lock<std::shared_mutex> lock(r.mutex);
        for (const auto& e : r.lines)
            fds.push_back(e.first);
    }
    for (int fd : fds)
        forget(fd);
}

int ioctl_on_line(Line& line, int fd, unsigned long request, void* arg, int (*next)(int, unsigned long, ...))
{
    switch (request) {
    case TIOCOUTQ:
        if (!arg) {
            errno = EFAULT;
            return -1;
        }
        *static_cast<int*>(arg) = line.queued();
        return 0;
    case TCFLSH: {
        const int which = int(reinterpret_cast<long>(arg));
        if (which == TCOFLUSH || which == TCIOFLUSH)
            line.flush();
        if (which == TCOFLUSH)
            return 0;
        return next(fd, TCFLSH, which == TCIOFLUSH ? long(TCIFLUSH) : long(which));
    }
    case TCSBRK:
    case TCSBRKP:
        line.drain();
        return next(fd, request, arg);
    case TCXONC: {
        const int r = next(fd, request, arg);
        line.wake();
        return r;
    }
    default:
        break;
    }
    switch (classify_settings_request(request)) {
    case SettingsRequest::AfterDrain:
        line.drain();
        [[fallthrough]];
    case SettingsRequest::Now: {
        const int r = next(fd, request, arg);
        line.settings_changed();
        return r;
    }
    case SettingsRequest::None:
        break;
    }
    return next(fd, request, arg);
}

}  // namespace
}  // namespace uart_line

using namespace uart_line;

extern "C" {

// Opening -------------------------------------------------------------------

#define UART_LINE_OPEN(type, name, ...)           \
    static auto next = real::next<type>(name);   \
    return opened(next(__VA_ARGS__), path)

using OpenCall = int (*)(const char*, int, ...);
using OpenAtCall = int (*)(int, const char*, int, ...);
using OpenCheckCall = int (*)(const char*, int);
using OpenAtCheckCall = int (*)(int, const char*, int);

static mode_t open_mode(int flags, va_list ap)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(ap, int)) : 0;
}

int open(const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = open_mode(flags, ap);
    va_end(ap);
    UART_LINE_OPEN(OpenCall, "open", path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = open_mode(flags, ap);
    va_end(ap);
    UART_LINE_OPEN(OpenCall, "open64", path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = open_mode(flags, ap);
    va_end(ap);
    UART_LINE_OPEN(OpenAtCall, "openat", dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = open_mode(flags, ap);
    va_end(ap);
    UART_LINE_OPEN(OpenAtCall, "openat64", dir, path, flags, mode);
}

int __open_2(const char* path, int flags) { UART_LINE_OPEN(OpenCheckCall, "__open_2", path, flags); }
int __open64_2(const char* path, int flags) { UART_LINE_OPEN(OpenCheckCall, "__open64_2", path, flags); }
int __openat_2(int dir, const char* path, int flags) { UART_LINE_OPEN(OpenAtCheckCall, "__openat_2", dir, path, flags); }
int __openat64_2(int dir, const char* path, int flags) { UART_LINE_OPEN(OpenAtCheckCall, "__openat64_2", dir, path, flags); }

// Copies and closing ------------------------------------------------------------

int dup(int fd)
{
    static auto next = real::next<int (*)(int)>("dup");
    return duplicated(fd, next(fd));
}

int dup2(int fd, int to)
{
    static auto next = real::next<int (*)(int, int)>("dup2");
    if (fd == to)
        return next(fd, to);
    return duplicated(fd, next(fd, to));
}

int dup3(int fd, int to, int flags)
{
    static auto next = real::next<int (*)(int, int, int)>("dup3");
    return duplicated(fd, next(fd, to, flags));
}

static int fcntl_with(const char* name, int fd, int cmd, void* arg)
{
    static auto plain = real::next<int (*)(int, int, ...)>("fcntl");
    static auto wide = real::next<int (*)(int, int, ...)>("fcntl64");
    auto next = std::strcmp(name, "fcntl64") == 0 && wide ? wide : plain;
    const int r = next(fd, cmd, arg);
    if ((cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC) && r >= 0)
        return duplicated(fd, r);
    return r;
}

int fcntl(int fd, int cmd, ...)
{
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    return fcntl_with("fcntl", fd, cmd, arg);
}

int fcntl64(int fd, int cmd, ...)
{
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    return fcntl_with("fcntl64", fd, cmd, arg);
}

int close(int fd)
{
    forget(fd);
    return real::close(fd);
}

// Writing and waiting ---------------------------------------------------------

ssize_t write(int fd, const void* data, size_t size)
{
    if (auto line = find(fd))
        return line->write(static_cast<const char*>(data), size, is_nonblocking(fd));
    return real::write(fd, data, size);
}

int poll(pollfd* fds, nfds_t count, int timeout_ms)
{
    return poll_lines(fds, count, [timeout_ms](pollfd* f, nfds_t n) { return real::poll(f, n, timeout_ms); });
}

int __poll_chk(pollfd* fds, nfds_t count, int timeout_ms, size_t)
{
    return poll(fds, count, timeout_ms);
}

int ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask)
{
    static auto next = real::next<int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*)>("ppoll");
    return poll_lines(fds, count, [&](pollfd* f, nfds_t n) { return next(f, n, timeout, mask); });
}

int __ppoll_chk(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask, size_t)
{
    return ppoll(fds, count, timeout, mask);
}

// Terminal control ------------------------------------------------------------

int ioctl(int fd, unsigned long request, ...)
{
    static auto next = real::next<int (*)(int, unsigned long, ...)>("ioctl");
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (auto line = find(fd))
        return ioctl_on_line(*line, fd, request, arg, next);
    return next(fd, request, arg);
}

int tcdrain(int fd)
{
    static auto next = real::next<int (*)(int)>("tcdrain");
    if (auto line = find(fd))
        line->drain();
    return next(fd);
}

int tcflush(int fd, int which)
{
    static auto next = real::next<int (*)(int, int)>("tcflush");
    if (auto line = find(fd)) {
        if (which == TCOFLUSH || which == TCIOFLUSH)
            line->flush();
        if (which == TCOFLUSH)
            return 0;
        return next(fd, which == TCIOFLUSH ? TCIFLUSH : which);
    }
    return next(fd, which);
}

int tcflow(int fd, int action)
{
    static auto next = real::next<int (*)(int, int)>("tcflow");
    const int r = next(fd, action);
    if (auto line = find(fd))
        line->wake();
    return r;
}

int tcsetattr(int fd, int when, const struct termios* t)
{
    static auto next = real::next<int (*)(int, int, const struct termios*)>("tcsetattr");
    auto line = find(fd);
    if (line && (when == TCSADRAIN || when == TCSAFLUSH))
        line->drain();
    const int r = next(fd, when, t);
    if (line)
        line->settings_changed();
    return r;
}

int tcsendbreak(int fd, int duration)
{
    static auto next = real::next<int (*)(int, int)>("tcsendbreak");
    if (auto line = find(fd))
        line->drain();
    return next(fd, duration);
}

// Marks the library as loaded, for tests that must run through it.
int uart_line_loaded() { return 1; }

}  // extern "C"
