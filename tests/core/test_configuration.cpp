// Loading a machine section: every check and normalisation of the load, the
// normalisation helpers, and the save writing back what the load reads.

#include "core/app_state.h"
#include "core/configuration.h"
#include "core/machine_record.h"
#include "core/paths.h"
#include "core/profile_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tolvane;

// Each check writes a fresh dnc.ini and loads its "Mill" section into a record. It reads the
// record back through machine_key_values, so every row checks the load and the key view together.
class ConfigurationTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // Loads one section holding `lines` and returns the key values the load leaves.
    QMap<QString, QString> load(const QByteArray& lines)
    {
        QFile f(dir_.filePath("dnc.ini"));
        // Truncate makes each call rewrite the file, so keys from an earlier row cannot reach a
        // later one.
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // Every file also has a [Tolvane] section with TabrinPath. The load reads it into
        // app().tabrin_path, which the last test checks.
        f.write("[Tolvane]\nTabrinPath=/opt/tabrin\n[Mill]\n" + lines);
        f.close();
        // The user data path ends in '/'. Event names without a folder end up inside it, and
        // load_checks swaps "DATA/" for this same path.
        app().user_data_path = dir_.path() + "/";
        MachineSettingsRecord r;
        load_machine_section(ProfileFile(f.fileName()), "Mill", r);
        QMap<QString, QString> values;
        // The key/value pairs go into a map, so a row can look up one key. A missing key then
        // reads as an empty string.
        for (const auto& [key, value] : machine_key_values(r))
            values[key] = value;
        return values;
    }

private Q_SLOTS:
    void load_checks_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // A missing parity key gives "E", but an empty value gives "N". A word is cut to its first
        // letter, so "ODD" gives "O".
        QTest::newRow("parity missing") << QByteArray() << "CommParity" << "E";
        QTest::newRow("parity empty") << QByteArray("CommParity=\n") << "CommParity" << "N";
        QTest::newRow("parity word") << QByteArray("CommParity=ODD\n") << "CommParity" << "O";
        // Out-of-range values do not all fall back the same way. Data bits 9 gives 7, stop bits 0
        // gives 2, and handshake -1 or 5 gives 0, while 3 is kept.
        QTest::newRow("data bits 9") << QByteArray("CommDataBits=9\n") << "CommDataBits" << "7";
        QTest::newRow("data bits 8") << QByteArray("CommDataBits=8\n") << "CommDataBits" << "8";
        QTest::newRow("stop bits 0") << QByteArray("CommStopBits=0\n") << "CommStopBits" << "2";
        QTest::newRow("EOB 3") << QByteArray("EOB=3\n") << "EOB" << "0";
        QTest::newRow("handshake -1") << QByteArray("CommHandshake=-1\n") << "CommHandshake" << "0";
        QTest::newRow("handshake 3 stays") << QByteArray("CommHandshake=3\n") << "CommHandshake" << "3";
        QTest::newRow("handshake 5") << QByteArray("CommHandshake=5\n") << "CommHandshake" << "0";
        QTest::newRow("baud not a number") << QByteArray("CommBaudRate=fast\n") << "CommBaudRate" << "4800";
        // The renumber checks are not symmetric. Start 0 becomes 5 and increment 101 becomes 5,
        // but increment 0 is kept as 0.
        QTest::newRow("renumber start 0") << QByteArray("RenumberStart=0\n") << "RenumberStart" << "5";
        QTest::newRow("renumber increment 0") << QByteArray("RenumberIncrement=0\n") << "RenumberIncrement" << "0";
        QTest::newRow("renumber increment 101") << QByteArray("RenumberIncrement=101\n") << "RenumberIncrement" << "5";
        // A seconds value out of range gives 0, which differs from the 2 used when the key is
        // missing.
        QTest::newRow("seconds 31") << QByteArray("AutoReceiveSeconds=31\n") << "AutoReceiveSeconds" << "0";
        QTest::newRow("seconds default") << QByteArray() << "AutoReceiveSeconds" << "2";
        // Buffer sizes outside their range come back as the values shown. A small InBuffer gives
        // 1024 and a large OutBuffer gives 125000.
        QTest::newRow("in buffer 100") << QByteArray("InBuffer=100\n") << "InBuffer" << "1024";
        QTest::newRow("out buffer 200000") << QByteArray("OutBuffer=200000\n") << "OutBuffer" << "125000";
        // FileType=2 turns both AutoServe and WaitForSignal off, even with WaitForSignal=1 in the
        // file. In other files AutoServe=1 turns WaitForSignal on.
        QTest::newRow("mazatrol turns auto serve off")
            << QByteArray("FileType=2\nAutoServe=1\n") << "AutoServe" << "0";
        QTest::newRow("mazatrol turns wait off")
            << QByteArray("FileType=2\nAutoServe=1\nWaitForSignal=1\n") << "WaitForSignal" << "0";
        QTest::newRow("auto serve sets wait")
            << QByteArray("AutoServe=1\nWaitForSignal=0\n") << "WaitForSignal" << "1";
        // Three spellings, "nc", "*.nc" and ".nc", all become ".nc". An empty value becomes ".*",
        // and FilterFiles stays 1 even then.
        QTest::newRow("ext nc") << QByteArray("DefaultExt=nc\n") << "DefaultExt" << ".nc";
        QTest::newRow("ext *.nc") << QByteArray("DefaultExt=*.nc\n") << "DefaultExt" << ".nc";
        QTest::newRow("ext .nc") << QByteArray("DefaultExt=.nc\n") << "DefaultExt" << ".nc";
        QTest::newRow("ext empty") << QByteArray("DefaultExt=\n") << "DefaultExt" << ".*";
        QTest::newRow("filter with empty ext") << QByteArray("DefaultExt=\nFilterFiles=1\n") << "FilterFiles" << "1";
        // A folder gets a trailing '/' unless its last part holds a dot, as in "nc.v2".
        QTest::newRow("folder gets slash") << QByteArray("DefaultDir=/srv/nc\n") << "DefaultDir" << "/srv/nc/";
        QTest::newRow("folder with extension") << QByteArray("DefaultDir=/srv/nc.v2\n") << "DefaultDir" << "/srv/nc.v2";
        QTest::newRow("save folder") << QByteArray("DefaultSaveDir=/srv/in/\n") << "DefaultSaveDir" << "/srv/in/";
        QTest::newRow("backup folder") << QByteArray("BackupDirectory=/srv/bak\n") << "BackupDirectory" << "/srv/bak/";
        // A plain event file name is placed in the user data path, while a name that already has a
        // folder is kept.
        QTest::newRow("send event plain name") << QByteArray("SendEvent=start.pcu\n") << "SendEvent" << "DATA/start.pcu";
        QTest::newRow("send event with folder") << QByteArray("SendEvent=/s/start.pcu\n") << "SendEvent" << "/s/start.pcu";
        QTest::newRow("receive event plain name") << QByteArray("ReceiveEvent=rx.bas\n") << "ReceiveEvent" << "DATA/rx.bas";
        // The key is read as spelled "UseSubprograms" in the file, and the key view names it
        // "UseSubPrograms".
        QTest::newRow("key spelled otherwise") << QByteArray("UseSubprograms=1\n") << "UseSubPrograms" << "1";
        // SendByLine=1 in the file still comes back as 0.
        QTest::newRow("send by line never read") << QByteArray("SendByLine=1\n") << "SendByLine" << "0";
        // The rows from here to the boolean ones check values the load gives when the key is
        // absent.
        QTest::newRow("get command default") << QByteArray() << "GetCommand" << "(G*";
        QTest::newRow("comment chars default") << QByteArray() << "StartCommentChar" << "(";
        QTest::newRow("DC4 end default") << QByteArray() << "EndChar20" << "1";
        QTest::newRow("max log default") << QByteArray() << "MaxLog" << "6";
        QTest::newRow("log program default") << QByteArray() << "LogProgNumber" << "O0099";
        // The rows expect 1 both for the non-numeric "yes" and for the non-zero 7.
        QTest::newRow("bool not a number") << QByteArray("SendChar20=yes\n") << "SendChar20" << "1";
        QTest::newRow("bool non-zero") << QByteArray("StripComments=7\n") << "StripComments" << "1";
    }
    void load_checks()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        // "DATA/" in an expected value becomes the temporary folder plus '/', which matches
        // user_data_path in load.
        QCOMPARE(load(lines).value(key), QString(expected).replace("DATA/", dir_.path() + "/"));
    }

    void normalisation_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        // The rows add '/' to "/a.b/nc", but not to the empty string or the bare "NC". They also
        // add none to a path whose last part has a dot, such as "tabrin.exe".
        QTest::newRow("folder empty") << "folder" << "" << "";
        QTest::newRow("folder no slash") << "folder" << "NC" << "NC";
        QTest::newRow("folder ends in slash") << "folder" << "/nc/" << "/nc/";
        QTest::newRow("folder program path") << "folder" << "/opt/tabrin/tabrin.exe" << "/opt/tabrin/tabrin.exe";
        QTest::newRow("folder dot in parent only") << "folder" << "/a.b/nc" << "/a.b/nc/";
        QTest::newRow("ext dot star") << "ext" << ".*" << ".*";
        // Only the extension of "prog.nc" is kept, with its dot, and ".*" passes through
        // unchanged.
        QTest::newRow("ext name.nc") << "ext" << "prog.nc" << ".nc";
    }
    void normalisation()
    {
        QFETCH(QString, kind);
        QFETCH(QString, in);
        QFETCH(QString, out);
        // The kind column chooses which helper runs, so both helpers share one table.
        QCOMPARE(kind == "folder" ? normalize_folder(in) : normalize_extension(in), out);
    }

    void tabrin_path_is_read_as_a_folder()
    {
        // Loading any section, even an empty one, reads TabrinPath as a folder. "/opt/tabrin"
        // becomes "/opt/tabrin/".
        load({});
        QCOMPARE(app().tabrin_path, QString("/opt/tabrin/"));
    }
};

QTEST_GUILESS_MAIN(ConfigurationTest)
#include "test_configuration.moc"
