/*
 * Checks, stores and applies one machine's settings. store_machine_settings refuses, when several
 * machines are served, a port another machine uses; it then writes the machine's section, plus a
 * ComPort device mapping when one is given, in one batch. It reloads that section to check it, and
 * commits only when the load reports no errors. apply_machine_settings then closes the port,
 * reloads the record and restarts or stops the wait for requests. set_auto_serve writes only the
 * auto serve keys and switches the running machine, refusing to turn it on while
 * machine_transferring holds.
 */
#include "app/settings/machine_settings_save.h"

#include "actions/frame_actions.h"
#include "actions/receive_action.h"
#include "app/settings/port_choices.h"
#include "comm/frame_state.h"
#include "core/app_state.h"
#include "core/app_view.h"
#include "core/configuration.h"
#include "core/engine_hooks.h"
#include "core/machine_table.h"
#include "core/profile_file.h"
#include "core/text_table.h"
#include "port/port_layer.h"
#include "port/port_texts.h"

namespace tolvane {
namespace {

const QString kApp = QStringLiteral("Tolvane");

// The device a COM number names, with the change's mapping applied.
QString device_of(int com_port, int changed_port, const QString& changed_device)
{
    // An empty changed_device means the change maps no device, so the port's present device is
    // used.
    if (com_port == changed_port && !changed_device.isEmpty())
        return canonical_device(changed_device);
    return canonical_device(com_port_device(com_port));
}

}  // namespace

bool machine_transferring(int current_machine)
{
    // A machine that does not exist counts as not transferring.
    if (!machine_exists(current_machine))
        return false;
    const MachineSettingsRecord& r = machine_record(current_machine);
    if (r.punching || r.is_doing_binary)
        return true;
    // Outside auto serve, a cleared ok_to_save_settings_flag is taken as a transfer under way.
    return !r.auto_dnc_flag && !r.ok_to_save_settings_flag;
}

SettingsSaveResult store_machine_settings(int i, const MachineSettingsChange& change)
{
    SettingsSaveResult result;
    const MachineSettingsRecord& r = *change.settings;
    const QString section = machine_section_name(i);

    // Two machines served at once cannot share a line: the later one would
    // never get its port.
    if (app().multi_machine) {
        // Both the COM number and the device are compared, so COM3 and COM5 mapped to the same
        // device also clash.
        const QString mine = device_of(r.comm_port, r.comm_port, change.com_port_device);
        for (int j = 0; j < machine_entries(); ++j) {
            if (j == i)
                continue;
            const MachineSettingsRecord& other = machine_record(j);
            // The other machine's port is read through this change's mapping, since once saved
            // that COM number names the new device.
            if (other.comm_port == r.comm_port ||
                device_of(other.comm_port, r.comm_port, change.com_port_device) == mine) {
                result.title = port_text::duplicate_port();
                result.message = QStringLiteral("COM%1 (%2) is the port of machine %3.")
                                     .arg(r.comm_port)
                                     .arg(mine, other.global_machinename);
                return result;
            }
        }
    }

    ProfileFile ini(dnc_ini_path());
    ini.begin_batch();
    // A failed write discards the whole batch, so the file keeps its previous section.
    bool written = write_machine_section(ini, section, r, change.translation_file_changed);
    if (written && !change.com_port_device.isEmpty())
        written = ini.write_string(kApp, QStringLiteral("ComPort%1").arg(r.comm_port),
                                   change.com_port_device);
    if (!written) {
        ini.discard_batch();
        result.title = QStringLiteral("Tolvane");
        result.message = ini.error();
        return result;
    }
    // The section as the load will read it: what it would reject is refused here.
    MachineSettingsRecord check;
    QStringList errors;
    // check is a scratch record: the running machine's record is untouched until
    // apply_machine_settings.
    load_machine_section(ini, section, check, &errors);
    if (!errors.isEmpty()) {
        ini.discard_batch();
        result.title = text_of("T_CONFIGURATION");
        result.message = errors.join('\n');
        return result;
    }
    if (!ini.commit_batch()) {
        result.title = QStringLiteral("Tolvane");
        result.message = ini.error();
        return result;
    }
    result.saved = true;
    return result;
}

void apply_machine_settings(int i, bool auto_serve_before)
{
    if (!machine_exists(i))
        return;
    EngineHooks& hooks = engine_hooks();
    MachineSettingsRecord& r = machine_record(i);
    // No port event may read the record while it is reloaded.
    if (hooks.close_port)
        hooks.close_port(i);
    if (hooks.finish_port_handlers)
        hooks.finish_port_handlers(i);
    load_machine_settings(i);
    // Marking every script uncompiled means changed script files take effect.
    r.compiled.fill(false);  // the scripts load again at their next use
    r.send_button_flag = false;
    prepare_port(i);
    if (r.auto_dnc_flag) {
        // Only a machine that was already auto serving and is punching keeps its transfer;
        // otherwise receiving restarts.
        if (!auto_serve_before || !r.punching) {
            r.receive_button_flag = true;
            ReceiveButtonClick(i);  // waits for requests (again, on the re-opened port)
        }
    } else {
        if (auto_serve_before)
            enable_buttons(i);
        r.abort2 = true;
    }
    if (app().view) {
        // FilterFiles on with DefaultExtension ".nc" gives "*.nc"; otherwise the list is
        // unfiltered.
        const QString filter = r.FilterFiles && !r.DefaultExtension.isEmpty() ? "*" + r.DefaultExtension
                                                                              : QString();
        app().view->set_file_list_filter(filter);
    }
}

bool set_auto_serve(int i, bool on, QString* why)
{
    if (!machine_exists(i))
        return false;
    MachineSettingsRecord& r = machine_record(i);
    auto refuse = [&](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    // A binary machine is refused even when the request matches its current state.
    if (r.file_type == FileBinary)
        return refuse(text_of("T_BINARY_MACHINE_HAS_NO_AUTO_SERVE"));
    // An unchanged state writes nothing.
    if (on == r.auto_dnc_flag)
        return true;
    if (on && machine_transferring(i))
        return refuse(text_of("T_CANNOT_AUTO_SERVE_WHILE_TRANSFERRING"));
    ProfileFile ini(dnc_ini_path());
    const QString section = machine_section_name(i);
    ini.begin_batch();
    ini.write_string(section, QStringLiteral("AutoServe"), on ? "1" : "0");
    // Turning auto serve on also sets WaitForSignal, mirrored in the record below.
    if (on)
        ini.write_string(section, QStringLiteral("WaitForSignal"), "1");
    if (!ini.commit_batch())
        return refuse(ini.error());
    // The record changes only after the file commit succeeds.
    r.auto_dnc_flag = on;
    if (on) {
        r.WaitForSignalChecked = true;
        r.receive_button_flag = true;
        ReceiveButtonClick(i);
    } else if (!r.punching && !r.is_doing_binary) {
        // Only the wait for a request ends; a transfer under way finishes.
        stop_button(i);
    }
    return true;
}

}  // namespace tolvane
