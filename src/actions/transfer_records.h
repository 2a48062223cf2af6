#pragma once
// Where the actions begin and end the machine's transfer tally
// (core/transfer_tally.h), which the transfer journal records. Main thread.

#include "core/transfer_tally.h"

#include <QString>

namespace tolvane {

// Who starts a transfer on the machine now: the scope the caller set, a
// script's multi-file send, the remote's request, auto serve's request, or
// the operator's button.
TransferOrigin transfer_origin(int current_machine);

// Begins the machine's tally; `kind` is "program", "direct" or "binary".
void begin_transfer(int current_machine, TransferDirection direction, const QString& kind,
                    const QString& file);
// Ends the machine's tally when one of that direction is open.
void end_transfer(int current_machine, TransferDirection direction,
                  transfer_tally::Outcome outcome, const QString& file = {},
                  const QString& error = {});
// Ends whatever the machine's tally holds as cancelled (a stop action).
void cancel_transfer(int current_machine);

}  // namespace tolvane
