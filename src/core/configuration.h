#pragma once
// dnc.ini: the machine list, loading a machine's section into its record with
// the load checks, writing it back, the application keys read at start-up and
// the keys written at close.

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

namespace tolvane {

class ProfileFile;
struct MachineSettingsRecord;

// Section names of the file that are machines, in file order.
QStringList machine_section_names(const ProfileFile& ini);
void load_machine_list();
void load_application_keys();
// Reads machine `current_machine`'s section (multi-machine mode: dropdown item
// i; single-machine mode: the selected item) into its record.
void load_machine_settings(int current_machine);
void load_all_machine_settings();
// Fills a record from a section with every check of the load. A value the
// load cannot use (a StripChars that does not decode, a translation file that
// cannot be read) is reported as an error and the other keys still load; with
// `errors` given, the errors are added there as "Section.Key: text" lines
// instead of being reported.
void load_machine_section(const ProfileFile& ini, const QString& section,
                          MachineSettingsRecord& r, QStringList* errors = nullptr);

// [Tolvane] keys of the unattended service.
struct ServiceSettings {
    QStringList request_roots;      // RequestRoots; empty: each machine's own folders
    int script_time_limit_ms = -1;  // ScriptTimeLimit; -1: not set, each kind's default
    int stop_grace_seconds = 0;     // StopGraceSeconds
    int script_memory_limit_mb = 256;  // ScriptMemoryLimit: megabytes one script run may hold; 0: no limit
};
constexpr int kLineScriptTimeLimitMs = 2000;    // input and output line scripts
constexpr int kButtonScriptTimeLimitMs = 30000; // send and receive scripts
// Reads the keys; a value that is not a number of zero or more keeps the
// default and is added to `errors` as a "Tolvane.Key: text" line.
ServiceSettings read_service_settings(const ProfileFile& ini, QStringList* errors = nullptr);
// The time budget of one script run in milliseconds; 0 means none.
int script_time_limit_ms(const ServiceSettings& settings, bool line_script);
// Every machine key with the value a record holds, as the load leaves it.
QVector<QPair<QString, QString>> machine_key_values(const MachineSettingsRecord& r);
// Writes every machine key of the record to the section shown in the dropdown
// and the version to [Tolvane]. Stops at the first failed write, shows its
// error and returns false.
bool save_machine_settings(int current_machine, bool translation_file_changed = false);
// The section a machine's settings live in (multi-machine mode: its own;
// single-machine mode: the selected machine's; "Default" when there is none).
QString machine_section_name(int current_machine);
// The writes of save_machine_settings into `ini` (a batch, when the caller
// began one); false at the first failed write, with ini.error() telling why.
bool write_machine_section(ProfileFile& ini, const QString& section,
                           const MachineSettingsRecord& r, bool translation_file_changed);

struct CloseLayout {
    int print_columns = 1;
    double splitter_percent = 60;  // written only with SaveSplitterPosition
    int machine_file_tab = 1;
    QString column_sizes;
};
// The writes at close when SaveLastMachine is set; stops at a failed write.
bool write_close_keys(const CloseLayout& layout);

}  // namespace tolvane
