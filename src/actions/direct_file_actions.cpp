/*
 * Sends a text file straight from disk, or receives a program straight into a text file, instead
 * of going through the editor. Both menu entries close any direct file still open and ask for a
 * name. They then open the file through the direct file layer and hand over to the ordinary Send
 * or Receive action. direct_file marks the machine as working on such a file, and stop_button
 * closes both direct files while it is set.
 */
#include "actions/direct_file_actions.h"

#include "actions/frame_actions.h"
#include "actions/receive_action.h"
#include "actions/send_action.h"
#include "comm/direct_receive_file.h"
#include "comm/direct_send_file.h"
#include "comm/frame_state.h"
#include "comm/send_engine.h"
#include "comm/send_texts.h"
#include "core/app_view.h"
#include "core/machine_table.h"
#include "core/messages.h"
#include "core/status.h"

namespace tolvane {

bool direct_file_send(int current_machine, const QString& file_name)
{
    const int i = current_machine;
    MachineSettingsRecord& r = machine_record(i);
    QString error;
    // When the file does not open, the error is shown, the record is left untouched and the caller
    // gets false.
    if (!direct_send_file::open(file_name, &error)) {
        report_error(error);
        return false;
    }
    clear_editor(i);
    set_and_display_filename(i, file_name);
    r.direct_file = true;
    r.skip_finish_recieving_flag = true;
    // Without WaitForSignalChecked the send is started here. With it, SendButtonClick instead puts
    // the send into the wait for the machine's start signal.
    if (!r.WaitForSignalChecked)
        start_sending(i);
    SendButtonClick(i);
    return true;
}

void direct_file_send_text(int current_machine)
{
    const int i = current_machine;
    if (!machine_exists(i))
        return;
    MachineSettingsRecord& r = machine_record(i);
    // Only a FileNormal machine can send a direct text file.
    if (r.file_type != FileNormal) {
        show_message(QString(), tx_text::direct_file_needs_normal_mode(), MsgOk);
        return;
    }
    if (r.direct_file)
        direct_send_file::close();
    // Auto serve must be off first. Cancel ends the action, but the earlier direct file is already
    // closed by then.
    if (r.auto_dnc_flag && !ask_turn_off_auto_serve(i))
        return;
    const QString file_name = open_file_dialog(QStringLiteral("CNC"), QStringLiteral(".*"),
                                               r.DefaultReadDirectory);
    if (file_name.isEmpty())
        return;
    direct_file_send(i, file_name);
}

void CustomItem7Click()
{
    const int i = get_current_machine();
    if (!machine_exists(i))
        return;
    MachineSettingsRecord& r = machine_record(i);
    // The earlier receive file is closed and direct_file cleared even when the dialog is then
    // cancelled.
    close_direct_receive_file();
    r.direct_file = false;
    if (r.auto_dnc_flag && !ask_turn_off_auto_serve(i))
        return;
    const QString name =
        save_file_dialog(QStringLiteral("CNC"), r.DefaultExtension, r.DefaultSaveDirectory, true,
                         QString());
    if (name.isEmpty())
        return;
    QString error;
    if (!open_direct_receive_file(name, &error)) {
        report_error(error);
        return;
    }
    clear_editor(i);
    set_and_display_filename(i, name);
    // direct_file is set only once the file is open, just before the Receive action starts.
    r.direct_file = true;
    ReceiveButtonClick(i);
}

}  // namespace tolvane
