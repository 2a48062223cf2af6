/*
 * Builds and updates the saved-files log as a list of lines: four fixed lines, with entries kept
 * between the title and the closing "%". New entries go in newest first and are formatted from the
 * system locale's date and time.
 */
#include "serve/saved_files_log.h"

#include <QLocale>

namespace tolvane {

QStringList empty_saved_files_log(const QString& log_command)
{
    // Index 0 and 3 are the "%" lines; entries are inserted before index 3.
    return {QStringLiteral("%"),
            log_command.isEmpty() ? QStringLiteral("()") : log_command + QStringLiteral(" )"),
            QStringLiteral("(SAVED FILES LOG)"), QStringLiteral("%")};
}

QString log_date_text(const QDate& date)
{
    return QLocale::system().toString(date, QLocale::ShortFormat);
}

QString log_time_text(const QTime& time)
{
    // Drop the zone letters ("t", "tt", ...) outside quoted text, then the
    // blanks they leave.
    const QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    QString kept;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == '\'')
            quoted = !quoted;
        // Quotes toggle the quoted state and are kept; e.g. "HH:mm:ss t" becomes "HH:mm:ss ",
        // which simplified() then trims.
        if (!quoted && c == 't')
            continue;
        kept += c;
    }
    return QLocale::system().toString(time, kept.simplified());
}

QString saved_file_entry(const QString& name, const QDateTime& when, qint64 size)
{
    return '(' + name.toUpper() + ' ' + log_date_text(when.date()) + ' '
           + log_time_text(when.time()) + ' ' + QString::number(size) + QStringLiteral("CHARS)");
}

QStringList add_saved_file_entry(QStringList log, const QString& entry, int max_log,
                                 const QString& log_command)
{
    if (log.isEmpty())
        log = empty_saved_files_log(log_command);
    // The min keeps the index valid if a caller passes a log shorter than three lines.
    log.insert(std::min<qsizetype>(3, log.size()), entry);
    // Entries are size minus the four fixed lines. With max_log 2, seven lines hold three entries,
    // so index 5, the oldest entry just above the final "%", goes.
    if (log.size() > qsizetype(max_log) + 4 && log.size() >= 2)
        log.removeAt(log.size() - 2);
    return log;
}

}  // namespace tolvane
