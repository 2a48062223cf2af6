#pragma once
// The service's status line at the end of a transfer: what went where, how
// it ended, the bytes and the time it took.

#include "core/transfer_tally.h"

#include <QString>

namespace tolvane {

// "Transfer ended: send of /nc/A.nc finished, 1234 bytes, 56 lines in 2.3 s"
QString transfer_end_line(const TransferRecord& record);

}  // namespace tolvane
