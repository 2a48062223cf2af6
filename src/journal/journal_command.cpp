/*
 * Implements the `tolvane journal` command: options become a Filter, the journal file of the data
 * folder is opened read-only through a Store, and the matching rows are printed as text or as
 * JSON. The Filter's limit stays 0, so the query returns every match oldest first. The path
 * through run_journal_command fixes the exit code: 2 for a bad command line or --since, 1 when the
 * file is absent or cannot be opened or queried, 0 otherwise, even when no rows match.
 */
#include "journal/journal_command.h"

#include "core/paths.h"
#include "journal/journal.h"
#include "journal/journal_store.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace tolvane::journal {
namespace {

// Writes the UTF-8 bytes as they are and adds no newline, so each caller ends its own text with
// '\n'.
void print(FILE* to, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
}

}  // namespace

QDateTime parse_since(const QString& text)
{
    const QString t = text.trimmed();
    // The 'T' test makes sure only a bare day is read as a whole day; any text with a time goes on
    // to the date-time parsers below.
    const QDate day = QDate::fromString(t, Qt::ISODate);
    // QDateTime built from a date and a time is local time, so a bare day means local midnight of
    // that day.
    if (day.isValid() && !t.contains(QLatin1Char('T')))
        return QDateTime(day, QTime(0, 0));
    // Texts with milliseconds are tried first, then plain ISO texts; a text that names its zone
    // keeps it, and an unparsable one stays invalid for the caller to reject.
    QDateTime when = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!when.isValid())
        when = QDateTime::fromString(t, Qt::ISODate);
    return when;
}

QString listing_text(const QList<TransferRecord>& rows)
{
    QString out;
    for (const TransferRecord& r : rows) {
        // Joined piece by piece: names and files may hold '%'.
        const QString gap = QStringLiteral("  ");
        // The text listing shows start in local time, while the JSON listing shows UTC through
        // time_text.
        QString line = r.start.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        line += gap + r.machine + gap + r.direction + QLatin1Char(' ') + r.kind + gap + r.outcome
                + gap + QString::number(r.bytes) + QStringLiteral(" bytes") + gap
                + QString::number(r.lines) + QStringLiteral(" lines") + gap
                + QString::number(r.seconds(), 'f', 1) + QStringLiteral(" s") + gap + r.origin + gap
                + (r.file.isEmpty() ? QStringLiteral("-") : r.file);
        if (!r.error.isEmpty())
            line += QStringLiteral("  (") + r.error + QLatin1Char(')');
        // Each record takes two lines: the summary, then an indented line with the line hash and,
        // only when it is known, the file hash.
        line += QStringLiteral("\n    line sha256 ") + r.line_sha256;
        if (!r.file_sha256.isEmpty())
            line += QStringLiteral("  file sha256 ") + r.file_sha256;
        out += line + QLatin1Char('\n');
    }
    return out;
}

// Every field is written even when empty; times go through time_text as UTC with milliseconds, and
// seconds is the record's own computed duration.
QByteArray listing_json(const QList<TransferRecord>& rows)
{
    QJsonArray list;
    for (const TransferRecord& r : rows) {
        QJsonObject o;
        o[QStringLiteral("id")] = r.id;
        o[QStringLiteral("machine")] = r.machine;
        o[QStringLiteral("direction")] = r.direction;
        o[QStringLiteral("kind")] = r.kind;
        o[QStringLiteral("file")] = r.file;
        o[QStringLiteral("bytes")] = r.bytes;
        o[QStringLiteral("lines")] = r.lines;
        o[QStringLiteral("line_sha256")] = r.line_sha256;
        o[QStringLiteral("file_sha256")] = r.file_sha256;
        o[QStringLiteral("start")] = time_text(r.start);
        o[QStringLiteral("end")] = time_text(r.end);
        o[QStringLiteral("seconds")] = r.seconds();
        o[QStringLiteral("outcome")] = r.outcome;
        o[QStringLiteral("error")] = r.error;
        o[QStringLiteral("origin")] = r.origin;
        list.append(o);
    }
    return QJsonDocument(list).toJson(QJsonDocument::Indented);
}

int run_journal_command(int argc, char** argv)
{
    // parser.parse below reads its arguments from this object.
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("tolvane journal: the transfers of every machine."));
    parser.addHelpOption();
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("The user data folder."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption machine(QStringLiteral("machine"),
                                     QStringLiteral("Only the transfers of machine M."), QStringLiteral("M"));
    const QCommandLineOption file(QStringLiteral("file"),
                                  QStringLiteral("Only the transfers of this file (full path or name)."),
                                  QStringLiteral("NAME"));
    const QCommandLineOption since(QStringLiteral("since"),
                                   QStringLiteral("Only the transfers that ended at or after DATE "
                                                  "(2026-03-01 or 2026-03-01T14:00, local time)."),
                                   QStringLiteral("DATE"));
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("Print a JSON array."));
    parser.addOptions({data, machine, file, since, json});
    // The positional "journal" is argv[1] itself, so one positional argument is expected and a
    // second is an error.
    parser.addPositionalArgument(QStringLiteral("journal"), QStringLiteral("The command."));
    // parse() is used instead of process() so a bad option returns exit code 2 here rather than
    // ending the process inside Qt.
    if (!parser.parse(application.arguments())) {
        print(stderr, QStringLiteral("tolvane journal: ") + parser.errorText() + QLatin1Char('\n'));
        return 2;
    }
    // parse() does not act on --help by itself, so help is printed here with exit code 0.
    if (parser.isSet(QStringLiteral("help"))) {
        print(stdout, parser.helpText());
        return 0;
    }
    if (parser.positionalArguments().size() > 1) {
        print(stderr, QStringLiteral("tolvane journal: unexpected argument ")
                          + parser.positionalArguments().at(1) + QLatin1Char('\n'));
        return 2;
    }
    Filter filter;
    filter.machine = parser.value(machine);
    filter.file = parser.value(file);
    // Without --since the filter's time stays invalid, which means no time limit.
    if (parser.isSet(since)) {
        filter.since = parse_since(parser.value(since));
        if (!filter.since.isValid()) {
            print(stderr, QStringLiteral("tolvane journal: --since takes a date such as 2026-03-01 "
                                         "or 2026-03-01T14:00, not ")
                              + parser.value(since) + QLatin1Char('\n'));
            return 2;
        }
    }
    // The folder comes from get_user_data_path given the --data value, which is empty when the
    // option is not set.
    const QString path = journal_path(get_user_data_path(parser.value(data)));
    // Checked first so a missing journal gives its own message; a read-only open does not create
    // the file.
    if (!QFileInfo::exists(path)) {
        print(stderr, QStringLiteral("tolvane journal: no journal at ") + path + QLatin1Char('\n'));
        return 1;
    }
    Store store(path);
    QString error;
    QList<TransferRecord> rows;
    // error is set either by a failed open or by a failed query (which then returns no rows), so
    // an empty error means success even with zero rows.
    if (store.open(true, &error))
        rows = store.query(filter, &error);
    if (!error.isEmpty()) {
        print(stderr, QStringLiteral("tolvane journal: ") + path + QStringLiteral(": ") + error + QLatin1Char('\n'));
        return 1;
    }
    if (parser.isSet(json))
        print(stdout, QString::fromUtf8(listing_json(rows)));
    else
        print(stdout, listing_text(rows));
    return 0;
}

}  // namespace tolvane::journal
