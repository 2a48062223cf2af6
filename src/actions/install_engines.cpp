/*
 * Connects the lower layers to the action layer by filling the function objects in the engine,
 * port, send, receive and Mazatrol hook tables. Port events go to the receive and send engines,
 * the ends of transfers and the request recognitions go to the actions, and Mazatrol gets the
 * request-folder check and the backup copy. Two engine hooks are wrapped rather than replaced, so
 * the comm hooks must already be installed.
 */
#include "actions/install_engines.h"

#include "actions/auto_serve.h"
#include "actions/binary_actions.h"
#include "actions/frame_actions.h"
#include "actions/receive_action.h"
#include "actions/script_library_hooks.h"
#include "actions/send_action.h"
#include "actions/transfer_records.h"
#include "comm/binary_receive.h"
#include "comm/comm_hooks.h"
#include "comm/machine_engine.h"
#include "comm/receive_engine.h"
#include "comm/send_engine.h"
#include "comm/send_start.h"
#include "core/app_state.h"
#include "core/engine_hooks.h"
#include "core/machine_table.h"
#include "core/messages.h"
#include "mazatrol/mazatrol_protocol.h"
#include "port/port_hooks.h"
#include "script/script_hooks.h"
#include "serve/backup_copies.h"
#include "serve/file_service.h"
#include "serve/request_scan.h"
#include "spreadsheet/spreadsheet_link.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tolvane {
namespace {

// A Mazatrol file about to be replaced keeps a numbered copy in the
// machine's backup folder; the copy never overwrites.
bool mazatrol_backup_copy(int i, const QString& path)
{
    // A relative folder is taken from the user data folder.
    QString folder = QDir::fromNativeSeparators(machine_record(i).backup_directory);
    // Example: a backup_directory of "backup" becomes the user data path followed by "backup/".
    // Backslashes become slashes first.
    if (!QDir::isAbsolutePath(folder))
        folder = app().user_data_path + folder;
    folder = QDir::cleanPath(folder) + '/';
    const QString name = QFileInfo(path).fileName();
    const QString copy = folder + next_backup_name(name, backup_listing(folder, name));
    // QFile::copy does not replace an existing file, so a name clash fails and is reported rather
    // than overwriting an earlier copy.
    if (QFile::copy(path, copy))
        return true;
    report_error(QStringLiteral("Cannot copy %1 to %2").arg(path, copy));
    return false;
}

void install_action_hooks()
{
    EngineHooks& engines = engine_hooks();
    engines.reset_action = [](int i) { reset_action(i); };
    engines.reset_machine = [](int i) { reset_machine(i); };
    // A binary reception cut off by the close keeps its bytes apart.
    auto stop_machine = engines.stop_machine;
    engines.stop_machine = [stop_machine](int i) {
        stop_binary_transfer(i);
        if (stop_machine)
            stop_machine(i);
    };
    // make is called without a check, so create_machine_engine must already be set before this
    // hook runs. Each new engine gets the repeat timer attached.
    auto make = engines.create_machine_engine;
    engines.create_machine_engine = [make](int i) {
        std::shared_ptr<MachineEngine> engine = make(i);
        attach_repeat_timer(*engine);
        return engine;
    };

    PortHooks& port = port_hooks();
    port.received = [](SerialPort& sender, const QByteArray& bytes) { ComPortRxChar(sender, bytes); };
    port.line_error = [](SerialPort& sender, const QString& message) { ComPortRxError(sender, message, false); };
    port.cts_changed = [](int i) { VaComm1Cts(i); };
    port.start_send = [](int i) { start_send_after_port_setup(i); };
    port.receive_action = [](int i) { ReceiveButtonClick(i); };
    port.reset_action = [](int i) { reset_action(i); };
    // Losing the device ends a running binary reception through the binary receive layer.
    port.device_lost = [](int i) { binary_reception_line_lost(i); };

    SendHooks& send = send_hooks();
    send.send_finished = [](int i) { finished_sending(i); };
    send.binary_send = [](int i) { binary_send(i); };

    ReceiveHooks& receive = receive_hooks();
    receive.reception_finished = [](int i) { finished_receiving_action(i); };
    receive.binary_receive = [](int i) { receive_binary(i); };
    // The receive engine asks is_reset_request whether a line is a reset, then calls reset_request
    // to carry it out.
    receive.is_reset_request = [](int i, const QString& line) { return is_reset_request(i, line); };
    receive.reset_request = [](int i) { reset_request(i); };
    receive.auto_save_marker = [](int i, const QString& line) { auto_save_recognition(i, line); };
    receive.mazatrol_receive_block = [](int i, const QString& block) { mazatrol_receive_block(i, block); };
    receive.mazatrol_send_step = [](int i, const QString& text) { mazatrol_send_step(i, text); };
    send.mazatrol_prepare_send = [](int i) { return mazatrol_prepare_send(i); };

    MazatrolHooks& mazatrol = mazatrol_hooks();
    // Mazatrol transfers check names against the same request folders as the serve layer. Their
    // transfers are recorded as "mazatrol" in the transfer records.
    mazatrol.inside_request_roots = [](int i, const QString& path) { return inside_request_roots(i, path); };
    mazatrol.outside_request_note = [](const QString& name) { return outside_request_note(name); };
    mazatrol.backup_copy = [](int i, const QString& path) { return mazatrol_backup_copy(i, path); };
    mazatrol.transfer_begun = [](int i, bool send, const QString& file) {
        begin_transfer(i, send ? TransferDirection::Send : TransferDirection::Receive,
                       QStringLiteral("mazatrol"), file);
    };
    install_mazatrol_hooks();
}

}  // namespace

void install_engines()
{
    // The order matters: comm installs the engine factory and stop hook, and install_action_hooks
    // then wraps them.
    install_comm_hooks();
    install_script_hooks();
    install_action_hooks();  // after the engine factory of comm: it wraps it
    install_script_library_hooks();
    install_spreadsheet_link();
}

}  // namespace tolvane
