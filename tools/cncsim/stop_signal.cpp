#include "stop_signal.h"

#include <csignal>
#include <initializer_list>
#include <fcntl.h>
#include <unistd.h>

namespace tolvane::cncsim {

namespace {

int g_pipe[2] = {-1, -1};
volatile std::sig_atomic_t g_signal = 0;

void on_stop_signal(int signal_number)
{
    if (g_signal == 0)
        g_signal = signal_number;
    const char byte = 1;
    // Async-signal-safe; a full pipe already says "stop", so the result is not needed.
    [[maybe_unused]] auto written = ::write(g_pipe[1], &byte, 1);
}

}  // namespace

bool StopSignal::install()
{
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(s, &action, nullptr);
    // A closed standard output must not kill the simulator before it cleans up.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    return true;
}

int StopSignal::fd()
{
    return g_pipe[0];
}

int StopSignal::received()
{
    return g_signal;
}

}  // namespace tolvane::cncsim
