#pragma once
// Storing a machine's settings from the configuration dialog: the changed
// section is checked by the load's own rules before anything reaches the
// file, written in one replace of dnc.ini, and then taken into the running
// machine (port re-opened, scripts reloaded, auto serve started or stopped).
// Main thread.

#include "core/machine_record.h"

#include <QString>
#include <QStringList>

namespace tolvane {

struct MachineSettingsChange {
    // The dialog's settings; only the fields that the section's keys hold count.
    const MachineSettingsRecord* settings = nullptr;
    bool translation_file_changed = false;
    // [Tolvane] ComPort<n> to write for the machine's port number (empty: unchanged).
    QString com_port_device;
};

struct SettingsSaveResult {
    bool saved = false;
    QString title;    // for the message when not saved
    QString message;  // the load's or the file's own words
};

// True while the machine sends, receives or transfers binary data (an
// auto-serve machine that only waits for a request is not transferring).
bool machine_transferring(int current_machine);

// Checks the change as the load would read it and the port against the other
// machines; writes it all at once when nothing is refused.
SettingsSaveResult store_machine_settings(int current_machine, const MachineSettingsChange& change);

// Takes the stored section into the running machine: the port is closed, the
// record reloaded, the scripts marked for a fresh load, the port prepared
// again; auto serve turned on starts the wait for requests, turned off frees
// the frame's buttons.
void apply_machine_settings(int current_machine, bool auto_serve_before);

// One click on the frame: auto serve on (the machine waits for requests) or
// off (the wait ends; a running transfer finishes and is not re-armed).
// Written to dnc.ini at once. False with `why` set when it was refused.
bool set_auto_serve(int current_machine, bool on, QString* why = nullptr);

}  // namespace tolvane
