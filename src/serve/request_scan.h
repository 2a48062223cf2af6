#pragma once
// Finding the requests of auto serve in received lines: a small program
// punched by the machine holds a request line (by default "(G*" get a file,
// "(S*" save the next program, "(A*" save this program, "(L*" send the
// saved-files log, "(X*" reset).

#include <QString>

namespace tolvane {

// A request string is found anywhere in a line, with case; an empty request
// string never matches (it would match every line).
bool holds_request(const QString& line, const QString& command);

// Scans the first ten editor lines for a request and returns its code
// (0, 101, 102, 103 or 104). Sets global_filename for Get, Save and Log; a
// Get outside the machine's request roots is noted and answered as a
// missing file (accept_read_request).
// Main thread.
int get_command_in_editor(int current_machine);

// True when auto serve is on and the line holds the reset string.
bool is_reset_request(int current_machine, const QString& line);
// The program-number styles of AutoSaveCommand: ":" and "O".
bool is_program_number_style(const QString& auto_save_command);

}  // namespace tolvane
