#include "app/frame_commands.h"

#include "actions/receive_action.h"
#include "actions/send_action.h"
#include "comm/drip_feed.h"
#include "actions/frame_actions.h"
#include "comm/frame_state.h"
#include "comm/receive_engine.h"
#include "comm/send_engine.h"
#include "core/app_state.h"
#include "core/app_view.h"
#include "core/machine_table.h"
#include "core/messages.h"
#include "core/status.h"
#include "core/text_table.h"
#include "editor/check_file.h"
#include "editor/renumber.h"
#include "mazatrol/mazatrol_protocol.h"
#include "app/print_job.h"
#include "core/profile_file.h"
#include "actions/auto_serve.h"
#include "serve/editor_file.h"
#include "serve/file_service.h"

#include <QFileInfo>
#include <QCursor>
#include <QGuiApplication>
#include <QWidget>

namespace tolvane {
namespace {

bool is_mazatrol(const MachineSettingsRecord& r)
{
    return r.file_type == FileMazatrol || r.file_type == FileMazatrolT1;
}

// A Mazatrol machine shows a program file's description (control type,
// work numbers, block counts, titles) instead of its bytes; a file that does
// not fit the layout in use is refused with the reason.
void load_mazatrol_file(int current_machine, const QString& file)
{
    mazatrol_load_for_display(current_machine, file);
}

// Asks about unsaved text; false when loading must not go on (the operator
// chose to save and the save failed, or closed the question).
bool unsaved_text_handled(int current_machine)
{
    return check_if_file_saved(current_machine) != ResultCancel;
}

// Loads a file the operator chose into the editor once unsaved text is dealt
// with; a Mazatrol machine takes no text file.
void load_chosen_file(int current_machine, const QString& file)
{
    if (!unsaved_text_handled(current_machine))
        return;
    if (is_mazatrol(machine_record(current_machine))) {
        load_mazatrol_file(current_machine, file);
        return;
    }
    load_file_into_editor(current_machine, file);
}

// [Tolvane] PrintColor: the editor prints in its highlight colours.
bool print_in_colour()
{
    return ProfileFile(dnc_ini_path()).read_bool(QStringLiteral("Tolvane"), QStringLiteral("PrintColor"), false);
}

}  // namespace

void frame_send_clicked(int current_machine) { SendButtonClick(current_machine); }

void frame_receive_clicked(int current_machine) { ReceiveButtonClick(current_machine); }

void frame_save_clicked(int current_machine) { save_action(current_machine); }

void frame_print_clicked(int current_machine)
{
    set_editor_editable(current_machine, true);
    const MachineView* view = machine_view(current_machine);
    if (!view || view->line_count() == 0) {
        show_message(text_of("T_PRINT"), text_of("T_NOTHING_IN_EDIT_WINDOW"), MsgOk);
        return;
    }
    PrintSource source;
    source.name = QFileInfo(machine_record(current_machine).nc_filename).fileName();
    source.lines = view->lines();
    source.total = editor_text_size(source.lines);
    source.machine = current_machine;
    source.colour = print_in_colour();
    print_with_dialog(dynamic_cast<QWidget*>(app().view), source);
}

void frame_clear_clicked(int current_machine)
{
    clear_action(current_machine, ClearOrigin::ClearButton);
}

void frame_reset_clicked(int current_machine) { reset_action(current_machine); }

void frame_editor_typed(int current_machine)
{
    if (machine_exists(current_machine))
        machine_record(current_machine).memo_modified = true;
}

void frame_editor_clicked(int current_machine, int line)
{
    select_start_click(current_machine, line + 1);
}

void load_file_from_file_list(int current_machine, const QString& file)
{
    if (!machine_exists(current_machine) || file.isEmpty())
        return;
    const MachineSettingsRecord& r = machine_record(current_machine);
    if (r.auto_dnc_flag) {
        show_message(text_of("T_MUST_TURN_OFF_AUTOSERVE_TO_LOAD_FILE"), QString(), MsgOk);
        return;
    }
    load_chosen_file(current_machine, file);
}

void frame_files_dropped(int current_machine, const QStringList& files, bool from_file_list)
{
    if (!machine_exists(current_machine) || files.isEmpty())
        return;
    const QString file = files.first();
    if (from_file_list) {
        load_file_from_file_list(current_machine, file);
        return;
    }
    MachineSettingsRecord& r = machine_record(current_machine);
    if (r.file_type == FileBinary)
        return;  // a binary machine takes no dropped file
    if (is_mazatrol(r)) {
        load_mazatrol_file(current_machine, file);
        return;
    }
    if (!unsaved_text_handled(current_machine))
        return;
    r.direct_file = false;
    if (r.auto_dnc_flag)
        clear_action(current_machine, ClearOrigin::ClearButton);
    if (!load_file_into_editor(current_machine, file))
        return;
    set_editor_editable(current_machine, true);
    if (r.auto_dnc_flag) {
        // Auto serve sends a dropped file at once.
        r.receive_or_send = RequestSend;
        set_receive_or_send(current_machine);
    }
}

void load_file_with_dialog(int current_machine)
{
    if (!machine_exists(current_machine))
        return;
    const MachineSettingsRecord& r = machine_record(current_machine);
    if (r.auto_dnc_flag) {
        show_message(text_of("T_MUST_TURN_OFF_AUTOSERVE_TO_LOAD_FILE"), QString(), MsgAlwaysWindow);
        return;
    }
    QString folder = r.DefaultReadDirectory;
    if (folder.isEmpty() && app().view)
        folder = app().view->file_list_folder();
    const QString file = open_file_dialog("CNC", r.DefaultExtension, folder);
    if (file.isEmpty())
        return;
    load_chosen_file(current_machine, file);
}

void save_file_as(int current_machine)
{
    if (machine_exists(current_machine))
        save_editor_text(current_machine);
}

void renumber_clicked(int current_machine)
{
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    renumber(current_machine);
    QGuiApplication::restoreOverrideCursor();
}

}  // namespace tolvane
