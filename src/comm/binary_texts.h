#pragma once
// The texts the binary transfers show, each with the key of its entry in the
// translation table where it has one; the built-in English texts are what
// every language falls back to. Counts are joined with single blanks
// ("Sent" + " " + count + " Bytes").

#include "core/text_table.h"

#include <QString>

namespace tolvane::binary_text {

inline QString waiting_for_data() { return text_of("T_WAITING_FOR_DATA"); }
inline QString start_receiving() { return text_of("T_START_RECEIVING"); }
inline QString received() { return text_of("T_RECEIVED"); }
inline QString sent() { return text_of("T_SENT"); }
inline QString finished_receiving() { return text_of("T_FINISHED_RECEIVING"); }
inline QString finished_sending() { return text_of("T_FINISHED_SENDING"); }
inline QString no_file_selected() { return text_of("T_NO_FILE_SELECTED"); }

// Fixed texts.
inline QString receiving_binary_file() { return QStringLiteral("Receiving Binary File"); }
inline QString sending_file() { return QStringLiteral("Sending File"); }
inline QString bytes() { return QStringLiteral(" Bytes"); }
inline QString file_not_found() { return QStringLiteral("File Not Found"); }

// "Received 1002 Bytes", "Finished Sending 1200 Bytes".
inline QString count_note(const QString& what, qint64 count)
{
    return what + QLatin1Char(' ') + QString::number(count) + bytes();
}

}  // namespace tolvane::binary_text
