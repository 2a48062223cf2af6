#pragma once
// Drip feed: the LOOP command, subprogram calls expanded from files or from
// programs further down in the editor (with M99 returns, nested up to five
// levels), and Select Start. The send step calls the LOOP and subprogram
// rules for editor sends; direct-file sends and the single-line senders do
// not apply them.

#include <QString>
#include <functional>
#include <optional>

namespace tolvane {

class EditorLines;
struct MachineSettingsRecord;

// The deepest subprogram level: calls nest up to five levels.
constexpr int kMaxSubLevel = 5;

// The Index-th (one-based) comma-separated field of line1, spaces removed,
// read as a decimal number ("." as the decimal point, optional sign and
// exponent). 0 for a field that is missing or not a number, and for a text
// with more than 22 fields.
double Item(int Index, const QString& line1);

// The one-based number of the first editor line at or after start_line
// whose N word equals num, or -999. The last editor line is never examined;
// with UseSubprograms the search also ends after a line holding M99 or M30.
int find_block(int current_machine, int num, int start_line);
int find_block(EditorLines& lines, bool use_subprograms, int num, int start_line);

// The file a subprogram call names: DefaultReadDirectory + sub_file_prefix +
// the number with at least four digits + DefaultExtension (".*" adds none).
QString subprogram_file_name(const MachineSettingsRecord& r, int number);

// Reports a subprogram that is neither a file nor in the editor (or number
// 0) for the call line s2 and aborts the send (abort2).
void sub_file_not_found(int current_machine, const QString& s2);

// Shows "Subs" in the frame while UseSubprograms is set. Main thread.
void check_use_subs(int current_machine);

// What a drip-feed rule decided for the line in hand.
enum class DripStep {
    Send,    // the line goes out as it is
    Reread,  // global_line_index names the next line to read
    Abort,   // abort2 is set (a message was shown): the step ends
};

// The LOOP command on the LOOP line as read (UseLOOP, the line begins with
// "(LOOP "). Never Send: the LOOP line itself is not sent.
DripStep loop_command(int current_machine, EditorLines& lines, const QString& line);

// The subprogram rules (UseSubprograms) on the prepared line: M30 ends the
// send after the line, M98/M198 calls a subprogram (file lines go out
// through `send_file_line`, which returns the single-line sender's result),
// M99 returns. `shown` is the line as the messages quote it.
using SubprogramLineSender = std::function<int(const QString&)>;
DripStep subprogram_rules(int current_machine, EditorLines& lines, const QString& line,
                          const QString& shown, const SubprogramLineSender& send_file_line);

// ---- Select Start ----

// The menu's "Select Start" tick, program-wide; unset in a face without that
// menu (the Send action then keeps the machine's own SelectStart).
std::optional<bool> select_start_tick();
void set_select_start_tick(bool ticked);
// The menu entry: writes the negated tick as SelectStart into the section of
// the machine shown in the dropdown; on success flips the tick and gives the
// current machine's SelectStart its value (true). A failed write shows its
// error and changes nothing (false). Main thread.
bool toggle_select_start();
// A click on editor line `onebased` while SelectStart is set and the editor
// is editable: the line becomes the active line and the send's start line.
// Main thread.
void select_start_click(int current_machine, int onebased);

}  // namespace tolvane
