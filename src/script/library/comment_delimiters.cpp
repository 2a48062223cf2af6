#include "script/library/comment_delimiters.h"

#include "core/machine_table.h"
#include "core/main_thread.h"

#include <atomic>
#include <chrono>
#include <mutex>

namespace tolvane {

namespace {

using Clock = std::chrono::steady_clock;

// A pair read from the selected machine this recently is still taken as
// current off the main thread, while a fresh read is posted to the main
// thread; an older one is read again through a blocking hand-over. A script
// on a machine's own thread then does not wait for the main thread on every
// line, and never uses a pair more than this old.
constexpr auto kFresh = std::chrono::milliseconds(250);

// Scripts of several machines may run on their own threads: the pair and
// the time of its last read are read and written under this lock.
std::mutex g_mutex;
CommentDelimiters g_delimiters;
Clock::time_point g_read_at;
bool g_ever_read = false;
std::atomic<bool> g_read_posted{false};

}  // namespace

CommentDelimiters refresh_comment_delimiters_on_main()
{
    const int selected = get_current_machine();
    QString start;
    QString end;
    if (machine_exists(selected)) {
        const MachineSettingsRecord& r = machine_record(selected);
        start = r.StartCommentChar;
        end = r.EndCommentChar;
    }
    std::lock_guard lock(g_mutex);
    if (!start.isEmpty())
        g_delimiters.start = start;
    if (!end.isEmpty())
        g_delimiters.end = end;
    g_read_at = Clock::now();
    g_ever_read = true;
    return g_delimiters;
}

CommentDelimiters refresh_comment_delimiters(int script_machine)
{
    if (on_main_thread())
        return refresh_comment_delimiters_on_main();
    {
        std::unique_lock lock(g_mutex);
        const auto age = Clock::now() - g_read_at;
        if (g_ever_read && age < kFresh) {
            const CommentDelimiters recent = g_delimiters;
            lock.unlock();
            // Posted once the pair is a fifth of its lifetime old, so a
            // stream of lines costs a few posts a second, not one a line.
            if (age > kFresh / 5 && !g_read_posted.exchange(true))
                run_on_main([] {
                    g_read_posted = false;
                    refresh_comment_delimiters_on_main();
                });
            return recent;
        }
    }
    CommentDelimiters d;
    if (run_on_main_blocking(script_machine, [&d] { d = refresh_comment_delimiters_on_main(); }))
        return d;
    return comment_delimiters_in_force();
}

CommentDelimiters comment_delimiters_in_force()
{
    std::lock_guard lock(g_mutex);
    return g_delimiters;
}

}  // namespace tolvane
