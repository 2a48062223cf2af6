#pragma once
// The operator's utility programs of the File menu, from DNCUtilities.ini in
// the user data folder: section [Utilities], keys Utility1 to Utility10, each
// "caption,program,file rule". A program entry may carry an argument text
// that starts with a "/" after the program's path; a .pcu entry is a script
// the machine's script engine runs. The setup sheet hands the selected file
// to the setup-sheet program named by TabrinPath.

#include <QString>
#include <QStringList>

#include <array>

namespace tolvane {

constexpr int kUtilitySlots = 10;

// Field n (from 1) of a comma-separated text: no trimming, a field that is a
// single apostrophe stands for a comma, only the first 99 commas count.
QString csv_field(const QString& text, int n);

struct UtilityEntry {
    bool used = false;
    QString caption;
    QString program;     // field 2 as written
    int file_rule = 0;   // 0 none, 1 the machine's file, 2 the selected file
};

std::array<UtilityEntry, kUtilitySlots> read_utilities(const QString& ini_path);
// The user data folder's DNCUtilities.ini.
QString utilities_ini_path();

// How a program entry runs: the program file, the argument text (empty for
// none) and the working folder. The arguments start at the "/" where the path before it
// names an existing file; without such a file the whole entry is the program.
// A relative program is taken from install_folder, never from the working
// folder of the process.
struct UtilityLaunch {
    QString program;
    QString arguments;
    QString folder;
};
UtilityLaunch resolve_utility(const QString& entry, const QString& install_folder);

// The utility of slot `slot` (from 1) for the machine: checks its file rule,
// runs a .pcu script in the machine's engine or starts the program with its
// argument text as one argument. Messages go through show_message.
void run_utility(int slot, int current_machine);
// The entries the menu shows (read once, at start-up, by the window).
const std::array<UtilityEntry, kUtilitySlots>& utilities();
void load_utilities();

// The setup sheet for the file selected in the file list and the machine:
// the program "tabrin" in the TabrinPath folder (or the file TabrinPath
// names), with "/P" when [Tolvane] SetupPrint is on, "/F<file>" and
// "/N<machine name>".
void setup_sheet(int current_machine);
// The setup sheet program, its arguments and working folder.
struct SetupSheetLaunch {
    QString program;
    QStringList arguments;
    QString folder;
};
SetupSheetLaunch setup_sheet_launch(const QString& tabrin_path, const QString& user_data_folder,
                                    bool print, const QString& file, const QString& machine_name);

}  // namespace tolvane
