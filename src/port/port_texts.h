#pragma once
// The texts the port layer shows, each with the key of its entry in the
// translation table where it has one; the built-in English texts are what
// every language falls back to.

#include <QString>

namespace tolvane::port_text {

inline QString not_connected() { return QStringLiteral("Not Connected"); }  // T_NOT_CONNECTED
inline QString ready() { return QStringLiteral("Ready"); }                  // T_READY
inline QString cannot_initialize_serial_port()                             // T_CANNOT_INITIALIZE_SERIAL_PORT
{
    return QStringLiteral("Cannot Initialize Serial Port");
}
inline QString waiting_for_server_command()  // T_WAITING_FOR_SERVER_COMMAND
{
    return QStringLiteral("Waiting for Server Command");
}
inline QString waiting_for_data() { return QStringLiteral("Waiting For Data"); }                // T_WAITING_FOR_DATA
inline QString waiting_to_receive_file() { return QStringLiteral("Waiting to Receive File"); }  // T_WAITING_TO_RECEIVE_FILE

// Fixed texts.
inline QString duplicate_port() { return QStringLiteral("Duplicate Port"); }
inline QString break_detected() { return QStringLiteral("Break signal detected..."); }
inline QString other_needs_translation_file()
{
    return QStringLiteral("\"Other\" format requires translation file");
}

}  // namespace tolvane::port_text
