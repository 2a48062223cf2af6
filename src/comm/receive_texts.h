#pragma once
// The texts the receive engine shows on a machine's status line, each with
// the key of its entry in the translation table; the built-in English texts
// are what every language falls back to.

#include "core/text_table.h"

#include <QString>

namespace tolvane::rx_text {

inline QString receiving_file() { return text_of("T_RECEIVING_FILE"); }
inline QString receiving_data() { return text_of("T_RECEIVING_DATA"); }
inline QString sending_data() { return text_of("T_SENDING_DATA"); }
inline QString waiting_for_data() { return text_of("T_WAITING_FOR_DATA"); }
inline QString waiting_for_server_command()
{
    return text_of("T_WAITING_FOR_SERVER_COMMAND");
}
inline QString finished_receiving() { return text_of("T_FINISHED_RECEIVING"); }
inline QString received() { return text_of("T_RECEIVED"); }
inline QString chars() { return text_of("T_CHARS"); }
inline QString file_saved() { return text_of("T_FILE_SAVED"); }
inline QString cannot_initialize_serial_port()
{
    return text_of("T_CANNOT_INITIALIZE_SERIAL_PORT");
}

// Fixed texts.
inline QString error_reading_buffer() { return QStringLiteral("Error reading buffer"); }
inline QString direct_suffix() { return QStringLiteral(" Direct"); }

}  // namespace tolvane::rx_text
