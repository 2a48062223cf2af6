#pragma once
// The texts the receive engine shows on a machine's status line, each with
// the key of its entry in the translation table; the built-in English texts
// are what every language falls back to.

#include <QString>

namespace tolvane::rx_text {

inline QString receiving_file() { return QStringLiteral("Receiving File"); }          // T_RECEIVING_FILE
inline QString receiving_data() { return QStringLiteral("Receiving Data"); }          // T_RECEIVING_DATA
inline QString sending_data() { return QStringLiteral("Sending Data"); }              // T_SENDING_DATA
inline QString waiting_for_data() { return QStringLiteral("Waiting For Data"); }      // T_WAITING_FOR_DATA
inline QString waiting_for_server_command()                                          // T_WAITING_FOR_SERVER_COMMAND
{
    return QStringLiteral("Waiting for Server Command");
}
inline QString finished_receiving() { return QStringLiteral("Finished Receiving"); }  // T_FINISHED_RECEIVING
inline QString received() { return QStringLiteral("Received"); }                      // T_RECEIVED
inline QString chars() { return QStringLiteral("Chars"); }                            // T_CHARS
inline QString file_saved() { return QStringLiteral("File Saved"); }                  // T_FILE_SAVED
inline QString cannot_initialize_serial_port()                                       // T_CANNOT_INITIALIZE_SERIAL_PORT
{
    return QStringLiteral("Cannot Initialize Serial Port");
}

// Fixed texts.
inline QString error_reading_buffer() { return QStringLiteral("Error reading buffer"); }
inline QString direct_suffix() { return QStringLiteral(" Direct"); }

}  // namespace tolvane::rx_text
