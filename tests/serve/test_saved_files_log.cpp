// The saved-files log: its header, entries newest first and the trimming to
// MaxLog entries.

#include "serve/saved_files_log.h"

#include <QTest>

using namespace tolvane;

class SavedFilesLogTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row runs add_saved_file_entry on "before" with the entry "(C)" and the given max_log,
    // then compares the result with "after"; the header is the three lines "%", "(L* )" and
    // "(SAVED FILES LOG)".
    void add_entry_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<int>("max_log");
        QTest::addColumn<QStringList>("after");
        const QStringList head = {"%", "(L* )", "(SAVED FILES LOG)"};
        QTest::newRow("empty log gets its header")
            << QStringList{} << 6 << head + QStringList{"(C)", "%"};
        QTest::newRow("newest first")
            << head + QStringList{"(A)", "%"} << 6 << head + QStringList{"(C)", "(A)", "%"};
        // Two entries at a limit of 2: the new one goes in under the header and the oldest, "(A)",
        // at the bottom goes out.
        QTest::newRow("oldest dropped at the limit")
            << head + QStringList{"(B)", "(A)", "%"} << 2 << head + QStringList{"(C)", "(B)", "%"};
        // Four entries over a limit of 2 leave four after the call (C, E, D, B): only the last
        // line before the closing "%" is dropped, not enough lines to get back to the limit.
        QTest::newRow("one entry dropped per call")
            << head + QStringList{"(E)", "(D)", "(B)", "(A)", "%"} << 2
            << head + QStringList{"(C)", "(E)", "(D)", "(B)", "%"};
        // A file shorter than the header keeps its lines, and the entry is appended after them.
        QTest::newRow("short file is not cut")
            << QStringList{"%"} << 6 << QStringList{"%", "(C)"};
    }
    void add_entry()
    {
        QFETCH(QStringList, before);
        QFETCH(int, max_log);
        QFETCH(QStringList, after);
        // The fourth argument is the log command; the expected header line "(L* )" is built from
        // it.
        QCOMPARE(add_saved_file_entry(before, "(C)", max_log, "(L*"), after);
    }

    void header_without_log_command()
    {
        // An empty log command still yields a second header line, written as the bare comment
        // "()".
        QCOMPARE(empty_saved_files_log(QString()).at(1), QString("()"));
    }

    void entry_text()
    {
        const QDateTime when(QDate(2025, 5, 12), QTime(14, 3, 11));
        const QString entry = saved_file_entry("/nc/in/0012.nc", when, 5120);
        QCOMPARE(entry, "(/NC/IN/0012.NC " + log_date_text(when.date()) + " "
                            + log_time_text(when.time()) + " 5120CHARS)");
        // The minutes are written with two digits, so 14:03:11 shows "03".
        QVERIFY(log_time_text(when.time()).contains("03"));
        // No zone name, no parenthesis in the time: the entry stays one comment.
        QCOMPARE(entry.count('('), 1);
        QCOMPARE(entry.count(')'), 1);
        // A negative size is written as it is, with no check.
        QVERIFY(saved_file_entry("x", when, -1).endsWith(" -1CHARS)"));
    }
};

QTEST_GUILESS_MAIN(SavedFilesLogTest)
#include "test_saved_files_log.moc"
