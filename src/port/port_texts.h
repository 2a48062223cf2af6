#pragma once
// The texts the port layer shows, each with the key of its entry in the
// translation table where it has one; the built-in English texts are what
// every language falls back to.

#include "core/text_table.h"

#include <QString>

namespace tolvane::port_text {

inline QString not_connected() { return text_of("T_NOT_CONNECTED"); }
inline QString ready() { return text_of("T_READY"); }
inline QString cannot_initialize_serial_port()
{
    return text_of("T_CANNOT_INITIALIZE_SERIAL_PORT");
}
inline QString waiting_for_server_command()
{
    return text_of("T_WAITING_FOR_SERVER_COMMAND");
}
inline QString waiting_for_data() { return text_of("T_WAITING_FOR_DATA"); }
inline QString waiting_to_receive_file() { return text_of("T_WAITING_TO_RECEIVE_FILE"); }

// Fixed texts.
inline QString duplicate_port() { return QStringLiteral("Duplicate Port"); }
inline QString break_detected() { return QStringLiteral("Break signal detected..."); }
inline QString other_needs_translation_file()
{
    return QStringLiteral("\"Other\" format requires translation file");
}

}  // namespace tolvane::port_text
