// The scan of a reception for a request: the first ten editor lines, and
// the reset string in a line as it arrives.

#include "serve/request_scan.h"

#include "core/app_state.h"
#include "core/machine_table.h"
#include "core/status.h"
#include "serve/file_service.h"

namespace tolvane {

bool holds_request(const QString& line, const QString& command)
{
    // QString::contains with an empty needle is true for every line, hence the empty check.
    return !command.isEmpty() && line.contains(command);
}

bool is_program_number_style(const QString& auto_save_command)
{
    return auto_save_command == QStringLiteral(":") || auto_save_command == QStringLiteral("O");
}

int get_command_in_editor(int current_machine)
{
    MachineSettingsRecord& r = machine_record(current_machine);
    // A pending auto-save trigger is answered once and cleared before any line is read.
    if (r.trigger_autosave_flag) {
        r.trigger_autosave_flag = false;
        return RequestSaveReception;
    }
    int result = RequestWait;
    MachineView* v = machine_view(current_machine);
    if (!r.auto_dnc_flag || !v)
        return result;
    // Only the first ten lines are read, or fewer when the editor holds fewer.
    const int count = std::min(v->line_count(), 10);
    for (int k = 0; k < count; ++k) {
        const QString line = v->line(k);
        // An auto-save match only records the result and the scan goes on, so a Get, Save, Log or
        // Reset in a later line of the ten wins. Within one line the checks run in order Get,
        // Save, Log, Reset.
        if (holds_request(line, r.AutoSaveCommand))
            result = RequestSaveReception;
        if (holds_request(line, r.GetCommand)) {
            r.global_filename = filename_from_request(current_machine, KindRead, line, r.GetCommand);
            // Runs after global_filename is set, so the name it checks is the one just built.
            accept_read_request(current_machine, r.global_filename);
            return RequestSend;
        }
        if (holds_request(line, r.SaveCommand)) {
            r.global_filename = filename_from_request(current_machine, KindSave, line, r.SaveCommand);
            set_and_display_filename(current_machine, r.global_filename);
            return RequestReceive;
        }
        if (holds_request(line, r.LogCommand)) {
            // The folder keeps its case: names on this system are case-sensitive.
            r.global_filename = app().user_data_path + QStringLiteral("log.nc");
            return RequestSend;
        }
        if (holds_request(line, r.ResetCommand))
            return RequestReset;
    }
    return result;
}

bool is_reset_request(int current_machine, const QString& line)
{
    const MachineSettingsRecord& r = machine_record(current_machine);
    // With auto serve off, no line counts as a reset.
    return r.auto_dnc_flag && holds_request(line, r.ResetCommand);
}

}  // namespace tolvane
