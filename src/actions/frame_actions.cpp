#include "actions/frame_actions.h"

#include "comm/drip_feed.h"
#include "comm/send_engine.h"
#include "core/app_state.h"
#include "core/machine_table.h"
#include "core/messages.h"
#include "core/status.h"
#include "serve/file_service.h"
#include "serve/nc_text_file.h"

#include <QFileInfo>

namespace tolvane {

void set_editor_editable(int current_machine, bool editable)
{
    if (MachineView* v = machine_view(current_machine))
        v->set_read_only(!editable);
    machine_record(current_machine).global_ignore_editor_click = !editable;
}

void enable_buttons(int current_machine)
{
    MachineSettingsRecord& r = machine_record(current_machine);
    set_editor_editable(current_machine, true);
    r.send_button_flag = false;
    set_vexaro_dnc_active(false);
    if (MachineView* v = machine_view(current_machine))
        v->set_transfer_buttons_enabled(true);
    highlight_line(current_machine, 1);
    check_use_subs(current_machine);
    r.abort2 = false;
    r.receiving_flag = false;
    r.ok_to_save_settings_flag = true;
}

void disable_buttons(int current_machine)
{
    if (MachineView* v = machine_view(current_machine))
        v->set_transfer_buttons_enabled(false);
    machine_record(current_machine).ok_to_save_settings_flag = false;
}

void clear_editor(int current_machine)
{
    if (MachineView* v = machine_view(current_machine)) {
        v->clear_document();
        v->set_modified(false);
    }
    machine_record(current_machine).memo_modified = false;
}

void clear_filename_display(int current_machine)
{
    set_and_display_filename(current_machine, QString());
}

}  // namespace tolvane

namespace tolvane {

bool load_file_into_editor(int current_machine, const QString& file_name)
{
    MachineSettingsRecord& r = machine_record(current_machine);
    if (r.file_type != FileNormal)
        return false;
    if (!QFileInfo(file_name).isFile()) {
        note(current_machine, QStringLiteral("Can't find Filename ") + file_name);
        return false;
    }
    QStringList lines;
    const TextFileResult read = read_nc_lines(file_name, &lines);
    if (!read.ok) {
        report_error(read.error);
        return false;
    }
    if (MachineView* v = machine_view(current_machine)) {
        v->set_lines(lines);
        v->set_modified(false);
    }
    set_and_display_filename(current_machine, file_name);
    highlight_line(current_machine, 1);
    r.memo_modified = false;
    return true;
}

int check_if_file_saved(int current_machine)
{
    MachineSettingsRecord& r = machine_record(current_machine);
    if (app().remote_request_active) {
        r.memo_modified = false;
        return 0;
    }
    if (!r.memo_modified)
        return 0;
    const int answer = show_message(QStringLiteral("Save Text"),
                                    QStringLiteral("Text Not Saved. Do You Want to Save it?"),
                                    MsgYesNo);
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
    if (!v || v->line_count() == 0 || (v->line_count() < 2 && v->line(0).isEmpty()))
        return;
    save_editor_text(current_machine);
}

void save_editor_text(int current_machine)
{
    MachineSettingsRecord& r = machine_record(current_machine);
    set_editor_editable(current_machine, true);
    r.punching = false;
    r.end_program_flag = false;
    save_editor_file(current_machine);
}

}  // namespace tolvane
