#pragma once
// The saved-files log log.nc: an NC program the machine can ask for, listing
// the most recently saved files, newest first.
//
//   %
//   (L* )                 LogCommand + " )", or "()" when it is empty
//   (SAVED FILES LOG)
//   (/NC/IN/0012.NC 12/05/2025 14:03:11 5120CHARS)   one line per saved file
//   %

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace tolvane {

// The four lines of an empty log.
QStringList empty_saved_files_log(const QString& log_command);

// One entry: "(" + name in upper case + " " + date + " " + time + " " +
// size + "CHARS)", with the system's short date and long time formats.
QString saved_file_entry(const QString& name, const QDateTime& when, qint64 size);

// The date and time texts of an entry. The long time format is taken without
// its time-zone part, which would put a zone name into the program text.
QString log_date_text(const QDate& date);
QString log_time_text(const QTime& time);

// The log with `entry` added as the first entry (an empty log starts from
// the header and footer); when it then holds more than max_log entries the
// oldest one is deleted (one per call).
QStringList add_saved_file_entry(QStringList log, const QString& entry, int max_log,
                                 const QString& log_command);

}  // namespace tolvane
