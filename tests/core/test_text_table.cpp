// The text table: every key the program uses has an entry and a German
// text in the shipped language file; language files replace texts by key
// without regard to case; a change while another thread reads never gives
// a damaged text.

#include "core/profile_file.h"
#include "core/text_table.h"
#include "support/test_files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

using namespace tolvane;
using tolvane::test::write_file;

namespace {

// TEST_SOURCE_DIR is pasted in as a string literal; ".." goes one level up, to the tree that holds
// src and lang.
QString source_root() { return QStringLiteral(TEST_SOURCE_DIR "/.."); }
// The shipped German language file, read as a profile file with a [Language] section.
QString german_file() { return source_root() + QStringLiteral("/lang/Deutsch.lang"); }

// Every "T_..." key named in the program's sources.
QStringList keys_used_by_the_code()
{
    // Only quoted literals match, such as "T_SEND"; a key put together at run time is not found.
    static const QRegularExpression key(QStringLiteral("\"(T_[A-Za-z0-9_]+)\""));
    QSet<QString> keys;
    QDirIterator it(source_root() + QStringLiteral("/src"), {"*.cpp", "*.h"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        // A file that cannot be opened is skipped.
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(f.readAll());
        for (auto m = key.globalMatch(text); m.hasNext();)
            keys.insert(m.next().captured(1));
    }
    // QSet drops repeats, and sorting gives the rows a stable order.
    QStringList sorted(keys.begin(), keys.end());
    sorted.sort();
    return sorted;
}


}  // namespace

class TextTableTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs after every test function and row, so a language file loaded by one test does not
    // change the texts the next one sees.
    void cleanup() { set_default_texts(); }
    void every_key_has_a_table_entry_and_a_german_text_data();
    void every_key_has_a_table_entry_and_a_german_text();
    void english_texts_data();
    void english_texts();
    void language_file_replaces_texts_by_key_data();
    void language_file_replaces_texts_by_key();
    void missing_file_gives_english();
    void readers_on_other_threads_see_whole_texts();
};

void TextTableTest::every_key_has_a_table_entry_and_a_german_text_data()
{
    QTest::addColumn<QString>("key");
    // The keys of the code and of the table: a table entry that nothing
    // uses yet (a dialog's caption) still needs its German text.
    QSet<QString> keys;
    for (const QString& k : keys_used_by_the_code())
        keys.insert(k);
    for (const TextEntry& e : text_entries())
        keys.insert(QString::fromLatin1(e.key));
    // With a wrong source_root the scan would find nothing and only the table's own keys would be
    // tested; finding T_SEND rules that out.
    QVERIFY(keys.contains("T_SEND"));  // the scan found the sources
    QStringList sorted(keys.begin(), keys.end());
    sorted.sort();
    for (const QString& k : sorted)
        QTest::newRow(qPrintable(k)) << k;
}

void TextTableTest::every_key_has_a_table_entry_and_a_german_text()
{
    QFETCH(QString, key);
    // Static, so the German file is parsed once for all rows.
    static const ProfileFile german(german_file());
    // A non-empty English text means the table has an entry for the key.
    QVERIFY2(!english_text(key.toLatin1().constData()).isEmpty(),
             "the key is used but has no entry in the text table");
    // has_key and the empty check are separate, so a missing line and a line with nothing after
    // '=' give different messages.
    QVERIFY2(german.has_key("Language", key), "no German text");
    QVERIFY2(!german.read_string("Language", key).isEmpty(), "empty German text");
}

void TextTableTest::english_texts_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("english");
    // Without its own text, a key's English is made from its words: T_UP_ONE_LEVEL gives "Up One
    // Level".
    QTest::newRow("words from the key") << "T_UP_ONE_LEVEL" << "Up One Level";
    QTest::newRow("mixed-case key") << "T_Size" << "Size";
    QTest::newRow("own text") << "T_SEND_CANCELED" << "Send Cancelled";
    QTest::newRow("with a colon") << "T_DEFAULT_READ_AND_DISPLAY_DIRECTORY"
                                  << "Default Read and Display Directory:";
    // An unknown key comes back as the key itself.
    QTest::newRow("unknown key shows itself") << "T_NO_SUCH_TEXT" << "T_NO_SUCH_TEXT";
}

void TextTableTest::english_texts()
{
    QFETCH(QString, key);
    QFETCH(QString, english);
    // text_of gives the current text: from the loaded language file, or English when there is
    // none.
    QCOMPARE(text_of(key.toLatin1().constData()), english);
}

void TextTableTest::language_file_replaces_texts_by_key_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    const QByteArray only_send = "[Language]\r\nT_SEND=Senden\r\n";
    QTest::newRow("named key") << only_send << "T_SEND" << "Senden";
    QTest::newRow("other keys stay English") << only_send << "T_RECEIVE" << "Receive";
    // Section and key names match without regard to case; the value here is UTF-8.
    QTest::newRow("key in another case") << QByteArray("[language]\nt_size=Größe\n") << "T_Size"
                                         << "Größe";
    // An empty value replaces the English text with an empty one instead of falling back to
    // English.
    QTest::newRow("empty value") << QByteArray("[Language]\nT_SEND=\n") << "T_SEND" << "";
    QTest::newRow("value trimmed") << QByteArray("[Language]\nT_SEND =  Senden  \n") << "T_SEND"
                                   << "Senden";
    QTest::newRow("other section ignored") << QByteArray("[Other]\nT_SEND=Senden\n") << "T_SEND"
                                           << "Send";
    // Bytes that are not valid UTF-8 are read as Latin-1 and still give "Größe".
    QTest::newRow("Latin-1 file") << QByteArray("[Language]\nT_Size=Gr\xf6\xdf" "e\n") << "T_Size"
                                  << "Größe";
}

void TextTableTest::language_file_replaces_texts_by_key()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath("test.lang");
    QVERIFY(write_file(path, file));
    QVERIFY(load_texts_from_file(path));
    QCOMPARE(text_of(key.toLatin1().constData()), expected);
}

void TextTableTest::missing_file_gives_english()
{
    QTemporaryDir dir;
    QVERIFY(write_file(dir.filePath("a.lang"), "[Language]\nT_SEND=Senden\n"));
    QVERIFY(load_texts_from_file(dir.filePath("a.lang")));
    QCOMPARE(text_of("T_SEND"), QString("Senden"));
    // A failed load returns false and goes back to English; the earlier German text does not stay.
    QVERIFY(!load_texts_from_file(dir.filePath("gone.lang")));
    QCOMPARE(text_of("T_SEND"), QString("Send"));
}

void TextTableTest::readers_on_other_threads_see_whole_texts()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("de.lang");
    QVERIFY(write_file(path, "[Language]\nT_SENDING_DATA=Sende Daten\n"));
    std::atomic<bool> stop{false};
    std::atomic<int> damaged{0};
    std::atomic<long> reads{0};
    // Each text the reader gets must equal one of the two whole values; anything else counts as
    // damaged.
    std::thread reader([&] {
        while (!stop) {
            const QString t = text_of("T_SENDING_DATA");
            if (t != QLatin1String("Sending Data") && t != QLatin1String("Sende Daten"))
                ++damaged;
            ++reads;
        }
    });
    // 300 switches between English and German while the reader runs; the last, at i = 299,
    // restores English.
    for (int i = 0; i < 300; ++i) {
        if (i % 2)
            set_default_texts();
        else
            load_texts_from_file(path);
    }
    stop = true;
    reader.join();
    // The reader must have read at least once for a zero damaged count to mean anything.
    QVERIFY(reads > 0);
    QCOMPARE(damaged.load(), 0);
}

QTEST_GUILESS_MAIN(TextTableTest)
#include "test_text_table.moc"
