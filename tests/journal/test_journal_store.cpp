// The transfer journal below the actions: the machine's tally, the store and
// its filters, the writer's pruning and its behaviour on a journal it cannot
// write, and the `tolvane journal` listing.

#include "core/transfer_meter.h"
#include "core/transfer_tally.h"
#include "headless/transfer_end_line.h"
#include "journal/journal_command.h"
#include "journal/journal_store.h"
#include "journal/journal_writer.h"
#include "support_journal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <mutex>

#include <unistd.h>

using namespace tolvane;
using tolvane::test::ReadOnlyFile;

namespace {

// Lower-case hex SHA-256, the same form the records carry, so hashes can be compared as strings.
QString sha(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A finished send record that ends days_ago days before now and starts 3 s earlier, which gives
// the 3.0 s seen in the listings; id keeps its default value.
TransferRecord row(const QString& machine, const QString& file, int days_ago)
{
    TransferRecord r;
    r.machine = machine;
    r.direction = QStringLiteral("send");
    r.kind = QStringLiteral("program");
    r.file = file;
    r.bytes = 10;
    r.lines = 2;
    r.line_sha256 = sha("x");
    r.end = QDateTime::currentDateTimeUtc().addDays(-days_ago);
    r.start = r.end.addSecs(-3);
    r.outcome = QStringLiteral("finished");
    r.origin = QStringLiteral("button");
    return r;
}

QList<qint64> ids(const QList<TransferRecord>& rows)
{
    QList<qint64> out;
    for (const TransferRecord& r : rows)
        out << r.id;
    return out;
}

}  // namespace

class JournalStoreTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tally_data();
    void tally();
    void tally_replaced_and_listeners();
    void one_counter_data();
    void one_counter();
    void filters_data();
    void filters();
    void prune_by_days();
    void unwritable_journal_data();
    void unwritable_journal();
    void since_dates_data();
    void since_dates();
    void command_listing();
    void end_lines_data();
    void end_lines();
};

// What the serial threads add, per direction, and how the end reads it.
void JournalStoreTest::tally_data()
{
    QTest::addColumn<int>("direction");         // 0 send, 1 receive
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<int>("outcome");           // transfer_tally::Outcome
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("recorded");
    QTest::addColumn<QString>("outcome_name");
    QTest::addColumn<QByteArray>("counted");

    // Worked size: the pieces are 3, 4, 5 and 3 bytes long, so a record that counts it has bytes
    // 15.
    const QByteArray prog("%\r\nO1\r\nM30\r\n%\r\n");
    using O = transfer_tally::Outcome;
    QTest::newRow("send counts sent bytes only") << 0 << prog << QByteArray("\x11\x13") << int(O::Finished)
                                                 << QString() << true << "finished" << prog;
    QTest::newRow("reception counts received bytes only") << 1 << QByteArray("\x11") << prog
                                                          << int(O::Finished) << QString() << true
                                                          << "finished" << prog;
    QTest::newRow("cancelled send with bytes") << 0 << prog << QByteArray() << int(O::Cancelled) << QString()
                                               << true << "cancelled" << prog;
    // A cancelled send with no bytes still gives a record, but a cancelled reception with no bytes
    // gives none.
    QTest::newRow("cancelled empty send is kept") << 0 << QByteArray() << QByteArray() << int(O::Cancelled)
                                                  << QString() << true << "cancelled" << QByteArray();
    QTest::newRow("cancelled empty reception is no transfer") << 1 << QByteArray() << QByteArray()
                                                              << int(O::Cancelled) << QString() << false
                                                              << "" << QByteArray();
    // Any error text turns the outcome into "error", even when the Cancelled outcome was passed.
    QTest::newRow("error text makes an error") << 0 << prog << QByteArray() << int(O::Cancelled)
                                               << "port gone" << true << "error" << prog;
}

void JournalStoreTest::tally()
{
    QFETCH(int, direction);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, received);
    QFETCH(int, outcome);
    QFETCH(QString, error);
    QFETCH(bool, recorded);
    QFETCH(QString, outcome_name);
    QFETCH(QByteArray, counted);

    const auto dir = direction == 0 ? TransferDirection::Send : TransferDirection::Receive;
    transfer_tally::begin(7, "Mill", dir, "program", "/nc/A.nc", TransferOrigin::Button);
    // In pieces, as the writes and reads come.
    for (qsizetype at = 0; at < sent.size(); at += 3)
        count_bytes(7, TransferDirection::Send, sent.constData() + at, std::min<qsizetype>(3, sent.size() - at));
    count_bytes(7, TransferDirection::Receive, received.constData(), received.size());
    // Only lines counted for the transfer's own direction are kept: the record shows 4 lines, and
    // the 9 counted for the other direction are ignored.
    count_journal_lines(7, dir, 4);
    count_journal_lines(7, dir == TransferDirection::Send ? TransferDirection::Receive
                                                                : TransferDirection::Send, 9);
    if (!error.isEmpty())
        transfer_tally::set_error(7, error);
    const auto rec = transfer_tally::end(7, transfer_tally::Outcome(outcome));
    // end() removes the machine's tally, whether or not it returns a record.
    QVERIFY(!transfer_tally::active(7));
    QCOMPARE(rec.has_value(), recorded);
    if (!rec)
        return;
    QCOMPARE(rec->outcome, outcome_name);
    QCOMPARE(rec->bytes, qint64(counted.size()));
    QCOMPARE(rec->line_sha256, sha(counted));
    QCOMPARE(rec->lines, qint64(4));
    QCOMPARE(rec->error, error);
    QCOMPARE(rec->machine, QStringLiteral("Mill"));
    QVERIFY(rec->start <= rec->end);
}

// One call per line counts for the progress display and the journal; each
// reader sees only what is meant for it.
void JournalStoreTest::one_counter_data()
{
    QTest::addColumn<int>("counts_for");         // LineFor
    QTest::addColumn<bool>("progress_running");
    QTest::addColumn<int>("journal");            // 0 a send open, 1 a reception open
    QTest::addColumn<int>("progress_chars");
    QTest::addColumn<int>("progress_lines");
    QTest::addColumn<int>("journal_lines");

    // The 12 characters are the 5 and 7 passed to count_line, and the 2 lines are those two calls.
    QTest::newRow("both readers") << int(LineFor::Both) << true << 0 << 12 << 2 << 2;
    QTest::newRow("a line the journal does not store") << int(LineFor::Progress) << true << 0 << 12 << 2 << 0;
    QTest::newRow("a line only the journal counts") << int(LineFor::Journal) << true << 0 << 0 << 0 << 2;
    QTest::newRow("journal open for the other direction") << int(LineFor::Both) << true << 1 << 12 << 2 << 0;
    QTest::newRow("progress over, journal still open") << int(LineFor::Both) << false << 0 << 0 << 0 << 2;
}

void JournalStoreTest::one_counter()
{
    QFETCH(int, counts_for);
    QFETCH(bool, progress_running);
    QFETCH(int, journal);
    QFETCH(int, progress_chars);
    QFETCH(int, progress_lines);
    QFETCH(int, journal_lines);

    const int m = 8;
    transfer_begin(m, TransferDirection::Send, "A.nc", 10);
    // Ending the progress first stops it counting, while the journal tally stays open.
    if (!progress_running)
        transfer_end(m, true);
    transfer_tally::begin(m, "Mill", journal == 0 ? TransferDirection::Send : TransferDirection::Receive,
                          "program", "/nc/A.nc", TransferOrigin::Button);
    count_line(m, TransferDirection::Send, 5, LineFor(counts_for));
    count_line(m, TransferDirection::Send, 7, LineFor(counts_for));
    count_bytes(m, TransferDirection::Send, "N1\r\n", 4);

    const TransferFigures figures = transfer_figures(m);
    QCOMPARE(figures.chars, progress_chars);
    QCOMPARE(figures.lines, progress_lines);
    QCOMPARE(transfer_running(m), progress_running);
    transfer_end(m, true);
    const auto rec = transfer_tally::end(m, transfer_tally::Outcome::Finished);
    QVERIFY(rec);
    QCOMPARE(rec->lines, qint64(journal_lines));
    // The 4 bytes are counted only when the journal tally is a send, matching the direction the
    // bytes were passed with.
    QCOMPARE(rec->bytes, qint64(journal == 0 ? 4 : 0));
}

void JournalStoreTest::tally_replaced_and_listeners()
{
    QList<TransferRecord> heard;
    const int id = transfer_tally::add_listener([&](const TransferRecord& r) { heard << r; });
    {
        // OriginScope sets the scoped origin only for its own lifetime; after the block, there is
        // none.
        const transfer_tally::OriginScope scope(TransferOrigin::Ctl);
        QVERIFY(transfer_tally::scoped_origin() == TransferOrigin::Ctl);
    }
    QVERIFY(!transfer_tally::scoped_origin());
    // A new transfer over one that moved bytes ends that one as cancelled.
    transfer_tally::begin(3, "Lathe", TransferDirection::Send, "program", "a", TransferOrigin::Remote);
    count_bytes(3, TransferDirection::Send, "abc", 3);
    // Beginning over an active tally that moved bytes delivers the old transfer to the listeners
    // as cancelled, with its own origin, remote.
    transfer_tally::begin(3, "Lathe", TransferDirection::Receive, "program", "", TransferOrigin::Request);
    QCOMPARE(heard.size(), 1);
    QCOMPARE(heard[0].outcome, QStringLiteral("cancelled"));
    QCOMPARE(heard[0].origin, QStringLiteral("remote"));
    // A request that was only a command leaves nothing.
    count_bytes(3, TransferDirection::Receive, "(G*A)", 5);
    // drop() discards the tally without a record, so the end() that follows returns nothing.
    transfer_tally::drop(3);
    QVERIFY(!transfer_tally::end(3, transfer_tally::Outcome::Finished));
    // After the listener is removed, the finished transfer below is not added to heard.
    transfer_tally::remove_listener(id);
    transfer_tally::begin(3, "Lathe", TransferDirection::Send, "program", "a", TransferOrigin::Button);
    transfer_tally::end(3, transfer_tally::Outcome::Finished);
    QCOMPARE(heard.size(), 1);
}

void JournalStoreTest::filters_data()
{
    QTest::addColumn<QString>("machine");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("since_days");  // -1: no date
    QTest::addColumn<int>("limit");
    QTest::addColumn<QList<qint64>>("expected");

    // Rows 1..5 (see filters()).
    QTest::newRow("all, oldest first") << "" << "" << -1 << 0 << QList<qint64>{5, 4, 3, 2, 1};
    // Rows get ids 1 to 5 in insert order, ending 1, 2, 10, 20 and 30 days ago. The machine name
    // matches without regard to case, and the results run oldest first.
    QTest::newRow("machine, any case") << "mILL" << "" << -1 << 0 << QList<qint64>{4, 2, 1};
    // The name matches without regard to case or folder, so rows 1 and 3 match; row 4, AX1.nc,
    // does not, because '_' is not a wildcard.
    QTest::newRow("file by name") << "" << "a_1.nc" << -1 << 0 << QList<qint64>{3, 1};
    QTest::newRow("file by full path") << "" << "/nc/A_1.NC" << -1 << 0 << QList<qint64>{1};
    // % is taken literally, so nothing matches.
    QTest::newRow("wildcards are literal") << "" << "A%1.nc" << -1 << 0 << QList<qint64>{};
    QTest::newRow("since") << "" << "" << 5 << 0 << QList<qint64>{2, 1};
    // With a limit, the newest rows come first: rows 1 and 2.
    QTest::newRow("newest two") << "" << "" << -1 << 2 << QList<qint64>{1, 2};
    QTest::newRow("machine and file") << "Mill" << "B.nc" << -1 << 0 << QList<qint64>{2};
}

void JournalStoreTest::filters()
{
    QFETCH(QString, machine);
    QFETCH(QString, file);
    QFETCH(int, since_days);
    QFETCH(int, limit);
    QFETCH(QList<qint64>, expected);

    QTemporaryDir dir;
    journal::Store store(dir.filePath("journal.sqlite"));
    QString error;
    QVERIFY2(store.open(false, &error), qPrintable(error));
    const QList<TransferRecord> rows = {
        row("Mill", "/nc/A_1.nc", 1),   row("Mill", "/nc/B.nc", 2),  row("Lathe", "/old/a_1.nc", 10),
        row("Mill", "/nc/AX1.nc", 20), row("Lathe", "/nc/B.nc", 30),
    };
    for (TransferRecord r : rows)
        QVERIFY2(store.insert(r, &error), qPrintable(error));

    journal::Filter f;
    f.machine = machine;
    f.file = file;
    f.limit = limit;
    if (since_days >= 0)
        f.since = QDateTime::currentDateTimeUtc().addDays(-since_days);
    const QList<TransferRecord> got = store.query(f, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(ids(got), expected);
}

// Records end 400, 31, 29 and 10 days ago; a Writer that keeps 30 days leaves 29, 10 and the new
// one, oldest first.
void JournalStoreTest::prune_by_days()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("journal.sqlite");
    {
        journal::Store store(path);
        QString error;
        QVERIFY(store.open(false, &error));
        for (int days : {400, 31, 29, 10}) {
            TransferRecord r = row("Mill", QStringLiteral("/nc/%1.nc").arg(days), days);
            QVERIFY(store.insert(r, &error));
        }
    }
    // The writer deletes what is older than the kept days when it starts.
    {
        journal::Writer writer(path, 30, {});
        writer.push(row("Mill", "/nc/new.nc", 0));
        // The writer's scope ends before the file is reopened, so its work is finished before the
        // query.
        writer.flush();
    }
    journal::Store store(path);
    QString error;
    QVERIFY(store.open(true, &error));
    QStringList files;
    for (const TransferRecord& r : store.query({}, &error))
        files << QFileInfo(r.file).fileName();
    QCOMPARE(files, (QStringList{"29.nc", "10.nc", "new.nc"}));
}

// A journal that cannot be written is reported once; the records are given
// up and the writer goes on.
void JournalStoreTest::unwritable_journal_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("locked by another program") << "locked";
    QTest::newRow("a folder in its place") << "folder";
    QTest::newRow("read-only file") << "read-only";
}

// The journal is first created with a Store, then made unwritable in one of three ways before the
// Writer starts.
void JournalStoreTest::unwritable_journal()
{
    QFETCH(QString, fault);
    QTemporaryDir dir;
    const QString path = dir.filePath("journal.sqlite");
    const QString other = QStringLiteral("holder-") + fault;
    {
        journal::Store store(path);
        QString error;
        QVERIFY(store.open(false, &error));
    }
    std::unique_ptr<ReadOnlyFile> read_only;  // made writable again before the folder goes
    if (fault == "read-only") {
        read_only = std::make_unique<ReadOnlyFile>(path);
        if (!read_only->ok())
            QSKIP(qPrintable(read_only->error()));
    } else if (fault == "folder") {
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkpath(path));
    } else {
        // A second connection holds an exclusive transaction, so the writer cannot write while it
        // lasts.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", other);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("BEGIN EXCLUSIVE"));
    }

    std::atomic<int> reports{0};
    QString reason;
    // The two callbacks add to shared test state, so they take the lock.
    std::mutex m;
    QList<TransferRecord> stored;
    {
        journal::Writer writer(
            path, 365,
            [&](const TransferRecord&, const QString& why) {
                std::lock_guard lock(m);
                reason = why;
                ++reports;
            },
            [&](const TransferRecord& r) {
                std::lock_guard lock(m);
                stored << r;
            });
        for (int n = 0; n < 3; ++n)
            writer.push(row("Mill", "/nc/A.nc", 0));
        writer.flush();
        // Three records fail, but only one report is made.
        QCOMPARE(reports.load(), 1);
        QVERIFY(!reason.isEmpty());
        QVERIFY(stored.isEmpty());
        if (fault == "locked") {
            // Once the other program lets go, the next record is stored.
            {
                QSqlDatabase db = QSqlDatabase::database(other);
                QSqlQuery q(db);
                QVERIFY(q.exec("ROLLBACK"));
                db.close();
            }
            // After the rollback, the connection is removed so the named connection does not
            // outlive the test.
            QSqlDatabase::removeDatabase(other);
            writer.push(row("Mill", "/nc/B.nc", 0));
            writer.flush();
            QCOMPARE(stored.size(), 1);
            QVERIFY(stored[0].id > 0);
        }
    }
    if (QSqlDatabase::contains(other)) {
        QSqlDatabase::database(other).close();
        QSqlDatabase::removeDatabase(other);
    }
}

void JournalStoreTest::since_dates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected");
    // A bare date means local midnight, text without a zone means local time, and a trailing Z
    // means UTC; text that is not a real date gives an invalid QDateTime.
    QTest::newRow("a day: local midnight") << "2026-03-01" << QDateTime(QDate(2026, 3, 1), QTime(0, 0));
    QTest::newRow("date and time") << "2026-03-01T14:05" << QDateTime(QDate(2026, 3, 1), QTime(14, 5));
    QTest::newRow("UTC") << "2026-03-01T14:05:00Z" << QDateTime(QDate(2026, 3, 1), QTime(14, 5), Qt::UTC);
    QTest::newRow("not a date") << "yesterday" << QDateTime();
    QTest::newRow("no such day") << "2026-02-30" << QDateTime();
}

void JournalStoreTest::since_dates()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    const QDateTime got = journal::parse_since(text);
    QCOMPARE(got.isValid(), expected.isValid());
    if (expected.isValid())
        QCOMPARE(got.toUTC(), expected.toUTC());
}

// `tolvane journal` on a data folder: the JSON listing, a filter, and the
// failures a script can tell apart.
void JournalStoreTest::command_listing()
{
    QTemporaryDir dir;
    {
        journal::Store store(dir.filePath("journal.sqlite"));
        QString error;
        QVERIFY(store.open(false, &error));
        // Row a ends 1 day ago and b ends today, so the listing, oldest first, puts a first.
        TransferRecord a = row("Mill", "/nc/A.nc", 1);
        a.file_sha256 = sha("file");
        TransferRecord b = row("Lathe", "/nc/B.nc", 0);
        b.direction = "receive";
        b.outcome = "error";
        b.error = "Save Failed: B.nc";
        QVERIFY(store.insert(a, &error) && store.insert(b, &error));
    }
    const auto run = [&](const QStringList& args, int* code) {
        QProcess p;
        p.start(TOLVANE_EXE, QStringList{"journal", "--data", dir.path()} + args);
        // The result of the wait is not checked, so a timeout shows up only through the exit code
        // and the output.
        p.waitForFinished(60000);
        *code = p.exitCode();
        return p.readAllStandardOutput();
    };
    int code = -1;
    const QJsonArray all = QJsonDocument::fromJson(run({"--json"}, &code)).array();
    QCOMPARE(code, 0);
    QCOMPARE(all.size(), 2);
    const QJsonObject first = all[0].toObject();
    QCOMPARE(first["machine"].toString(), QStringLiteral("Mill"));
    QCOMPARE(first["file"].toString(), QStringLiteral("/nc/A.nc"));
    QCOMPARE(first["bytes"].toInt(), 10);
    QCOMPARE(first["lines"].toInt(), 2);
    QCOMPARE(first["line_sha256"].toString(), sha("x"));
    QCOMPARE(first["file_sha256"].toString(), sha("file"));
    QCOMPARE(first["origin"].toString(), QStringLiteral("button"));
    // The 3.0 seconds come from the 3 s that row() puts between start and end.
    QCOMPARE(first["seconds"].toDouble(), 3.0);
    QVERIFY(first["end"].toString().endsWith('Z'));
    QCOMPARE(all[1].toObject()["error"].toString(), QStringLiteral("Save Failed: B.nc"));

    const QJsonArray lathe = QJsonDocument::fromJson(run({"--json", "--machine", "lathe"}, &code)).array();
    QCOMPARE(lathe.size(), 1);
    // Plain-text output puts the fields on one line, separated by two spaces; the file filter here
    // leaves out the Lathe row.
    const QString text = QString::fromUtf8(run({"--file", "A.nc"}, &code));
    QCOMPARE(code, 0);
    QVERIFY2(text.contains("Mill  send program  finished  10 bytes  2 lines  3.0 s  button  /nc/A.nc"),
             qPrintable(text));
    QVERIFY(!text.contains("Lathe"));

    run({"--since", "someday"}, &code);
    // A --since value that cannot be read gives exit code 2, and a folder with no journal gives 1,
    // without creating a journal.
    QCOMPARE(code, 2);
    QTemporaryDir empty;
    QProcess p;
    p.start(TOLVANE_EXE, {"journal", "--data", empty.path()});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 1);
    QVERIFY(!QFileInfo::exists(empty.filePath("journal.sqlite")));
}

void JournalStoreTest::end_lines_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("expected");
    QTest::newRow("send") << "program" << "send" << "/nc/A.nc" << ""
                          << "Transfer ended: send of /nc/A.nc finished, 10 bytes, 2 lines in 3.0 s";
    // A reception with an empty file name is reported as "the editor".
    QTest::newRow("reception kept in the editor") << "program" << "receive" << "" << ""
                          << "Transfer ended: reception of the editor finished, 10 bytes, 2 lines in 3.0 s";
    // The binary kind reads "binary reception", leaves out the line count, and adds the error text
    // in parentheses after the outcome.
    QTest::newRow("binary error") << "binary" << "receive" << "/in/B.bin" << "Port gone"
                          << "Transfer ended: binary reception of /in/B.bin error (Port gone), 10 bytes in 3.0 s";
}

// The headless service's line at a transfer's end names the file, the bytes
// and the time taken.
void JournalStoreTest::end_lines()
{
    QFETCH(QString, kind);
    QFETCH(QString, direction);
    QFETCH(QString, file);
    QFETCH(QString, error);
    QFETCH(QString, expected);
    TransferRecord r = row("Mill", file, 0);
    r.kind = kind;
    r.direction = direction;
    if (!error.isEmpty()) {
        r.outcome = "error";
        r.error = error;
    }
    QCOMPARE(transfer_end_line(r), expected);
}

QTEST_GUILESS_MAIN(JournalStoreTest)
#include "test_journal_store.moc"
