// The description of a Mazatrol program file in the machine's editor.

#include "mazatrol/control_types.h"
#include "mazatrol/mazatrol_file.h"
#include "mazatrol/mazatrol_protocol.h"
#include "mazatrol/mazatrol_session.h"

#include "comm/frame_state.h"
#include "core/machine_table.h"
#include "core/messages.h"
#include "core/status.h"

#include <QFile>

namespace tolvane {

using namespace mazatrol;

// The editor is cleared before anything is checked, so on every failure path it stays empty.
bool mazatrol_load_for_display(int i, const QString& file_name)
{
    MachineSettingsRecord& r = machine_record(i);
    clear_editor(i);
    if (file_name.isEmpty())
        return false;
    QFile file(file_name);
    if (!file.open(QIODevice::ReadOnly)) {
        show_message(QString(), QStringLiteral("Cannot open %1: %2").arg(file_name, file.errorString()), MsgOk);
        return false;
    }
    const QByteArray bytes = file.readAll();
    const FileDescription d =
        describe_program_file(bytes, read_mazatrol_settings().layout, r.file_type);
    // The type is stored even when the description is refused, as long as a first record was
    // examined.
    if (d.control_type)
        r.mazak_control_type = *d.control_type;
    if (!d.ok) {
        // An empty info means describe_program_file saw no bytes at all, so the file name is shown
        // instead.
        show_message(QString(), d.info.isEmpty() ? QStringLiteral("The file is empty: ") + file_name : d.info,
                     MsgOk);
        return false;
    }
    // describe_program_file separates its lines with CR LF, so splitting on that gives one editor
    // line each.
    const QStringList lines = d.info.split(QStringLiteral("\r\n"));
    if (MachineView* v = machine_view(i)) {
        v->set_lines(lines);
        v->set_modified(false);
    }
    if (!d.note.isEmpty())
        note(i, d.note);
    // The control line names a type that does not fit the machine.
    for (const QString& line : lines)
        if (line.startsWith(QStringLiteral("Control: ")) && is_wrong_machine_type(line))
            note(i, line);
    // Reached only for an accepted file, so a refused file never becomes the machine's displayed
    // file name.
    set_and_display_filename(i, file_name);
    return true;
}

}  // namespace tolvane
