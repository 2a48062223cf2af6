/*
 * Holds every operator text under its key, each with a built-in English text and a current text
 * that may come from a language file. The entry list kEntries is turned once into an English hash,
 * and any entry without English text is named from its key. The current table starts as a copy of
 * that hash. set_default_texts and load_texts_from_file each build a whole new table and swap it
 * in through an atomic shared pointer. text_of loads that pointer and holds it for the lookup, so
 * a reader on another thread sees one complete table, either the old one or the new one.
 */
#include "core/text_table.h"

#include "core/profile_file.h"

#include <QFileInfo>
#include <QHash>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>

namespace tolvane {
namespace {

// An entry without an English text reads as its key's words after "T_",
// each with an upper-case first letter and a lower-case rest
// (T_UP_ONE_LEVEL: "Up One Level").
constexpr TextEntry kEntries[] = {
    // Main window: file page, menus, file list columns.
    {"T_UP_ONE_LEVEL", nullptr},
    {"T_LOAD", nullptr},
    {"T_PRINT_FILE", nullptr},
    {"T_SETUP_SHEET", nullptr},
    {"T_MACHINE", nullptr},
    {"T_RENUMBER", nullptr},
    {"T_LOAD_FROM_VEXARO", nullptr},
    {"T_SEND_TO_VEXARO", "Send to Vexaro"},
    {"T_DNC_FROM_VEXARO", "DNC From Vexaro"},
    {"T_DIRECT_FILE", nullptr},
    {"T_SEND_TEXT", nullptr},
    {"T_RECEIVE_TEXT", nullptr},
    {"T_SETTINGS", nullptr},
    {"T_CONFIGURATION", nullptr},
    {"T_MACHINES", nullptr},
    {"T_DIRECTORY_SHORTCUTS", nullptr},
    {"T_APP_SETTINGS", nullptr},
    {"T_SELECT_START", nullptr},
    {"T_FILE", nullptr},
    {"T_EDIT", nullptr},
    {"T_HELP", nullptr},
    {"T_INDEX", nullptr},
    {"T_ABOUT", nullptr},
    {"T_CUT", nullptr},
    {"T_COPY", nullptr},
    {"T_PASTE", nullptr},
    {"T_SELECT_ALL", nullptr},
    {"T_SAVE_AS", nullptr},
    {"T_FIND", nullptr},
    {"T_REPLACE", nullptr},
    {"T_NAME", nullptr},
    {"T_Size", "Size"},
    {"T_TYPE", nullptr},
    {"T_MODIFIED", nullptr},
    {"T_FILES", nullptr},
    {"T_CHECK_FILE", nullptr},
    {"T_EXIT", nullptr},
    {"T_UNDO", nullptr},
    {"T_REDO", nullptr},
    {"T_ABOUT_TEXT", "DNC server for CNC machine tools."},
    {"T_CANNOT_START", nullptr},
    // Machine frame.
    {"T_RECEIVE", nullptr},
    {"T_SEND", nullptr},
    {"T_SAVE", nullptr},
    {"T_PRINT", nullptr},
    {"T_CLEAR", nullptr},
    {"T_FILENAME", nullptr},
    {"T_RESET", nullptr},
    {"T_FILE_IN_THE_EDITOR", "File in the editor"},
    {"T_SENDING", nullptr},
    {"T_RECEIVING", nullptr},
    {"T_CHARS_DONE", "chars"},
    {"T_LINES_DONE", "lines"},
    {"T_SECONDS_SHORT", "s"},
    // Questions of the window.
    {"T_SAVE_TEXT", nullptr},
    {"T_TEXT_NOT_SAVED", "Text Not Saved. Do You Want to Save it?"},
    {"T_DONT_SAVE", "Don't Save"},
    // Machine configuration dialog.
    {"T_SERIAL_FORMAT", nullptr},
    {"T_START_AND_END", "Start and End"},
    {"T_AUTO_SERVE", nullptr},
    {"T_EDITOR", nullptr},
    {"T_SCRIPTS", nullptr},
    {"T_SOUNDS", nullptr},
    {"T_ADVANCED", nullptr},
    {"T_BAUD_RATE", nullptr},
    {"T_DATA_BITS", nullptr},
    {"T_STOP_BITS", nullptr},
    {"T_HANDSHAKING", nullptr},
    {"T_FORMAT", nullptr},
    {"T_END_OF_LINE", "End of Line"},
    {"T_PARITY", nullptr},
    {"T_DEFAULT_READ_AND_DISPLAY_DIRECTORY", "Default Read and Display Directory:"},
    {"T_DEFAULT_SAVE_DIRECTORY", nullptr},
    {"T_CHARACTER_TRANSLATION_FILE", nullptr},
    {"T_STRIP_COMMENTS", nullptr},
    {"T_STRIP_COMMENTS_WHEN_SENDING", nullptr},
    {"T_START_COMMENT_CHARACTER", nullptr},
    {"T_END_COMMENT_CHARACTER", nullptr},
    {"T_SEND_EXTRA_CHARACTERS", nullptr},
    {"T_BEFORE_FILE", nullptr},
    {"T_AFTER_FILE", nullptr},
    {"T_STRIP_CHARACTERS", "Strip Characters - Send/Receive"},
    {"T_CHARACTER_DELAY_MILLISECONDS", nullptr},
    {"T_DEFAULT_FILE_EXTENSION", "Default File Extension"},
    {"T_STRIP_BLANK_LINES", nullptr},
    {"T_END_RECEIVE_FILE_ON", nullptr},
    {"T_STRING", nullptr},
    {"T_SECONDS_AFTER", nullptr},
    {"T_WAIT_FOR_SIGNAL_FROM_MACHINE_BEFORE_SEND", "Wait for Signal From Machine Before Send"},
    {"T_USE_AUTO_SERVE_DNC", "Use Auto Serve DNC"},
    {"T_SERVER_COMMAND_STRINGS", nullptr},
    {"T_GET_FILE", nullptr},
    {"T_SAVE_FILE", nullptr},
    {"T_GET_LOG", nullptr},
    {"T_AUTO_SAVE", nullptr},
    {"T_CURRENT_FORMAT", nullptr},
    {"T_ODD", nullptr},
    {"T_Even", "Even"},
    {"T_NONE", nullptr},
    {"T_OUTPUT_METHOD", nullptr},
    {"T_CANCEL", nullptr},
    {"T_FILTER_FILES", nullptr},
    {"T_ADD_AFTER_SENDING_FILE", nullptr},
    {"T_USE_SUB_PROGRAMS", "Use Subprograms"},
    {"T_USE_LOOP_COMMAND", "Use LOOP Command"},
    {"T_START_SENDING", nullptr},
    {"T_START_RECEIVING", nullptr},
    {"T_PLAY_SOUND_FILES_FOR_EVENTS", "Play Sound Files for Events"},
    {"T_CHAR_20", "Char #20"},
    {"T_SECOND_PERCENT", "Second %"},
    {"T_LOG_PROGRAM_NUMBER", "Log Prog #"},
    {"T_SEND_BY_CHARACTER", "Send by Character"},
    {"T_SEND_BY_LINE", "Send by Line"},
    {"T_START_NUMBER", nullptr},
    {"T_INCREMENT_NUMBER", nullptr},
    {"T_EXISTING_ONLY", nullptr},
    {"T_ADD_SPACES", nullptr},
    {"T_INCLUDE_COMMENTS", nullptr},
    {"T_INPUT_SCRIPT", "Input Script: (runs for every received line)"},
    {"T_OUTPUT_SCRIPT", "Output Script: (runs for every sent line)"},
    {"T_SEND_SCRIPT", "Send Script: (runs once when send button pressed)"},
    {"T_RECEIVE_SCRIPT", "Receive Script: (runs once when receive button pressed)"},
    {"T_BACKUP_DIRECTORY", "Backup Folder"},
    {"T_DRIP_FEED_FEATURES", nullptr},
    {"T_CANNOT_SAVE_WHEN_SENDING", "Cannot save when sending in progress"},
    // Application settings.
    {"T_INSTALL_FOLDER", nullptr},
    {"T_USER_DATA_FOLDER", nullptr},
    {"T_COLORS", nullptr},
    {"T_EDITOR_FONT", nullptr},
    {"T_FILE_LIST_FONT", nullptr},
    {"T_SMALL", nullptr},
    {"T_LARGE", nullptr},
    {"T_BOLD", nullptr},
    {"T_PREVIEW", nullptr},
    {"T_HIGHLIGHT_ADDRESS", nullptr},
    {"T_ADDRESS", nullptr},
    {"T_COLOR", nullptr},
    {"T_ADDRESS_BOLD", "Bold"},
    {"T_ADDRESS_BACKGROUND_COLOR", "Background Color"},
    {"T_COMMENTS", nullptr},
    {"T_USE_COLOR_HIGHLIGHT", "Use Address Color Highlight"},
    {"T_USE_REMOTE_MOBILE_APP", nullptr},
    {"T_OPTIONS_REQUIRE_RESTART", "Options Require Restart When Changed"},
    // Machine list, directory shortcuts, shortcut editor, print columns.
    {"T_ADD_MACHINE_NAME", nullptr},
    {"T_ADD", nullptr},
    {"T_DELETE_MACHINE", nullptr},
    {"T_DELETE", nullptr},
    {"T_CLOSE", nullptr},
    {"T_MACHINE_FORMATS", nullptr},
    {"T_EDIT_NAME", nullptr},
    {"T_DESCRIPTION", nullptr},
    {"T_PATH", nullptr},
    {"T_REMOVE", nullptr},
    {"T_BROWSE", nullptr},
    {"T_NUMBER_OF_COLUMNS", "Number of Columns"},
    {"T_PRINT_COLUMNS", nullptr},
    // Status and message texts.
    {"T_WAITING_FOR_SERVER_COMMAND", "Waiting for Server Command"},
    {"T_WAITING_FOR_REMOTE_START", "Waiting For Remote Start"},
    {"T_WAITING_FOR_DATA", "Waiting For Data"},
    {"T_WAITING_TO_RECEIVE_FILE", "Waiting to Receive File"},
    {"T_NOT_CONNECTED", nullptr},
    {"T_READY", nullptr},
    {"T_CANNOT_INITIALIZE_SERIAL_PORT", nullptr},
    {"T_RECEIVING_FILE", nullptr},
    {"T_RECEIVING_DATA", nullptr},
    {"T_RECEIVED", nullptr},
    {"T_CHARS", nullptr},
    {"T_FINISHED_RECEIVING", nullptr},
    {"T_FILE_SAVED", nullptr},
    {"T_PATH_NOT_EXIST", "Path Does Not Exist"},
    {"T_CANNOT_CREATE_FILE", nullptr},
    {"T_SENDING_DATA", nullptr},
    {"T_SENT", nullptr},
    {"T_BLOCK", nullptr},
    {"T_SEND_CANCELED", "Send Cancelled"},
    {"T_FINISHED_SENDING", nullptr},
    {"T_CANNOT_OPEN_FILE", nullptr},
    {"T_NOT_FOUND", "not found"},
    {"T_IN", "in"},
    {"T_SUBPROGRAM", nullptr},
    {"T_CANT_RETURN_FROM_SUBPROGRAM", "Can't Return From Subprogram"},
    {"T_SUBPROGRAMS_ON", "Subs"},
    {"T_NO_FILE_SELECTED", nullptr},
    {"T_NOTHING_IN_EDIT_WINDOW", "Nothing in Edit Window"},
    {"T_MUST_TURN_OFF_AUTOSERVE_TO_LOAD_FILE", "Must Turn Off Auto Serve to Load File"},
    {"T_DO_YOU_WANT_TO_TURN_IT_OFF", "Do you want to turn it off?"},
    {"T_LOAD_FILE", nullptr},
    {"T_FILE_LOADED", nullptr},
    {"T_CANT_FIND", "Can't find"},
    {"T_CANT_FIND_HELP_FILE", "Can't Find Help File"},
    {"T_CANT_FIND_INI_FILE", "Can't Find INI file"},
    {"T_CLOSING", nullptr},
    {"T_ALREADY_EXISTS", nullptr},
    {"T_THIS_FEATURE_REQUIRES_VEXARO_EDITOR_TO_BE_INSTALLED",
     "This Feature Requires Vexaro Editor to be Installed"},
    {"T_UNABLE_TO_LINK_TO_VEXARO", "Unable to Link to Vexaro"},
    {"T_VEXARO_DNC_WAITING_FOR_START", "Vexaro DNC Waiting for Start"},
    {"T_LOADED_FROM_VEXARO", "Loaded from Vexaro"},
    {"T_BAD_IP_ADDRESS_OR_ALREADY_IN_USE", "Bad IP Address or already in use"},
    // Texts of the window's dialogs and tools; "%1" stands for a name or a number.
    {"T_FILTER_HINT", "Filter (F2 clears)"},
    {"T_ROOT_FOLDER", "The computer's root folder"},
    {"T_REMOTE", nullptr},
    {"T_AUTO_SERVE_HINT", "Wait for requests from the machine's control"},
    {"T_YES", nullptr},
    {"T_NO", nullptr},
    {"T_OK", "OK"},
    {"T_ABORT", nullptr},
    {"T_IGNORE", nullptr},
    {"T_FIND_WHAT", nullptr},
    {"T_REPLACE_WITH", nullptr},
    {"T_MATCH_CASE", nullptr},
    {"T_MATCH_WHOLE_WORD_ONLY", nullptr},
    {"T_DIRECTION", nullptr},
    {"T_UP", nullptr},
    {"T_DOWN", nullptr},
    {"T_FIND_NEXT", nullptr},
    {"T_REPLACE_ALL", nullptr},
    {"T_EDITOR_IS_READ_ONLY", "The editor is read-only"},
    {"T_PROGRAM_IS_BEING_SENT", "The program is being sent"},
    {"T_CANNOT_FIND_TEXT", "Cannot find \"%1\""},
    {"T_COUNT_REPLACED", "%1 replaced"},
    {"T_FILES_ARE_DIFFERENT", nullptr},
    {"T_FILES_DIFFER", "Files are different"},
    {"T_FILES_ARE_SAME", nullptr},
    {"T_RUN_COMPARE", nullptr},
    {"T_CHECK_FILE_DIFFERENCES", "Check File - Differences"},
    {"T_LINE", nullptr},
    {"T_ONLY_LINE_ENDS_DIFFER", "The lines are the same; the files differ in their line ends."},
    {"T_LINES_DIFFER", "%1 lines differ"},
    {"T_COMPARE_PROGRAM_NOT_FOUND", "Compare program not found"},
    {"T_CANT_WRITE_EDITOR_COPY", "Can't write the editor's copy for the compare program"},
    {"T_NO_TEXT_IN_EDITOR", "No Text in Editor"},
    {"T_CANT_READ", "Can't read"},
    {"T_PRINT_JOB_NOT_STARTED", "The printer could not start the print job"},
    {"T_OPTIONS", nullptr},
    {"T_PRINTING", nullptr},
    {"T_COLUMNS", nullptr},
    {"T_LANGUAGE_FILES", nullptr},
    {"T_MULTI_SERVER", "Multi-Server"},
    {"T_USE_MULTI_SERVER", "Use Multi-Server"},
    {"T_MAZATROL_FILE_FORMAT", "Mazatrol File Format"},
    {"T_REMOTE_CONTROL", nullptr},
    {"T_SERVER_ADDRESS", nullptr},
    {"T_SERVER_ADDRESS_HINT", "The address the app connects to; address:port changes the port"},
    {"T_IP_ADDRESS", "IP Address"},
    {"T_CERTIFICATE", nullptr},
    {"T_PORT_NUMBER", "Port: %1"},
    {"T_NO_CERTIFICATE_WHILE_OFF", "(none while the server is off)"},
    {"T_BAD_PORT_NUMBER", "The port after ':' must be a number from 1 to 65535."},
    {"T_SHORTCUT", nullptr},
    {"T_ADD_SHORTCUT", nullptr},
    {"T_EDIT_SHORTCUT", nullptr},
    {"T_DIRECTORIES_HINT", "These Directories show in the Directory Shortcut Dropdown"},
    {"T_SHORTCUT_NEEDS_DESCRIPTION", "A shortcut needs a description without a comma"},
    {"T_SELECT_EXISTING_TO_COPY", "Select existing from list to make copy"},
    {"T_RENAME", nullptr},
    {"T_MACHINE_BUSY", nullptr},
    {"T_MACHINE_IS_TRANSFERRING", "%1 is transferring. Wait until it has finished, or press its Reset."},
    {"T_MACHINE_NEEDS_A_NAME", "A machine needs a name."},
    {"T_NAME_IS_RESERVED", "%1 is a name the application uses for its own settings."},
    {"T_BAD_MACHINE_NAME", "A machine name cannot hold [ ] ; = or a line break."},
    {"T_NO_SUCH_MACHINE", "There is no machine %1."},
    {"T_DRIP_XON", "Drip XON"},
    {"T_OTHER", nullptr},
    {"T_USE_DEVICE_FOR_COM_NUMBER", "Use this device for the COM number"},
    {"T_REFRESH", nullptr},
    {"T_NORMAL", nullptr},
    {"T_BINARY", nullptr},
    {"T_COM_PORT", "COM Port"},
    {"T_DEVICE", nullptr},
    {"T_FILE_TYPE", nullptr},
    {"T_READ_FOLDER", nullptr},
    {"T_SAVE_FOLDER", nullptr},
    {"T_DEFAULT_EXTENSION", nullptr},
    {"T_FILTER_FILES_BY_EXTENSION", "Filter Files by Extension"},
    {"T_KIND_FILES", "%1 Files"},  // a file dialog's filter: "CNC Files"
    {"T_COMM", nullptr},  // the frame's status before the first one arrives
    {"T_START_COMMENT", nullptr},
    {"T_END_COMMENT", nullptr},
    {"T_BEFORE_STRING", nullptr},
    {"T_AFTER_STRING", nullptr},
    {"T_STRIP_CHARACTERS_FIELD", "Strip Characters"},
    {"T_WAIT_FOR_START_SIGNAL", "Wait for Start Signal"},
    {"T_END_OF_RECEIVE", "End of Receive"},
    {"T_LOG_PROGRAM_NUMBER_FIELD", "Log Program Number"},
    {"T_INCREMENT", nullptr},
    {"T_INPUT_LINE_SCRIPT", nullptr},
    {"T_OUTPUT_LINE_SCRIPT", nullptr},
    {"T_SEND_BUTTON_SCRIPT", "Send Script"},
    {"T_RECEIVE_BUTTON_SCRIPT", "Receive Script"},
    {"T_TRANSLATION_FILE", nullptr},
    {"T_AS_CONFIGURED", "(as configured)"},
    {"T_CANCEL_SEND", "Cancel Send?"},
    {"T_BINARY_MACHINE_HAS_NO_AUTO_SERVE", "A binary machine has no auto serve."},
    {"T_CANNOT_AUTO_SERVE_WHILE_TRANSFERRING", "Cannot turn on auto serve while a transfer runs."},
    {"T_TABRIN_NOT_FOUND", "Tabrin not found"},
    {"T_SCRIPT_FILES", nullptr},
    {"T_ALL_FILES", nullptr},
};

// Builds English words from a key such as T_UP_ONE_LEVEL. mid(2) drops the first two characters,
// leaving UP_ONE_LEVEL. Each underscore becomes a space and the next character is upper-cased,
// while every other character is lower-cased, giving "Up One Level". A character with no case,
// such as a digit, passes through unchanged.
QString derived_english(const char* key)
{
    QString words = QString::fromLatin1(key).mid(2);
    QString out;
    // True at the start as well, so the first word also gets an upper-case first letter; two
    // underscores in a row would give two spaces.
    bool start = true;
    for (QChar c : words) {
        if (c == u'_') {
            out += u' ';
            start = true;
        } else {
            out += start ? c.toUpper() : c.toLower();
            start = false;
        }
    }
    return out;
}

using Table = QHash<QByteArray, QString>;

const Table& english_table()
{
    // Built on the first call only. The initialisation of a function-local static runs once even
    // when several threads call at the same time, and the table is not changed afterwards.
    static const Table table = [] {
        Table t;
        // QHash::insert replaces an existing value, so if a key appeared twice the later entry's
        // text would win.
        for (const TextEntry& e : kEntries)
            t.insert(QByteArray(e.key), e.english ? QString::fromUtf8(e.english)
                                                  : derived_english(e.key));
        return t;
    }();
    return table;
}

std::atomic<std::shared_ptr<const Table>>& current_table()
{
    // Starts as a copy of the English table, so text_of gives English until a language file is
    // loaded; std::atomic of shared_ptr makes each load and store of the pointer indivisible.
    static std::atomic<std::shared_ptr<const Table>> table{
        std::make_shared<const Table>(english_table())};
    return table;
}

}  // namespace

// The span covers the array itself, so entries come in the order they are written above.
std::span<const TextEntry> text_entries() { return kEntries; }

// Reads the built-in table rather than the current one, so a loaded language file does not change
// this result.
QString english_text(const char* key) { return english_table().value(QByteArray(key)); }

QString text_of(const char* key)
{
    // The local shared_ptr keeps this table alive for the whole lookup, even if the main thread
    // stores a new one at the same moment.
    const std::shared_ptr<const Table> table = current_table().load();
    // fromRawData wraps the caller's bytes without copying them. key must end in a NUL, since its
    // length comes from strlen.
    const auto it = table->constFind(QByteArray::fromRawData(key, qsizetype(std::strlen(key))));
    // An unknown key comes back as its own Latin-1 text: text_of("T_MISSING") gives "T_MISSING".
    return it == table->cend() ? QString::fromLatin1(key) : *it;
}

// Stores a fresh copy rather than the English table itself, because the current table needs its
// own shared owner.
void set_default_texts() { current_table().store(std::make_shared<const Table>(english_table())); }

bool load_texts_from_file(const QString& path)
{
    // Starts from a full English copy, so every key the file does not name keeps its English text.
    auto table = std::make_shared<Table>(english_table());
    // Only a path that is missing or is not a regular file skips the reading; in that case the
    // English copy is still stored below and the result is false.
    const bool found = QFileInfo(path).isFile();
    if (found) {
        const ProfileFile file(path);
        const QString section = QStringLiteral("Language");
        // The loop walks the table's own keys and asks the file for each one, so keys in the file
        // that are not in the table are never read.
        for (auto it = table->begin(); it != table->end(); ++it) {
            const QString key = QString::fromLatin1(it.key());
            // A key the file names replaces the English text with whatever read_string returns for
            // it.
            if (file.has_key(section, key))
                it.value() = file.read_string(section, key);
        }
    }
    // The mutable table is handed over as a pointer to const and swapped in whole; a reader
    // holding the old table keeps it until that reader drops it.
    current_table().store(std::shared_ptr<const Table>(std::move(table)));
    // True means only that the path named a file.
    return found;
}

}  // namespace tolvane
