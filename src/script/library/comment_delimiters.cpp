#include "script/library/comment_delimiters.h"

#include "core/machine_table.h"
#include "core/main_thread.h"

#include <mutex>

namespace tolvane {

namespace {

// Scripts of several machines may run on their own threads: the pair is
// read and written under this lock.
std::mutex g_mutex;
CommentDelimiters g_delimiters;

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
    return g_delimiters;
}

CommentDelimiters refresh_comment_delimiters(int script_machine)
{
    if (on_main_thread())
        return refresh_comment_delimiters_on_main();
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
