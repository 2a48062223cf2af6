#pragma once
// The status texts of Mazatrol transfers. The block counts ("Received 3
// Blocks", "Sent 3 Blocks") are fixed texts; the status line puts
// "Mazatrol-" in front of every text of a Mazatrol machine.

#include <QString>

namespace tolvane::mz_text {

inline QString receiving_data() { return QStringLiteral("Receiving Data"); }
inline QString sending_data() { return QStringLiteral("Sending Data"); }
inline QString finished_receiving() { return QStringLiteral("Finished Receiving"); }
inline QString finished_sending() { return QStringLiteral("Finished Sending"); }
inline QString waiting_for_remote_start() { return QStringLiteral("Waiting For Remote Start"); }
inline QString no_file_selected() { return QStringLiteral("No File Selected"); }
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
