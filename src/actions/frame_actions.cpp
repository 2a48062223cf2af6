/*
 * Holds the editor-side frame actions: the unsaved-text question, Clear and Save. clear_button
 * relies on check_if_file_saved's result code, and it stops only when the question was answered
 * Yes and the save then failed.
 */
#include "core/text_table.h"
#include "actions/frame_actions.h"

#include "comm/frame_state.h"
#include "core/app_state.h"
#include "core/machine_table.h"
#include "core/messages.h"
#include "core/status.h"
#include "serve/file_service.h"

namespace tolvane {

int check_if_file_saved(int current_machine)
{
    MachineSettingsRecord& r = machine_record(current_machine);
    // During a remote request nobody is asked: the unsaved mark is dropped and the text counts as
    // handled.
    if (app().remote_request_active) {
        r.memo_modified = false;
        return 0;
    }
    if (!r.memo_modified)
        return 0;
    const int answer = show_message(text_of("T_SAVE_TEXT"), text_of("T_TEXT_NOT_SAVED"),
                                    MsgYesNo);
    // Yes with a failed save returns 2 and keeps memo_modified set. Any other answer clears the
    // mark and is returned as it came.
    if (answer == ResultYes && !save_editor_file(current_machine))
        return 2;
    r.memo_modified = false;
    return answer;
}

void clear_button(int current_machine)
{
    MachineSettingsRecord& r = machine_record(current_machine);
    r.punching = false;
    // The question is about the text being cleared: this machine's.
    if (check_if_file_saved(current_machine) == 2)
        return;
    clear_editor(current_machine);
    r.memo_modified = false;
    set_and_display_filename(current_machine, QString());
}

void save_action(int current_machine)
{
    MachineView* v = machine_view(current_machine);
    // An editor with no lines, or a single empty line, is not saved.
    if (!v || v->line_count() == 0 || (v->line_count() < 2 && v->line(0).isEmpty()))
        return;
    save_editor_text(current_machine);
}

void save_editor_text(int current_machine)
{
    MachineSettingsRecord& r = machine_record(current_machine);
    // The editor becomes editable again and the punching and end-of-program flags are cleared
    // before the save.
    set_editor_editable(current_machine, true);
    r.punching = false;
    r.end_program_flag = false;
    save_editor_file(current_machine);
}

}  // namespace tolvane
