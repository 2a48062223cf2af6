// Profile-file semantics: names without regard to case, order and foreign
// lines kept, missing sections appended, failed writes leave the file whole.

#include "core/profile_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using tolvane::ProfileFile;

// Checks ProfileFile, the INI-style reader and writer, against files written byte for byte into
// one temporary folder. Each test writes dnc.ini with write_file, opens a ProfileFile on it, calls
// the reads, writes, batches or section edits under test, and compares the result or file_text()
// with exact bytes, so line endings, spelling, order and encoding are all checked. Data-driven
// tests pair a _data method that adds rows with a method that fetches them, and init() runs before
// every row. Several tests reopen the path with a fresh ProfileFile to show that a value reached
// the disk and is not only held in memory.
class ProfileFileTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Set to dnc.ini inside dir_ by init() before every test.
    QString path_;

    // Replaces the whole file with the given bytes, unchanged, so tests control line endings and
    // encoding exactly. A failed open fails the running test, though QVERIFY returns only from
    // this helper.
    void write_file(const QByteArray& text)
    {
        QFile f(path_);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    // Gives an empty array for a missing file, so a missing file shows up as a mismatch in the
    // comparison.
    QByteArray file_text()
    {
        QFile f(path_);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    void init()
    {
        path_ = dir_.filePath("dnc.ini");
        // Two tests leave the file read-only, so owner read and write are restored before it is
        // removed; each test then starts with no file.
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner);
        QFile::remove(path_);
    }

    void reads_values_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("exact") << "Mill" << "CommPort" << "3";
        QTest::newRow("case of section and key") << "MILL" << "commport" << "3";
        QTest::newRow("trimmed value") << "Mill" << "GetCommand" << "(G*";
        // A key that is present with nothing after '=' gives the empty string, not the default;
        // only a missing key or section gives "dflt".
        QTest::newRow("empty value") << "Mill" << "CommParity" << "";
        QTest::newRow("missing key gives default") << "Mill" << "Nope" << "dflt";
        QTest::newRow("missing section gives default") << "Lathe" << "CommPort" << "dflt";
        // [Twice] and [twice] are one section when case is ignored; the first in the file wins, so
        // A reads 1 and not 2.
        QTest::newRow("first of two sections") << "Twice" << "A" << "1";
    }
    void reads_values()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        // The file mixes CRLF and bare LF endings, starts with a comment line, and pads
        // GetCommand's '=' and value with blanks, which reading trims.
        write_file("; comment\r\n[Mill]\r\nCommPort=3\r\nGetCommand =  (G*  \r\nCommParity=\r\n"
                   "[Twice]\nA=1\n[twice]\nA=2\n");
        ProfileFile ini(path_);
        QCOMPARE(ini.read_string(section, key, "dflt"), expected);
    }

    void parses_integers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("value");
        QTest::newRow("decimal") << "4800" << true << 4800;
        QTest::newRow("negative") << "-1" << true << -1;
        QTest::newRow("blanks") << " 12 " << true << 12;
        // "$" and "0x" both mark hexadecimal: $1F is 1*16 + 15 = 31.
        QTest::newRow("dollar hex") << "$1F" << true << 31;
        QTest::newRow("0x hex") << "0x10" << true << 16;
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("trailing junk") << "12abc" << false << 0;
        // 99999999999 is larger than the greatest int, 2147483647, so ok comes back false.
        QTest::newRow("too large") << "99999999999" << false << 0;
        QTest::newRow("sign only") << "-" << false << 0;
    }
    void parses_integers()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(int, value);
        bool good = false;
        const int v = ProfileFile::parse_integer(text, &good);
        QCOMPARE(good, ok);
        // The value is checked only for accepted text; what comes back with ok false is left open.
        if (ok)
            QCOMPARE(v, value);
    }

    void write_keeps_order_comments_and_spelling()
    {
        write_file("; top comment\r\n[Tolvane]\r\nMultiServer=1\r\n\r\n[Mill]\r\nUseSubPrograms=0\r\n"
                   "unknown line\r\n\r\n[Lathe]\r\nCommPort=2\r\n");
        ProfileFile ini(path_);
        QVERIFY(ini.write_string("mill", "usesubprograms", "1"));
        QVERIFY(ini.write_string("MILL", "NewKey", "x"));
        QVERIFY(ini.write_string("Tolvane", "LastMachine", "Lathe"));
        // New keys go after the last non-blank line of their section, ahead of its blank
        // separator: LastMachine lands before the empty line that ends [Tolvane], NewKey after the
        // foreign "unknown line". An existing key keeps its file spelling, UseSubPrograms, though
        // it was written as "usesubprograms", and the comment and foreign lines stay where they
        // were.
        QCOMPARE(file_text(),
                 QByteArray("; top comment\r\n[Tolvane]\r\nMultiServer=1\r\nLastMachine=Lathe\r\n\r\n"
                            "[Mill]\r\nUseSubPrograms=1\r\nunknown line\r\nNewKey=x\r\n\r\n"
                            "[Lathe]\r\nCommPort=2\r\n"));
        // Section names come back in file order with the file's spelling, not the case used in the
        // writes.
        QCOMPARE(ini.section_names(), QStringList({"Tolvane", "Mill", "Lathe"}));
    }

    void write_into_missing_section_appends_it()
    {
        write_file("[A]\nK=1\n");
        ProfileFile ini(path_);
        QVERIFY(ini.write_string("Default", "DefaultDir", "/home/op/"));
        // A write rewrites the whole file with CRLF endings, even the lines it did not touch; the
        // new section goes at the end with no blank line before it.
        QCOMPARE(file_text(), QByteArray("[A]\r\nK=1\r\n[Default]\r\nDefaultDir=/home/op/\r\n"));
    }

    void write_creates_missing_file()
    {
        ProfileFile ini(path_);
        // init() removed the file, so exists() reports it absent; the write then creates it.
        QVERIFY(!ini.exists());
        QVERIFY(ini.write_integer("Tolvane", "IPPort", 8082));
        // A fresh ProfileFile asked with lower-case names reads back what was written, so the
        // integer reached the disk.
        QCOMPARE(ProfileFile(path_).read_integer("tolvane", "ipport", 0), 8082);
    }

    void failed_write_leaves_file_whole()
    {
        const QByteArray before("[Tolvane]\r\nLastMachine=Mill\r\n");
        write_file(before);
        // Read-only for everyone, so saving fails.
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        ProfileFile ini(path_);
        QVERIFY(!ini.write_string("Tolvane", "LastMachine", "Lathe"));
        // error() describes the failure in words; this test relies only on "read-only" appearing
        // in it.
        QVERIFY(ini.error().contains("read-only"));
        QCOMPARE(file_text(), before);
        // The in-memory copy is left as it was too: a failed write changes neither the file nor
        // what reads return.
        QCOMPARE(ini.read_string("Tolvane", "LastMachine"), QString("Mill"));
    }

    // A Latin-1 byte (0xFC is "ü") in each kind of line: the line reads as
    // Latin-1, and a write elsewhere puts it back unchanged.
    void latin1_lines_read_and_kept_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("comment") << QByteArray("; f\xFCr die Fr\xE4se\r\n[Mill]\r\nCommPort=3\r\n")
                                 << "Mill" << "CommPort" << "3";
        QTest::newRow("value") << QByteArray("[Mill]\r\nDefaultDir=/nc/M\xFCller/\r\n")
                               << "Mill" << "DefaultDir" << QString::fromUtf8("/nc/Müller/");
        QTest::newRow("key") << QByteArray("[Mill]\r\nGr\xF6\xDF" "e=7\r\n")
                             << "Mill" << QString::fromUtf8("Größe") << "7";
        QTest::newRow("section") << QByteArray("[M\xFCller]\r\nCommPort=4\r\n")
                                 << QString::fromUtf8("Müller") << "CommPort" << "4";
        QTest::newRow("section other case") << QByteArray("[M\xFCller]\r\nCommPort=4\r\n")
                                            << QString::fromUtf8("MÜLLER") << "commport" << "4";
        // A lone UTF-8 lead byte at the end of the line is not valid UTF-8, so the line is read as
        // Latin-1 and 0xC3 becomes "Ã".
        QTest::newRow("cut UTF-8 sequence") << QByteArray("[Mill]\r\nX=ab\xC3\r\n")
                                            << "Mill" << "X" << QString::fromUtf8("abÃ");
        // The encoding is chosen line by line: a Latin-1 comment does not stop a valid UTF-8 value
        // from reading as UTF-8.
        QTest::newRow("UTF-8 beside Latin-1")
            << QByteArray("; f\xFCr\r\n[Mill]\r\nDefaultDir=/nc/M\xC3\xBCller/\r\n")
            << "Mill" << "DefaultDir" << QString::fromUtf8("/nc/Müller/");
    }
    void latin1_lines_read_and_kept()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        write_file(file);
        ProfileFile ini(path_);
        QCOMPARE(ini.read_string(section, key), expected);
        QVERIFY(ini.write_string("Tolvane", "LastMachine", "Lathe"));
        // The appended section is the only change; every earlier byte, whatever its encoding, is
        // written back as it was read.
        QCOMPARE(file_text(), file + "[Tolvane]\r\nLastMachine=Lathe\r\n");
        // Rereading the rewritten file gives the same text, so the round trip left the encoding of
        // that line alone.
        QCOMPARE(ProfileFile(path_).read_string(section, key), expected);
    }

    void latin1_machine_keeps_its_name()
    {
        write_file("[Tolvane]\r\nLastMachine=M\xFCller\r\n[M\xFCller]\r\nCommPort=4\r\n");
        ProfileFile ini(path_);
        const QString name = QString::fromUtf8("Müller");
        // The Latin-1 header reads as "Müller", and that decoded name is what later writes use to
        // find the section.
        QCOMPARE(ini.section_names(), QStringList({"Tolvane", name}));
        QCOMPARE(ini.read_string("Tolvane", "LastMachine"), name);
        QVERIFY(ini.write_string(name, "CommPort", "5"));
        QVERIFY(ini.write_string(name, "DefaultDir", QString::fromUtf8("/nc/Müller/")));
        QVERIFY(ini.write_string("Tolvane", "LastMachine", name));
        // The file is Latin-1: changed and new lines stay Latin-1.
        QCOMPARE(file_text(), QByteArray("[Tolvane]\r\nLastMachine=M\xFCller\r\n[M\xFCller]\r\n"
                                         "CommPort=5\r\nDefaultDir=/nc/M\xFCller/\r\n"));
        // Latin-1 bytes that would read as UTF-8 are not written as Latin-1.
        QVERIFY(ini.write_string(name, "Note", QString::fromUtf8("Ã©")));
        // "Ã©" in Latin-1 is C3 A9, a valid UTF-8 pair that would read back as a different
        // character; reading back "Ã©" shows the line was not written as Latin-1.
        QCOMPARE(ProfileFile(path_).read_string(name, "Note"), QString::fromUtf8("Ã©"));
        // A text Latin-1 cannot hold is written as UTF-8 and still reads back.
        QVERIFY(ini.write_string(name, "Title", QString::fromUtf8("Fräse €")));
        QCOMPARE(ProfileFile(path_).read_string(name, "Title"), QString::fromUtf8("Fräse €"));
        // The UTF-8 lines added after it left the Latin-1 CommPort line as it was.
        QCOMPARE(ProfileFile(path_).read_string(name, "CommPort"), QString("5"));
    }

    void utf8_file_gets_utf8_lines()
    {
        // The file opens with the UTF-8 byte-order mark and has a UTF-8 section name.
        write_file("\xEF\xBB\xBF[Fr\xC3\xA4se]\r\nCommPort=4\r\n");
        ProfileFile ini(path_);
        const QString name = QString::fromUtf8("Fräse");
        QCOMPARE(ini.section_names(), QStringList({name}));
        QVERIFY(ini.write_string(name, "DefaultDir", QString::fromUtf8("/nc/Fräse/")));
        // In a UTF-8 file, new lines are written in UTF-8 and the byte-order mark stays in front.
        QCOMPARE(file_text(), QByteArray("\xEF\xBB\xBF[Fr\xC3\xA4se]\r\nCommPort=4\r\n"
                                         "DefaultDir=/nc/Fr\xC3\xA4se/\r\n"));
    }

    void sections_differing_in_case_are_one()
    {
        write_file("[Mill]\r\nCommPort=1\r\n[Lathe]\r\nCommPort=2\r\n[MILL]\r\nCommPort=3\r\n"
                   "Extra=x\r\n[mill]\r\n");
        ProfileFile ini(path_);
        // Only the first spelling of each name counts as a section; [MILL] and [mill] are
        // duplicates of [Mill].
        QCOMPARE(ini.section_names(), QStringList({"Mill", "Lathe"}));
        // Keys in a duplicate are not seen: Extra exists only under [MILL], so it reads as the
        // default.
        QCOMPARE(ini.read_string("mill", "Extra", "none"), QString("none"));
        QCOMPARE(ini.key_names("MILL"), QStringList({"CommPort"}));
        const auto dups = ini.duplicate_sections();
        QCOMPARE(dups.size(), size_t(2));
        QCOMPARE(dups[0].name, QString("MILL"));
        QCOMPARE(dups[0].first, QString("Mill"));
        // Line numbers count from 1: [MILL] is the fifth line of the file and [mill] the eighth.
        QCOMPARE(dups[0].line, 5);
        QCOMPARE(dups[1].name, QString("mill"));
        QCOMPARE(dups[1].line, 8);

        QVERIFY(ini.write_string("MILL", "CommPort", "9"));
        // The write goes to the first section, [Mill]; the duplicate's lines stay as they were.
        QCOMPARE(ProfileFile(path_).read_string("Mill", "CommPort"), QString("9"));
        QVERIFY(file_text().contains("[MILL]\r\nCommPort=3\r\n"));

        // Removing the machine removes its duplicates, so it does not come back.
        QVERIFY(ini.erase_section("mill"));
        // erase_section with any case removes [Mill], [MILL] and [mill] with all their lines,
        // leaving only [Lathe].
        QCOMPARE(file_text(), QByteArray("[Lathe]\r\nCommPort=2\r\n"));
        QVERIFY(ProfileFile(path_).duplicate_sections().empty());
    }

    void erase_section_and_key()
    {
        write_file("[A]\nK=1\nL=2\n[B]\nM=3\n");
        ProfileFile ini(path_);
        QVERIFY(ini.erase_key("a", "k"));
        QVERIFY(ini.erase_section("B"));
        // Erasing a key drops its line, erasing a section drops its header and keys, and the
        // rewrite uses CRLF throughout.
        QCOMPARE(file_text(), QByteArray("[A]\r\nL=2\r\n"));
    }

    void batch_writes_once_and_can_be_discarded()
    {
        write_file("[A]\nK=1\n");
        ProfileFile ini(path_);
        // Between begin_batch and commit_batch or discard_batch, writes and erases change only the
        // in-memory copy.
        ini.begin_batch();
        QVERIFY(ini.write_string("A", "K", "2"));
        QVERIFY(ini.write_string("B", "M", "3"));
        QVERIFY(ini.erase_key("A", "K"));
        QCOMPARE(file_text(), QByteArray("[A]\nK=1\n"));  // nothing on disk yet
        QCOMPARE(ini.read_string("B", "M"), QString("3"));  // the batch reads its own writes
        // Discarding drops all three changes, so K is back to 1, as on disk.
        ini.discard_batch();
        QCOMPARE(ini.read_string("A", "K"), QString("1"));
        ini.begin_batch();
        QVERIFY(ini.write_string("B", "M", "3"));
        // One commit writes the whole file once with the batch's changes, in CRLF.
        QVERIFY(ini.commit_batch());
        QCOMPARE(file_text(), QByteArray("[A]\r\nK=1\r\n[B]\r\nM=3\r\n"));
        // A commit that cannot write leaves the file as it was.
        ini.begin_batch();
        QVERIFY(ini.write_string("A", "K", "9"));
        // Owner read only, so the commit cannot write.
        QFile::setPermissions(path_, QFile::ReadOwner);
        QVERIFY(!ini.commit_batch());
        QVERIFY(!ini.error().isEmpty());
        QCOMPARE(file_text(), QByteArray("[A]\r\nK=1\r\n[B]\r\nM=3\r\n"));
    }

    void rename_and_reorder_sections_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("op");  // "rename from to" or "order a b ..."
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("after");
        // Tolvane comes ahead of the machines, blank lines follow X=1 and P=1, and [Dirs] lies
        // between Mill and Lathe.
        const QByteArray file = "; top\n[Tolvane]\nX=1\n\n[Mill]\nP=1\n\n[Dirs]\nDir1=a,/b\n[Lathe]\nP=2\n";
        QTest::newRow("rename keeps the rest") << file << "rename mill Turn" << true
            << QByteArray("; top\r\n[Tolvane]\r\nX=1\r\n\r\n[Turn]\r\nP=1\r\n\r\n[Dirs]\r\nDir1=a,/b\r\n[Lathe]\r\nP=2\r\n");
        // LATHE names an existing section when case is ignored, so the rename is refused and the
        // file stays byte for byte, still with LF endings.
        QTest::newRow("rename onto another") << file << "rename Mill LATHE" << false << file;
        QTest::newRow("rename missing") << file << "rename Router X" << false << file;
        QTest::newRow("reorder machines") << file << "order Lathe Mill" << true
            << QByteArray("; top\r\n[Tolvane]\r\nX=1\r\n\r\n[Lathe]\r\nP=2\r\n[Mill]\r\nP=1\r\n\r\n[Dirs]\r\nDir1=a,/b\r\n");
        QTest::newRow("reorder missing") << file << "order Lathe Router" << false << file;
    }

    void rename_and_reorder_sections()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, op);
        QFETCH(bool, ok);
        QFETCH(QByteArray, after);
        write_file(before);
        ProfileFile ini(path_);
        const QStringList words = op.split(' ');
        // The first word of op picks the call; for "order" the remaining words are the wanted
        // sequence.
        const bool done = words[0] == "rename" ? ini.rename_section(words[1], words[2])
                                               : ini.reorder_sections(words.mid(1));
        QCOMPARE(done, ok);
        QCOMPARE(file_text(), after);
    }
};

QTEST_GUILESS_MAIN(ProfileFileTest)
#include "test_profile_file.moc"
