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
};

QString derived_english(const char* key)
{
    QString words = QString::fromLatin1(key).mid(2);
    QString out;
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
    static const Table table = [] {
        Table t;
        for (const TextEntry& e : kEntries)
            t.insert(QByteArray(e.key), e.english ? QString::fromUtf8(e.english)
                                                  : derived_english(e.key));
        return t;
    }();
    return table;
}

std::atomic<std::shared_ptr<const Table>>& current_table()
{
    static std::atomic<std::shared_ptr<const Table>> table{
        std::make_shared<const Table>(english_table())};
    return table;
}

}  // namespace

std::span<const TextEntry> text_entries() { return kEntries; }

QString english_text(const char* key) { return english_table().value(QByteArray(key)); }

QString text_of(const char* key)
{
    const std::shared_ptr<const Table> table = current_table().load();
    const auto it = table->constFind(QByteArray::fromRawData(key, qsizetype(std::strlen(key))));
    return it == table->cend() ? QString::fromLatin1(key) : *it;
}

void set_default_texts() { current_table().store(std::make_shared<const Table>(english_table())); }

bool load_texts_from_file(const QString& path)
{
    auto table = std::make_shared<Table>(english_table());
    const bool found = QFileInfo(path).isFile();
    if (found) {
        const ProfileFile file(path);
        const QString section = QStringLiteral("Language");
        for (auto it = table->begin(); it != table->end(); ++it) {
            const QString key = QString::fromLatin1(it.key());
            if (file.has_key(section, key))
                it.value() = file.read_string(section, key);
        }
    }
    current_table().store(std::shared_ptr<const Table>(std::move(table)));
    return found;
}

}  // namespace tolvane
