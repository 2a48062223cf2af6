#include "remote/instance_commands.h"

#include "actions/frame_actions.h"
#include "core/app_state.h"
#include "core/machine_table.h"
#include "core/status.h"
#include "serve/editor_file.h"

#include <QDir>

namespace tolvane::instance {
namespace {

QString dropdown_name()
{
    const AppState& a = app();
    return a.machine_names.value(a.selected_machine < 0 ? 0 : a.selected_machine);
}

// A relative name is taken from the machine's read folder, not from the
// working folder of the running copy, which the sender cannot see.
QString resolved(int current_machine, const QString& name)
{
    if (name.isEmpty() || QDir::isAbsolutePath(name))
        return name;
    QString folder = machine_record(current_machine).DefaultReadDirectory;
    if (!QDir::isAbsolutePath(folder))
        folder = app().user_data_path + folder;
    return QDir(folder).filePath(name);
}

// Clears the editor as the Clear button does and loads the file. Nothing
// happens while the editor's program is being sent (clearing it would cut
// the send short), nor when the operator's unsaved text could not be saved.
bool clear_and_load(int current_machine, const QString& name)
{
    MachineSettingsRecord& r = machine_record(current_machine);
    if (r.punching && !r.direct_file) {
        note(current_machine, QStringLiteral("Not loaded while sending: ") + name);
        return false;
    }
    clear_button(current_machine);
    if (r.memo_modified)
        return false;  // the unsaved text stays
    return load_file_into_editor(current_machine, resolved(current_machine, name));
}

void select_named_machine(const QString& name)
{
    const QStringList& names = app().machine_names;
    qsizetype index = names.indexOf(name);
    for (qsizetype k = 0; index < 0 && k < names.size(); ++k)
        if (names[k].compare(name, Qt::CaseInsensitive) == 0)
            index = k;
    if (index >= 0)
        select_machine(int(index));
}

}  // namespace

quint32 handle_data_message(quint32 code, const QString& text, const InstanceFace& face)
{
    if (code != CodeLoadFile && code != CodeLoadFileForMachine)
        return 0;
    if (face.bring_forward)
        face.bring_forward();
    const int m = get_current_machine();
    if (!machine_exists(m))
        return 0;
    if (code == CodeLoadFile) {
        if (clear_and_load(m, load_file_name(text)))
            note(m, QStringLiteral("File Loaded"));
        return 0;
    }
    const FileForMachine parts = file_for_machine(text);
    clear_and_load(m, parts.file);
    select_named_machine(parts.machine);
    return 0;
}

quint32 handle_query(quint32 function, const InstanceFace& face, QString* answer, bool* answered)
{
    if (function == QueryForward) {
        if (face.bring_forward)
            face.bring_forward();
        return 0;
    }
    if (function != QueryMachineName)
        return 0;
    const QString name = dropdown_name();
    if (const int m = get_current_machine(); machine_exists(m))
        machine_record(m).global_machinename = name;
    *answer = name;
    *answered = true;
    return face.window_handle ? face.window_handle() : 0;
}

InstanceHandlers system_handlers(InstanceFace face)
{
    InstanceHandlers h;
    h.data = [face](quint32 code, const QString& text) {
        return handle_data_message(code, text, face);
    };
    h.query = [face](quint32 function, QString* answer, bool* answered) {
        return handle_query(function, face, answer, answered);
    };
    return h;
}

}  // namespace tolvane::instance
