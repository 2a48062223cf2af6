/*
 * Loads a program file into a machine's editor after checking in turn the machine's file type,
 * that the path is a file and that it reads, so nothing in the editor changes on any failure.
 */
#include "core/text_table.h"
#include "serve/editor_file.h"

#include "core/machine_table.h"
#include "core/messages.h"
#include "core/status.h"
#include "serve/nc_text_file.h"

#include <QFileInfo>

namespace tolvane {

bool load_file_into_editor(int current_machine, const QString& file_name)
{
    MachineSettingsRecord& r = machine_record(current_machine);
    if (r.file_type != FileNormal)
        return false;
    if (!QFileInfo(file_name).isFile()) {
        note(current_machine, text_of("T_CANT_FIND") + QLatin1Char(' ') + text_of("T_FILENAME")
                                  + QLatin1Char(' ') + file_name);
        return false;
    }
    QStringList lines;
    const TextFileResult read = read_nc_lines(file_name, &lines);
    if (!read.ok) {
        report_error(read.error);
        return false;
    }
    // Without a view only the shown name, the highlight and the saved state are updated.
    if (MachineView* v = machine_view(current_machine)) {
        v->set_lines(lines);
        v->set_modified(false);
    }
    set_and_display_filename(current_machine, file_name);
    highlight_line(current_machine, 1);
    r.memo_modified = false;
    return true;
}

}  // namespace tolvane
