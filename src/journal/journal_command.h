#pragma once
// `tolvane journal`: lists the transfer journal of a user data folder.
//
//   tolvane journal [--data DIR] [--machine M] [--file NAME] [--since DATE] [--json]
//
// DATE is a day (2026-03-01, from local midnight) or a date and time
// (2026-03-01T14:00, local time unless it names its zone). Exit codes: 0
// listed (maybe nothing), 1 no journal or it cannot be read, 2 wrong command
// line.

#include "core/transfer_tally.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace tolvane::journal {

// argv[1] is "journal". Creates its own QCoreApplication.
int run_journal_command(int argc, char** argv);

// The --since value as a time; invalid when it is not a date.
QDateTime parse_since(const QString& text);
// The listing as text lines or as a JSON array.
QString listing_text(const QList<TransferRecord>& rows);
QByteArray listing_json(const QList<TransferRecord>& rows);

}  // namespace tolvane::journal
