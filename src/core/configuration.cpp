/*
 * Reads and writes dnc.ini in the user data folder. Its section names other than Tolvane and Dirs
 * make the machine list, the [Tolvane] section gives the application and service keys, and each
 * machine section fills a MachineSettingsRecord, with out-of-range values replaced by fixed
 * fallbacks. load_machine_list and load_application_keys run at start-up, and
 * load_machine_settings picks its section through section_of and re-reads the service keys with
 * it. Saving runs the other way: machine_key_values turns a record into key texts,
 * write_machine_section writes them in a fixed order, and save_machine_settings wraps that in one
 * batch. write_close_keys stores the last machine and the window layout.
 */
#include "core/configuration.h"

#include "core/control_string.h"
#include "core/device_server_address.h"
#include "core/translation_file.h"
#include "core/app_state.h"
#include "core/app_view.h"
#include "core/file_name_case.h"
#include "core/machine_table.h"
#include "core/messages.h"
#include "core/paths.h"
#include "core/profile_file.h"
#include "core/request_roots.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QFileInfo>
#include <cmath>

namespace tolvane {
namespace {

const QString kApp = QStringLiteral("Tolvane");

// Booleans go back into dnc.ini as "1" or "0".
QString bool_text(bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); }

// A script name without a folder part is taken from the user data folder.
QString script_path(const QString& value)
{
    // A value holding '/' is kept as it stands and an empty one stays empty; "send.js" becomes
    // user_data_path + "send.js", with no separator added because that path already ends in '/'.
    if (value.isEmpty() || value.contains('/'))
        return value;
    return app().user_data_path + value;
}

QString section_of(int current_machine)
{
    const AppState& a = app();
    // With MultiServer on, each machine has its own section; otherwise every index uses the
    // dropdown's selected item, with -1 read as 0. With names ["Mill", "Lathe"], MultiServer off
    // and nothing selected, every machine gets "Mill"; an index past the list gives an empty name.
    const int item = a.multi_machine ? current_machine
                                     : (a.selected_machine < 0 ? 0 : a.selected_machine);
    return a.machine_names.value(item);
}

}  // namespace

// DNC.ini and dnc.ini are the one file.
QString dnc_ini_path() { return path_for_name(app().user_data_path, "dnc.ini"); }

QStringList machine_section_names(const ProfileFile& ini)
{
    QStringList names;
    // Tolvane and Dirs are skipped whatever their case; the other sections stay in file order.
    for (const QString& s : ini.section_names())
        if (s.compare("Tolvane", Qt::CaseInsensitive) != 0 &&
            s.compare("Dirs", Qt::CaseInsensitive) != 0)
            names << s;
    return names;
}

void load_machine_list()
{
    const ProfileFile ini(dnc_ini_path());
    AppState& a = app();
    a.machine_names = machine_section_names(ini);
    // A file with no machine sections still gives one machine, Default, so machine_count is at
    // least 1 and index 0 is always a valid selection.
    if (a.machine_names.isEmpty())
        a.machine_names << "Default";
    a.machine_count = int(a.machine_names.size());
    a.selected_machine = 0;
}

void load_application_keys()
{
    const ProfileFile ini(dnc_ini_path());
    AppState& a = app();
    a.multi_instance = ini.read_bool(kApp, "MultiInstance", false);
    a.print_margin = ini.read_integer(kApp, "PrintMargin", 0);
    a.editor_read_only = ini.read_bool(kApp, "EditorReadOnly", false);
    a.window_color = ini.read_bool(kApp, "WindowColor", false);
    a.multi_machine = ini.read_bool(kApp, "MultiServer", false);
    a.remote = ini.read_bool(kApp, "Remote", false);
    a.machine_file_tab = ini.read_integer(kApp, "MachineFileTab", 1);
    a.language_file = ini.read_string(kApp, "LanguageFile");
    a.last_machine = ini.read_string(kApp, "LastMachine");
    a.multi_select_files = ini.read_bool(kApp, "MultiSelectFiles", false);
    a.save_last_machine = ini.read_bool(kApp, "SaveLastMachine", true);
    a.use_sessions = ini.read_bool(kApp, "UseSessions", false);
    a.save_splitter_position = ini.read_bool(kApp, "SaveSplitterPosition", false);
    a.splitter_percent = ini.read_integer(kApp, "SplitterPercent", 60);
    a.print_columns = ini.read_integer(kApp, "PrintColumns", 1);
    a.column_sizes = ini.read_string(kApp, "ColumnSizes");
    QStringList errors;
    // Service errors are collected first and reported only after every key is read; the atomic
    // copy of the memory limit lets script runs on other threads read it without touching service.
    a.service = read_service_settings(ini, &errors);
    a.script_memory_limit_mb.store(a.service.script_memory_limit_mb);
    for (const QString& error : errors)
        report_error(error);
}

void load_machine_section(const ProfileFile& ini, const QString& s, MachineSettingsRecord& r,
                          QStringList* errors)
{
    // With an error list, errors are gathered as "section.key: text" for the caller; without one,
    // each is reported at once.
    auto load_error = [&](const char* key, const QString& text) {
        if (errors)
            *errors << s + "." + key + ": " + text;
        else
            report_error(s + ": " + key + ": " + text);
    };
    auto integer = [&](const char* key, int def) { return ini.read_integer(s, key, def); };
    auto boolean = [&](const char* key, bool def) { return ini.read_bool(s, key, def); };
    auto text = [&](const char* key, const QString& def = {}) { return ini.read_string(s, key, def); };

    r.global_machinename = s;
    r.punch_format = integer("PunchType", 1);
    r.comm_handshake = integer("CommHandshake", 0);
    // The unsigned cast puts negative values into the same test: -1 becomes a huge number, fails
    // the check and falls back to 0, so only 0 to 4 pass.
    if (unsigned(r.comm_handshake) > 4)
        r.comm_handshake = 0;
    r.punch_wait = integer("PunchWait", 0);
    r.comm_port = integer("CommPort", 1);
    r.comm_baud_rate = integer("CommBaudRate", 4800);
    QString parity = text("CommParity", "EVEN");
    // An empty CommParity counts as NONE, and only its first letter, upper-cased, is kept ("even"
    // gives 'E').
    if (parity.isEmpty())
        parity = "NONE";
    r.comm_parity = parity[0].toUpper();
    r.comm_data_bits = integer("CommDataBits", 7);
    // Data bits may only be 7 or 8, and stop bits only 1 or 2; any other value falls back to 7 and
    // 2.
    if (r.comm_data_bits != 7 && r.comm_data_bits != 8)
        r.comm_data_bits = 7;
    r.comm_stop_bits = integer("CommStopBits", 2);
    if (r.comm_stop_bits != 1 && r.comm_stop_bits != 2)
        r.comm_stop_bits = 2;
    r.EOB_type = integer("EOB", 0);
    // EOB types 0 to 2 are kept; anything else, negatives included, becomes 0.
    if (unsigned(r.EOB_type) > 2)
        r.EOB_type = 0;
    r.WaitForSignalChecked = boolean("WaitForSignal", true);
    r.SelectStart = boolean("SelectStart", false);
    r.file_type = integer("FileType", 0);
    r.auto_dnc_flag = boolean("AutoServe", false);
    // The order matters: AutoServe first forces WaitForSignal on, then any file type other than
    // FileNormal turns both off, so such a machine never auto-serves even with AutoServe=1.
    if (r.auto_dnc_flag)
        r.WaitForSignalChecked = true;
    if (r.file_type != FileNormal) {
        r.auto_dnc_flag = false;
        r.WaitForSignalChecked = false;
    }
    r.BeforeString = text("BeforeString");
    r.AfterString = text("AfterString");
    // TabrinPath is a [Tolvane] key, yet it is read into the application state on each machine
    // section load.
    app().tabrin_path = normalize_folder(ini.read_string(kApp, "TabrinPath"));
    r.DefaultExtension = normalize_extension(text("DefaultExt"));
    r.DefaultReadDirectory = normalize_folder(text("DefaultDir"));
    r.DefaultSaveDirectory = normalize_folder(text("DefaultSaveDir"));
    r.backup_directory = normalize_folder(text("BackupDirectory"));
    r.EndofReceiveString = text("EndofReceiveString");
    r.StripComments = boolean("StripComments", false);
    r.StartCommentChar = text("StartCommentChar", "(");
    r.EndCommentChar = text("EndCommentChar", ")");
    r.StripBlankLines = boolean("StripBlankLines", false);
    r.EndChar34 = boolean("EndChar34", false);
    r.EndChar20 = boolean("EndChar20", true);
    r.EndSecondPercent = boolean("EndSecondPercent", false);
    r.EndOnString = boolean("EndOnString", false);
    r.SendChar20 = boolean("SendChar20", true);
    r.UseSubprograms = boolean("UseSubprograms", false);
    r.UseLOOP = boolean("UseLOOP", false);
    r.GetCommand = text("GetCommand", "(G*");
    r.SaveCommand = text("SaveCommand", "(S*");
    r.LogCommand = text("LogCommand", "(L*");
    r.ResetCommand = text("ResetCommand", "(X*");
    r.AutoSaveCommand = text("AutoSaveCommand", "(A*");
    r.LogProgNumber = text("LogProgNumber", "O0099");
    r.StripChars = text("StripChars");
    // A strip string that cannot be decoded strips nothing; its error is
    // reported and the other keys still load.
    try {
        // A strip string that fails to decode leaves translated_strip_chars_string empty, so
        // nothing is stripped.
        r.translated_strip_chars_string = tape::translate_control_string(r.StripChars);
    } catch (const ConversionError& e) {
        r.translated_strip_chars_string.clear();
        load_error("StripChars", e.message());
    }
    r.MAX_LOG = integer("MaxLog", 6);
    r.ReceiveLineScript = text("InputFilter");
    r.SendLineScript = text("OutputFilter");
    // Every load sets send_char_or_line to 0; no key is read for it here.
    r.send_char_or_line = 0;
    // Both buffers are clamped to 1024 to 125000, so InBuffer=500 gives 1024 and OutBuffer=200000
    // gives 125000.
    r.in_buffer = std::clamp(integer("InBuffer", 4096), 1024, 125000);
    r.out_buffer = std::clamp(integer("OutBuffer", 2048), 1024, 125000);
    // FilterFiles holds only when a default extension exists, because the file list filter is
    // built from it.
    r.FilterFiles = boolean("FilterFiles", false) && !r.DefaultExtension.isEmpty();
    r.RenumberStart = integer("RenumberStart", 5);
    // RenumberStart must be 1 to 100 and RenumberIncrement 0 to 100; an increment of 0 is kept,
    // and anything outside either range becomes 5.
    if (r.RenumberStart < 1 || r.RenumberStart > 100)
        r.RenumberStart = 5;
    r.RenumberIncrement = integer("RenumberIncrement", 5);
    if (r.RenumberIncrement < 0 || r.RenumberIncrement > 100)
        r.RenumberIncrement = 5;
    r.ExistingOnly = boolean("ExistingOnly", false);
    r.AddSpaces = boolean("AddSpaces", false);
    r.IncludeComments = boolean("IncludeComments", false);
    r.always_init_comm = true;
    r.SendButtonScript = script_path(text("SendEvent"));
    r.ReceiveButtonScript = script_path(text("ReceiveEvent"));
    r.AfterReceiveTimer = boolean("AfterReceiveTimer", false);
    r.AutoReceiveSeconds = integer("AutoReceiveSeconds", 2);
    // A value outside 0 to 30 becomes 0, not the default of 2: AutoReceiveSeconds=45 gives 0.
    if (r.AutoReceiveSeconds < 0 || r.AutoReceiveSeconds > 30)
        r.AutoReceiveSeconds = 0;
    r.sub_file_prefix = text("SubFilePrefix");
    r.CharTransFile = text("CharTransFile");
    // The translation file is loaded only for PunchOther; a failure is logged under CharTransFile,
    // and AutoSavePrefix is still read after it.
    if (r.punch_format == PunchOther) {
        try {
            load_translation_file(r, r.CharTransFile);
        } catch (const std::runtime_error& e) {
            load_error("CharTransFile", QString::fromUtf8(e.what()));
        }
    }
    r.AutoSavePrefix = text("AutoSavePrefix");
}

ServiceSettings read_service_settings(const ProfileFile& ini, QStringList* errors)
{
    // Starts from ServiceSettings' own defaults, which stand for any key that is missing or
    // invalid.
    ServiceSettings settings;
    settings.request_roots = parse_request_roots(ini.read_string(kApp, "RequestRoots"));
    // An empty text keeps the default silently; a non-number or a negative one also keeps it, and
    // adds an error when a list is given. ScriptTimeLimit=-5 leaves -1 and reports
    // "Tolvane.ScriptTimeLimit: not a number of 0 or more: -5".
    auto count = [&](const char* key, int def) {
        const QString text = ini.read_string(kApp, key);
        if (text.isEmpty())
            return def;
        bool ok = false;
        const int v = ProfileFile::parse_integer(text, &ok);
        if (ok && v >= 0)
            return v;
        if (errors)
            *errors << kApp + "." + key + ": not a number of 0 or more: " + text;
        return def;
    };
    // -1 means no limit is configured; script_time_limit_ms then uses the built-in limit for the
    // script's kind.
    settings.script_time_limit_ms = count("ScriptTimeLimit", -1);
    settings.stop_grace_seconds = count("StopGraceSeconds", 0);
    // The default passed here is the member's own starting value, so a missing key leaves it
    // unchanged.
    settings.script_memory_limit_mb = count("ScriptMemoryLimit", settings.script_memory_limit_mb);
    // A COM port named as a device server must be a well-formed address; a
    // malformed one would only fail later, at every attempt to open it.
    static const QRegularExpression com_key(QStringLiteral("^ComPort\\d+$"), QRegularExpression::CaseInsensitiveOption);
    // Only keys of the form ComPort plus digits, in any case, are checked, and only values that
    // name a device server must parse as an address.
    for (const QString& key : ini.key_names(kApp)) {
        if (!com_key.match(key).hasMatch())
            continue;
        const QString value = ini.read_string(kApp, key).trimmed();
        QString reason;
        // With no error list, the check is skipped entirely, so a reload never parses the
        // addresses.
        if (errors && names_device_server(value) && !parse_device_server_address(value, nullptr, &reason))
            *errors << kApp + "." + key + ": " + reason + ": " + value;
    }
    return settings;
}

int script_time_limit_ms(const ServiceSettings& settings, bool line_script)
{
    // A configured limit wins whenever it is 0 or more, 0 included; otherwise line scripts and
    // button scripts each get their own constant.
    if (settings.script_time_limit_ms >= 0)
        return settings.script_time_limit_ms;
    return line_script ? kLineScriptTimeLimitMs : kButtonScriptTimeLimitMs;
}

void load_machine_settings(int current_machine)
{
    const ProfileFile ini(dnc_ini_path());
    MachineSettingsRecord& r = machine_record(current_machine);
    // No error list is passed, so each load error of the section is reported at once.
    load_machine_section(ini, section_of(current_machine), r);
    // A reload of dnc.ini brings the service keys with it (errors were
    // reported when the application keys were read).
    app().service = read_service_settings(ini);
    app().script_memory_limit_mb.store(app().service.script_memory_limit_mb);
    // The file list is filtered to "*" plus the extension only when a view exists.
    if (r.FilterFiles && !r.DefaultExtension.isEmpty() && app().view)
        app().view->set_file_list_filter("*" + r.DefaultExtension);
}

void load_all_machine_settings()
{
    // last_machine_index is inclusive, so every machine from 0 up to it is reloaded.
    for (int i = 0; i <= last_machine_index(); ++i)
        load_machine_settings(i);
}

QVector<QPair<QString, QString>> machine_key_values(const MachineSettingsRecord& r)
{
    auto n = [](int v) { return QString::number(v); };
    // Numbers are written in decimal, booleans as 1 or 0, and parity as its single letter.
    return {
        {"PunchType", n(r.punch_format)},
        {"CommHandshake", n(r.comm_handshake)},
        {"PunchWait", n(r.punch_wait)},
        {"CommPort", n(r.comm_port)},
        {"CommBaudRate", n(r.comm_baud_rate)},
        {"CommParity", QString(r.comm_parity)},
        {"CommDataBits", n(r.comm_data_bits)},
        {"CommStopBits", n(r.comm_stop_bits)},
        {"EOB", n(r.EOB_type)},
        {"WaitForSignal", bool_text(r.WaitForSignalChecked)},
        {"SelectStart", bool_text(r.SelectStart)},
        {"FileType", n(r.file_type)},
        {"AutoServe", bool_text(r.auto_dnc_flag)},
        {"BeforeString", r.BeforeString},
        {"AfterString", r.AfterString},
        {"DefaultExt", r.DefaultExtension},
        {"DefaultDir", r.DefaultReadDirectory},
        {"DefaultSaveDir", r.DefaultSaveDirectory},
        {"BackupDirectory", r.backup_directory},
        {"EndofReceiveString", r.EndofReceiveString},
        {"StripComments", bool_text(r.StripComments)},
        {"StartCommentChar", r.StartCommentChar},
        {"EndCommentChar", r.EndCommentChar},
        {"StripBlankLines", bool_text(r.StripBlankLines)},
        {"EndChar34", bool_text(r.EndChar34)},
        {"EndChar20", bool_text(r.EndChar20)},
        {"EndSecondPercent", bool_text(r.EndSecondPercent)},
        {"EndOnString", bool_text(r.EndOnString)},
        {"SendChar20", bool_text(r.SendChar20)},
        {"UseSubPrograms", bool_text(r.UseSubprograms)},
        {"UseLOOP", bool_text(r.UseLOOP)},
        {"GetCommand", r.GetCommand},
        {"SaveCommand", r.SaveCommand},
        {"LogCommand", r.LogCommand},
        {"ResetCommand", r.ResetCommand},
        {"AutoSaveCommand", r.AutoSaveCommand},
        {"LogProgNumber", r.LogProgNumber},
        {"StripChars", r.StripChars},
        {"MaxLog", n(r.MAX_LOG)},
        {"InputFilter", r.ReceiveLineScript},
        {"OutputFilter", r.SendLineScript},
        {"SendByLine", n(r.send_char_or_line)},
        {"InBuffer", n(r.in_buffer)},
        {"OutBuffer", n(r.out_buffer)},
        {"FilterFiles", bool_text(r.FilterFiles)},
        {"RenumberStart", n(r.RenumberStart)},
        {"RenumberIncrement", n(r.RenumberIncrement)},
        {"ExistingOnly", bool_text(r.ExistingOnly)},
        {"AddSpaces", bool_text(r.AddSpaces)},
        {"IncludeComments", bool_text(r.IncludeComments)},
        {"SendEvent", r.SendButtonScript},
        {"ReceiveEvent", r.ReceiveButtonScript},
        {"AfterReceiveTimer", bool_text(r.AfterReceiveTimer)},
        {"AutoReceiveSeconds", n(r.AutoReceiveSeconds)},
        {"SubFilePrefix", r.sub_file_prefix},
        {"CharTransFile", r.CharTransFile},
        {"AutoSavePrefix", r.AutoSavePrefix},
    };
}

QString machine_section_name(int current_machine)
{
    QString s = section_of(current_machine);
    // An empty section name, such as an index past the dropdown, falls back to Default.
    return s.isEmpty() ? QStringLiteral("Default") : s;
}

bool write_machine_section(ProfileFile& ini, const QString& s, const MachineSettingsRecord& r,
                           bool translation_file_changed)
{
    // The configuration dialog's save writes the keys in its own order.
    static const char* const order[] = {
        "CommBaudRate", "CommPort", "PunchType", "CommHandshake", "CommParity", "CommDataBits",
        "CommStopBits", "EOB", "FileType", "AutoServe", "WaitForSignal", "PunchWait",
        "DefaultDir", "DefaultSaveDir", "BackupDirectory", "DefaultExt", "BeforeString",
        "AfterString", "StartCommentChar", "EndCommentChar", "StripComments", "StripBlankLines",
        "GetCommand", "SaveCommand", "LogCommand", "ResetCommand", "AutoSaveCommand",
        "LogProgNumber", "StripChars", "SendChar20", "EndChar34", "EndChar20",
        "EndSecondPercent", "EndOnString", "UseSubPrograms", "UseLOOP", "EndofReceiveString",
        "FilterFiles", "SendByLine", "InputFilter", "OutputFilter", "SendEvent", "ReceiveEvent",
        "InBuffer", "OutBuffer", "RenumberStart", "RenumberIncrement", "ExistingOnly",
        "AddSpaces", "IncludeComments", "AfterReceiveTimer", "AutoReceiveSeconds"};
    QHash<QString, QString> values;
    // Every key in order is present in this map; CharTransFile is left out of order and written
    // separately below.
    for (const auto& [key, value] : machine_key_values(r))
        values.insert(key, value);
    // The first failed write returns false, so later keys and Version are not written.
    for (const char* key : order)
        if (!ini.write_string(s, key, values.value(key)))
            return false;
    // Each machine save also stamps the build's version into [Tolvane].
    if (!ini.write_string(kApp, "Version", TOLVANE_VERSION))
        return false;
    // CharTransFile is rewritten only when the caller reports a change and the punch type is
    // PunchOther.
    if (translation_file_changed && r.punch_format == PunchOther &&
        !ini.write_string(s, "CharTransFile", r.CharTransFile))
        return false;
    return true;
}

bool save_machine_settings(int current_machine, bool translation_file_changed)
{
    const MachineSettingsRecord& r = machine_record(current_machine);
    // The section comes from the dropdown's selected item (-1 read as 0), not from
    // current_machine, with Default when the name is empty.
    QString s = app().machine_names.value(app().selected_machine < 0 ? 0 : app().selected_machine);
    if (s.isEmpty())
        s = "Default";
    // One replace of the file for the whole section.
    ProfileFile ini(dnc_ini_path());
    // Writes collect in the batch until the commit; a failed write or commit discards them all and
    // shows the file's error, so the section is never left half-written by this call.
    ini.begin_batch();
    if (!write_machine_section(ini, s, r, translation_file_changed) || !ini.commit_batch()) {
        ini.discard_batch();
        show_message("Tolvane", ini.error(), MsgOk);
        return false;
    }
    return true;
}

bool write_close_keys(const CloseLayout& layout)
{
    const AppState& a = app();
    // With SaveLastMachine off, nothing is written and the close still counts as a success.
    if (!a.save_last_machine)
        return true;
    ProfileFile ini(dnc_ini_path());
    const int current = a.selected_machine < 0 ? 0 : a.selected_machine;
    QVector<QPair<QString, QString>> keys = {
        {"LastMachine", a.machine_names.value(current)},
        {"PrintColumns", QString::number(layout.print_columns)},
    };
    // The splitter percent is clamped to 10 to 90 and then rounded: 95.4 is saved as 90, and 33.6
    // as 34.
    if (a.save_splitter_position)
        keys.append({"SplitterPercent",
                     QString::number(std::lround(std::clamp(layout.splitter_percent, 10.0, 90.0)))});
    // Only tabs 0 and 1 are stored; any other value is saved as 1.
    keys.append({"MachineFileTab",
                 QString::number(layout.machine_file_tab == 0 || layout.machine_file_tab == 1
                                     ? layout.machine_file_tab
                                     : 1)});
    keys.append({"ColumnSizes", layout.column_sizes});
    // These keys are written one at a time with no batch; the first failure shows the file's error
    // and stops.
    for (const auto& [key, value] : keys)
        if (!ini.write_string(kApp, key, value)) {
            show_message("Tolvane", ini.error(), MsgOk);
            return false;
        }
    return true;
}

}  // namespace tolvane
