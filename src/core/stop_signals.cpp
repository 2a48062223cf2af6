/*
 * Turns SIGTERM, SIGINT and SIGHUP into callbacks through a self-pipe: the handler writes the
 * signal number as one byte, and a dedicated thread reads the bytes and reacts. A zero byte,
 * written by the destructor, tells that thread to end.
 */
#include "core/stop_signals.h"

#include "core/main_thread.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tolvane {

namespace {

// Shared by every watch and left open for the rest of the process; -1 until make_pipe succeeds.
int g_signal_pipe[2] = {-1, -1};

constexpr char kQuit = 0;  // written by the watch's end; signals write their number

void write_signal_byte(int signal_number)
{
    // write may change errno, and restoring it keeps the errno of the interrupted code intact.
    const int saved = errno;
    const char c = char(signal_number);
    [[maybe_unused]] auto n = ::write(g_signal_pipe[1], &c, 1);
    errno = saved;
}

bool make_pipe()
{
    // A second watch reuses the pipe already made.
    if (g_signal_pipe[0] >= 0)
        return true;
    if (::pipe2(g_signal_pipe, O_CLOEXEC) != 0)
        return false;
    // The handler never blocks on a full pipe; the watch's thread sleeps in read().
    ::fcntl(g_signal_pipe[1], F_SETFL, ::fcntl(g_signal_pipe[1], F_GETFL) | O_NONBLOCK);
    return true;
}

}  // namespace

StopSignalWatch::StopSignalWatch(std::function<void()> on_signal, std::function<void()> on_stop)
    : on_signal_(std::move(on_signal)), on_stop_(std::move(on_stop))
{
    thread_ = std::thread([this] { watch(); });
}

StopSignalWatch::~StopSignalWatch()
{
    const char c = kQuit;
    while (::write(g_signal_pipe[1], &c, 1) < 0 && errno == EINTR) {
    }
    if (thread_.joinable())
        thread_.join();
}

void StopSignalWatch::watch()
{
    for (;;) {
        char c = kQuit;
        const auto n = ::read(g_signal_pipe[0], &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        // A read of zero bytes means the pipe was closed; a failed read other than EINTR also ends
        // the watch.
        if (n <= 0 || c == kQuit)
            return;
        if (on_signal_)
            on_signal_();
        if (on_stop_)
            run_on_main(on_stop_);
    }
}

std::unique_ptr<StopSignalWatch> watch_stop_signals(std::function<void()> on_stop,
                                                    std::function<void()> on_signal)
{
    if (!make_pipe())
        return nullptr;
    // The factory takes on_stop first but the constructor takes on_signal first, hence this order.
    // The thread starts before the handlers are installed, so the first signal byte already has a
    // reader.
    auto watch = std::make_unique<StopSignalWatch>(std::move(on_signal), std::move(on_stop));
    struct sigaction sa {};
    sa.sa_handler = write_signal_byte;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART lets calls interrupted by these signals resume instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return watch;
}

}  // namespace tolvane
