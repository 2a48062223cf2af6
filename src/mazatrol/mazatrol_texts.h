#pragma once
// The status texts of Mazatrol transfers. The block counts ("Received 3
// Blocks", "Sent 3 Blocks") are fixed texts, the others come from the
// text table; the status line puts
// "Mazatrol-" in front of every text of a Mazatrol machine.

#include "core/text_table.h"

#include <QString>

namespace tolvane::mz_text {

inline QString receiving_data() { return text_of("T_RECEIVING_DATA"); }
inline QString sending_data() { return text_of("T_SENDING_DATA"); }
inline QString finished_receiving() { return text_of("T_FINISHED_RECEIVING"); }
inline QString finished_sending() { return text_of("T_FINISHED_SENDING"); }
inline QString waiting_for_remote_start() { return text_of("T_WAITING_FOR_REMOTE_START"); }
inline QString no_file_selected() { return text_of("T_NO_FILE_SELECTED"); }
inline QString received_blocks(int n) { return QStringLiteral("Received %1 Blocks").arg(n); }
inline QString sent_blocks(int n) { return QStringLiteral("Sent %1 Blocks").arg(n); }
inline QString saved(const QString& path) { return QStringLiteral("Saved %1").arg(path); }
inline QString not_armed() { return QStringLiteral("Receive Not Armed: Text From The Control Not Answered"); }
inline QString reception_not_saved() { return QStringLiteral("Reception Not Saved"); }
inline QString nothing_received(const QString& path)
{
    return QStringLiteral("No Blocks Received: %1 Not Changed").arg(path);
}
inline QString bad_block(int n, const QString& fault)
{
    return QStringLiteral("Bad Block %1: the block %2").arg(n).arg(fault);
}
inline QString cut_off(const QString& path)
{
    return QStringLiteral("Reception Cut Off: %1 Not Changed").arg(path);
}

}  // namespace tolvane::mz_text
