/*
 * Holds at most one waiting remote command in an atomic slot that any thread may fill, and carries
 * it out on the main thread for the current machine. queue_remote_command posts
 * carry_out_remote_command only when the slot was empty, so quick requests share one hand-over and
 * the newest value wins. remote_request_active stays raised after a started receive or send and is
 * lowered otherwise.
 */
#include "remote/remote_commands.h"

#include "actions/frame_actions.h"
#include "actions/receive_action.h"
#include "actions/send_action.h"
#include "core/app_state.h"
#include "core/machine_table.h"
#include "core/main_thread.h"
#include "core/status.h"
#include "serve/editor_file.h"

#include <atomic>

namespace tolvane::remote {
namespace {

// NoRemoteCommand marks the slot empty; exchange tests and sets in one atomic step, so only one of
// two racing threads sees it empty and posts.
std::atomic<int> g_pending{NoRemoteCommand};

}  // namespace

void queue_remote_command(int command)
{
    // Only the first of several waiting commands needs a hand-over: the
    // carrying out takes whichever is newest.
    if (g_pending.exchange(command) == NoRemoteCommand)
        run_on_main(carry_out_remote_command);
}

void drop_remote_command() { g_pending = NoRemoteCommand; }

void carry_out_remote_command()
{
    // Emptying the slot as the value is taken lets a command queued from now on post a fresh
    // hand-over instead of being lost.
    const int command = g_pending.exchange(NoRemoteCommand);
    if (command == NoRemoteCommand)
        return;
    AppState& a = app();
    // Lowered first, so a missing machine or an unknown command leaves no flag behind.
    a.remote_request_active = false;
    const int m = get_current_machine();
    if (!machine_exists(m))
        return;
    MachineSettingsRecord& r = machine_record(m);
    switch (command) {
    // A reset starts no transfer, so the flag is raised only around its own steps.
    case RemoteReset:
        a.remote_request_active = true;
        select_machine(a.selected_machine);
        clear_action(m, ClearOrigin::ClearButton);
        set_and_display_filename(m, QString());
        a.remote_request_active = false;
        break;
    case RemoteReceive:
        a.remote_request_active = true;
        clear_action(m, ClearOrigin::ClearButton);
        ReceiveButtonClick(m);
        // global_filename was set by the handler before it queued the receive.
        set_and_display_filename(m, r.global_filename);
        break;
    case RemoteSend:
        a.remote_request_active = true;
        if (r.file_type != FileNormal) {
            // Binary and Mazatrol sends take global_filename themselves.
            SendButtonClick(m);
        } else if (load_file_into_editor(m, r.global_filename)) {
            SendButtonClick(m);
        } else {
            // Nothing was started: a later reception is not the remote's.
            a.remote_request_active = false;
        }
        break;
    default:
        break;
    }
}

}  // namespace tolvane::remote
