#pragma once
// The system's script function library: the host functions and properties
// that every machine's script engine knows without adding them. A function
// acts on the machine of the engine that runs it (the engine's tag).
// Registered once at start-up into HostLibrary::shared(); registering again
// replaces the same names.

namespace tolvane {

class HostLibrary;
class ScriptEngine;
struct Machine;

void register_script_design_ops();

// The machine whose engine runs the script; a script fault when that
// machine no longer exists.
Machine& script_machine(ScriptEngine& engine);

// The groups of the library, each in its own file.
void register_transfer_functions(HostLibrary& library);  // IO line, transfer state, settings, globals, Note
void register_line_text_functions(HostLibrary& library);  // line text, values, numbers, selected lines
void register_editor_functions(HostLibrary& library);            // editor lines, folder settings
void register_transfer_control_functions(HostLibrary& library);  // port, sends, Stop, Reset, Wait
void register_message_functions(HostLibrary& library);           // log, print buffer, script file
void register_file_list_functions(HostLibrary& library);         // the main window's file list
void register_spreadsheet_functions(HostLibrary& library);       // the running spreadsheet's cells

}  // namespace tolvane
