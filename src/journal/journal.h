#pragma once
// The transfer journal of the running system: every ended transfer (the
// machine's tally, core/transfer_tally.h) goes to journal.sqlite in the user
// data folder through one writer thread, and the newest transfers of each
// machine stay at hand in memory for the remote's status and automation.

#include "core/transfer_tally.h"

#include <QList>
#include <QString>

namespace tolvane::journal {

constexpr int kDefaultKeepDays = 365;
constexpr int kRecentPerMachine = 50;

QString journal_path(const QString& data_folder);
// [Tolvane] JournalDays= of dnc.ini in the data folder (default 365; a value
// below 1 counts as the default).
int keep_days_setting(const QString& data_folder);

// Opens the journal of `data_folder`, loads the newest transfers into memory
// and starts recording every ended transfer. A journal that cannot be opened
// or written is reported once as a status note; transfers go on. Main thread.
void start(const QString& data_folder, int keep_days);
// start() with the folder and the days of the running system's settings.
void start_from_settings();
// Stores what is queued and stops recording. Main thread.
void stop();
bool running();
// Waits until every ended transfer so far has been stored (or given up).
void flush();

// The newest `count` transfers of the machine (name, case-insensitive),
// newest first. Any thread.
QList<TransferRecord> recent(const QString& machine, int count);

}  // namespace tolvane::journal
