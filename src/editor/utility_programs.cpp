/*
 * Keeps the ten utility slots in one static table that load_utilities fills from the ini file,
 * each value split by csv_field into caption, program and file rule. run_utility picks the file
 * the slot's rule asks for and splits the entry into program and argument text with
 * resolve_utility. It then hands a .pcu file to the script engine or starts the program through
 * run_program. setup_sheet builds a launch for the setup-sheet program from the path setting, the
 * SetupPrint flag, the first selected file and the machine name.
 */
#include "editor/utility_programs.h"

#include "core/app_state.h"
#include "core/app_view.h"
#include "core/machine_table.h"
#include "core/messages.h"
#include "core/profile_file.h"
#include "core/text_table.h"
#include "script/script_hooks.h"

#include <QFileInfo>

namespace tolvane {
namespace {

std::array<UtilityEntry, kUtilitySlots>& utility_table()
{
    // One table for the whole process; every slot stays unused until load_utilities assigns it,
    // and utilities() hands out this same table.
    static std::array<UtilityEntry, kUtilitySlots> table;
    return table;
}

QString folder_of(const QString& path)
{
    // The folder keeps its trailing slash; a path with no slash gives an empty folder.
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QString() : path.left(slash + 1);
}

QStringList selected_files_of_view()
{
    // With no view there is no selection, so rule 2 falls back to the machine's file.
    return app().view ? app().view->selected_files() : QStringList();
}

}  // namespace

QString csv_field(const QString& text, int n)
{
    if (n < 1)
        return QString();
    // Positions of the first 99 commas.
    QList<qsizetype> commas;
    for (qsizetype i = 0; i < text.size() && commas.size() < 99; ++i)
        if (text[i] == ',')
            commas << i;
    QString field;
    if (n == 1) {
        // With no comma, field 1 is the whole text.
        field = commas.isEmpty() ? text : text.left(commas[0]);
    } else {
        if (commas.size() < n - 1)
            return QString();
        // E.g. "Edit,ed,1" has commas at 4 and 7: field 2 is mid(5, 2) = "ed", field 3 runs from 8
        // to the end ("1"), and field 4 is empty because only two commas exist.
        const qsizetype from = commas[n - 2] + 1;
        field = commas.size() >= n ? text.mid(from, commas[n - 1] - from) : text.mid(from);
    }
    return field == QLatin1String("'") ? QStringLiteral(",") : field;
}

std::array<UtilityEntry, kUtilitySlots> read_utilities(const QString& ini_path)
{
    std::array<UtilityEntry, kUtilitySlots> entries;
    const ProfileFile ini(ini_path);
    // Slot i goes to entries[i - 1]; a missing or empty key leaves that slot unused.
    for (int i = 1; i <= kUtilitySlots; ++i) {
        const QString value = ini.read_string(QStringLiteral("Utilities"), QStringLiteral("Utility%1").arg(i));
        UtilityEntry& e = entries[std::size_t(i - 1)];
        if (value.isEmpty())
            continue;
        e.used = true;
        e.caption = csv_field(value, 1);
        e.program = csv_field(value, 2);
        const QString rule = csv_field(value, 3).trimmed();
        bool ok = false;
        const int number = rule.toInt(&ok);
        // A rule that is not a whole number, or none, needs no file.
        e.file_rule = ok && number >= 0 && number <= 2 ? number : 0;
    }
    return entries;
}

QString utilities_ini_path() { return app().user_data_path + QStringLiteral("DNCUtilities.ini"); }

UtilityLaunch resolve_utility(const QString& entry, const QString& install_folder)
{
    UtilityLaunch launch;
    auto full = [&](const QString& program) {
        const QString p = program.trimmed();
        // A program is trimmed; one starting with "/" is used as it is, anything else is prefixed
        // with install_folder.
        return p.startsWith('/') ? p : install_folder + p;
    };
    launch.program = full(entry);
    // The argument text starts at the first "/" before which an existing
    // program file ends ("/usr/bin/ed/R" runs /usr/bin/ed with "/R").
    if (!QFileInfo(launch.program).isFile()) {
        // Slashes are tried from the left, so the shortest prefix that is an existing file wins. A
        // slash at 0 gives an empty prefix and is passed over. The argument text keeps its leading
        // "/".
        for (qsizetype i = entry.indexOf('/'); i >= 0; i = entry.indexOf('/', i + 1)) {
            const QString candidate = full(entry.left(i));
            if (!entry.left(i).trimmed().isEmpty() && QFileInfo(candidate).isFile()) {
                launch.program = candidate;
                launch.arguments = entry.mid(i);
                break;
            }
        }
    }
    // The working folder is taken from the program finally chosen, not from the whole entry.
    launch.folder = folder_of(launch.program);
    return launch;
}

const std::array<UtilityEntry, kUtilitySlots>& utilities() { return utility_table(); }

void load_utilities() { utility_table() = read_utilities(utilities_ini_path()); }

void run_utility(int slot, int current_machine)
{
    if (slot < 1 || slot > kUtilitySlots || !machine_exists(current_machine))
        return;
    const UtilityEntry& entry = utility_table()[std::size_t(slot - 1)];
    if (!entry.used)
        return;
    // The machine's file is the default. Rule 2 replaces it only when exactly one non-empty file
    // is selected.
    QString file = machine_record(current_machine).nc_filename;
    if (entry.file_rule == 2) {
        const QStringList selected = selected_files_of_view();
        if (selected.size() == 1 && !selected.first().isEmpty())
            file = selected.first();
    }
    // Rule 0 runs even with no file.
    if ((entry.file_rule == 1 || entry.file_rule == 2) && file.isEmpty()) {
        show_message(text_of("T_NO_FILE_SELECTED"), QString(), MsgOk);
        return;
    }
    UtilityLaunch launch = resolve_utility(entry.program, app().install_path);
    // The resolved path must be an existing file before anything runs.
    if (!QFileInfo(launch.program).isFile()) {
        show_message(text_of("T_CANT_FIND"), launch.program, MsgOk);
        return;
    }
    // The machine's script globals are cleared whether a script or a program follows.
    clear_script_globals(current_machine);
    if (launch.program.endsWith(QLatin1String(".pcu"))) {
        run_script_file(current_machine, launch.program);
        return;
    }
    const QString name = QFileInfo(launch.program).fileName().toUpper();
    // The name is compared upper-cased, so "tabrin" and "Tabrin.exe" both match. Their argument
    // text is replaced by "/F" and the file, which is empty when the rule needs none.
    if (name == QLatin1String("TABRIN") || name == QLatin1String("TABRIN.EXE"))
        launch.arguments = QStringLiteral("/F") + file;
    // The argument text is one argument, as its quotes made it; none when empty.
    run_program(launch.program, launch.arguments.isEmpty() ? QStringList() : QStringList{launch.arguments},
                launch.folder);
}

SetupSheetLaunch setup_sheet_launch(const QString& tabrin_path, const QString& user_data_folder,
                                    bool print, const QString& file, const QString& machine_name)
{
    SetupSheetLaunch launch;
    QString named = tabrin_path;
    // Trailing slashes are dropped, but a lone "/" is kept.
    while (named.size() > 1 && named.endsWith('/'))
        named.chop(1);
    const QFileInfo named_info(named);
    if (!tabrin_path.isEmpty() && named_info.isFile()) {
        // TabrinPath names the program itself.
        launch.program = named_info.absoluteFilePath();
        launch.folder = named_info.absolutePath() + '/';
    } else {
        QString folder = tabrin_path;
        if (!folder.isEmpty() && !folder.endsWith('/'))
            folder += '/';
        // Otherwise TabrinPath is a folder; when it is empty the program is a bare "tabrin", and
        // the working folder is the user data folder.
        launch.program = folder + QStringLiteral("tabrin");
        launch.folder = folder.isEmpty() ? user_data_folder : folder;
    }
    if (print)
        launch.arguments << QStringLiteral("/P");
    // "/F" and "/N" each go as one argument with no blank after the letter.
    launch.arguments << QStringLiteral("/F") + file << QStringLiteral("/N") + machine_name;
    return launch;
}

void setup_sheet(int current_machine)
{
    const QStringList selected = selected_files_of_view();
    if (selected.isEmpty()) {
        show_message(text_of("T_NO_FILE_SELECTED"), QString(), MsgOk);
        return;
    }
    // Only the first of several selected files is used.
    const QString file = selected.first();
    if (file.isEmpty() || !machine_exists(current_machine))
        return;
    // SetupPrint is on unless the ini file turns it off.
    const bool print = ProfileFile(dnc_ini_path()).read_bool(QStringLiteral("Tolvane"),
                                                             QStringLiteral("SetupPrint"), true);
    const SetupSheetLaunch launch =
        setup_sheet_launch(app().tabrin_path, app().user_data_path, print, file,
                           machine_record(current_machine).global_machinename);
    // The program must exist as a file; otherwise a message names the path that was tried.
    if (!QFileInfo(launch.program).isFile()) {
        show_message(text_of("T_TABRIN_NOT_FOUND"), launch.program, MsgOk);
        return;
    }
    run_program(launch.program, launch.arguments, launch.folder);
}

}  // namespace tolvane
