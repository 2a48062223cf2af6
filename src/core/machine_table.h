#pragma once
// The machine table: one entry per served machine, addressed by its index
// (current_machine). An entry bundles the record, the frame (MachineView), the
// serial port, the engines' per-machine object, the script engine, the nine
// script globals, the script's print buffer and the file slots of the script
// and Mazatrol functions.

#include "core/machine_record.h"
#include "core/machine_view.h"
#include "core/value.h"

#include <QFile>
#include <QStringList>
#include <array>
#include <memory>
#include <vector>

namespace tolvane {

class SerialPort;
class ScriptEngine;
class MachineEngine;

struct Machine {
    MachineSettingsRecord rec;
    std::unique_ptr<MachineView> view;
    std::shared_ptr<SerialPort> port;
    std::shared_ptr<MachineEngine> engine;
    std::shared_ptr<ScriptEngine> script_engine;
    std::array<script::Value, 9> script_globals;  // Global1 ... Global9, any script value
    QStringList print_buffer;                       // lines a script printed, never shown
    std::unique_ptr<QFile> script_file;
    std::array<std::unique_ptr<QFile>, 2> mazatrol_files;
};

// Entries that exist (1 in single-machine mode, machine_count otherwise).
int machine_entries();
Machine& machine(int current_machine);
MachineSettingsRecord& machine_record(int current_machine);
MachineView* machine_view(int current_machine);  // null once the frame is gone
bool machine_exists(int current_machine);

int get_current_machine();
int last_machine_index();

void create_machine(int current_machine);
void create_all_machines();
void reset_run_state(int current_machine);
void reset_all_run_states();
void select_machine(int index);
void select_machine_by_name(const QString& name);
void free_machine_objects();
// The close teardown: stops every machine and frees its port and script engine.
void teardown_all_machines();
// Drops the whole table (between tests and at exit).
void destroy_machine_table();

// The dropdown's change handling.
void set_multi_machine();
void set_single_machine();

}  // namespace tolvane
