// The machine table's shape in both modes, the start-up's handling of the
// machine list, and the writes at close and from the configuration save.

#include "core/app_state.h"
#include "core/configuration.h"
#include "core/machine_table.h"
#include "core/profile_file.h"
#include "core/startup.h"
#include "headless/headless_app_view.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tolvane;

// Each test starts the system on a fresh dnc.ini. Messages go to a headless view, and app() state
// persists between tests, so cleanup resets what the tests change.
class MachineTableTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    // The view keeps the last message shown, which the missing-file and read-only tests inspect.
    HeadlessAppView view_;

    QString ini_path() const { return dir_->filePath("dnc.ini"); }
    void write_ini(const QByteArray& text)
    {
        QFile f(ini_path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    QByteArray ini_text() const
    {
        QFile f(ini_path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void start(const QString& machine_name = {})
    {
        StartOptions options;
        options.data_dir = dir_->path();
        options.machine_name = machine_name;
        QVERIFY(start_system(&view_, options));
    }

private Q_SLOTS:
    // Replacing the pointer deletes the previous QTemporaryDir, which removes its folder, so each
    // test begins with no dnc.ini.
    void init() { dir_ = std::make_unique<QTemporaryDir>(); }
    void cleanup()
    {
        destroy_machine_table();
        // This undoes the read-only permission that read_only_file_loses_nothing sets.
        QFile::setPermissions(ini_path(), QFile::ReadOwner | QFile::WriteOwner);
        app().use_remote_app = false;
    }

    void table_shape_data()
    {
        QTest::addColumn<bool>("multi");
        QTest::addColumn<int>("entries");
        QTest::newRow("single-machine mode") << false << 1;
        QTest::newRow("multi-machine mode") << true << 3;
    }
    void table_shape()
    {
        QFETCH(bool, multi);
        QFETCH(int, entries);
        // The file has five sections, but only Mill, Lathe and Router count as machines. "[dirs]"
        // and the upper case "[TOLVANE]" are left out.
        write_ini(QByteArray("[Tolvane]\nMultiServer=") + (multi ? "1" : "0") +
                  "\n[Mill]\n[dirs]\nDir1=a,/tmp\n[TOLVANE]\n[Lathe]\n[Router]\n");
        start();
        QCOMPARE(app().machine_count, 3);
        QCOMPARE(app().machine_names, QStringList({"Mill", "Lathe", "Router"}));
        // Single-machine mode keeps one entry, while multi-machine mode keeps one entry per
        // machine.
        QCOMPARE(machine_entries(), entries);
        QCOMPARE(last_machine_index(), entries - 1);
        // In multi-machine mode the current machine becomes 2, while single-machine mode stays on
        // 0.
        select_machine(2);
        QCOMPARE(get_current_machine(), multi ? 2 : 0);
        // Single-machine mode reloads entry 0 from the chosen machine's section.
        QCOMPARE(machine_record(get_current_machine()).global_machinename, QString("Router"));
        // Index 7 is beyond the table, and the row expects the current machine to fall back to 0.
        select_machine(7);
        QCOMPARE(get_current_machine(), 0);
        for (int i = 0; i <= last_machine_index(); ++i) {
            QCOMPARE(machine_record(i).global_loop_count, 0);  // until the first send
            QVERIFY(machine_record(i).xon);
            QCOMPARE(machine_record(i).global_input_line_number, 1);
        }
    }

    void selects_last_machine_then_command_line_data()
    {
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no last machine") << "" << "" << "Mill";
        QTest::newRow("last machine") << "Lathe" << "" << "Lathe";
        // LastMachine is used only when it names a section. Empty, "0" and an unknown name all
        // select the first machine, Mill.
        QTest::newRow("last machine 0 ignored") << "0" << "" << "Mill";
        QTest::newRow("unknown last machine") << "Gone" << "" << "Mill";
        // The command line name is matched without regard to case, and it takes priority over
        // LastMachine.
        QTest::newRow("command line wins") << "Lathe" << "router" << "Router";
    }
    void selects_last_machine_then_command_line()
    {
        QFETCH(QString, last);
        QFETCH(QString, named);
        QFETCH(QString, expected);
        write_ini("[Tolvane]\nMultiServer=1\nLastMachine=" + last.toUtf8() +
                  "\n[Mill]\n[Lathe]\n[Router]\n");
        start(named);
        QCOMPARE(machine_record(get_current_machine()).global_machinename, expected);
    }

    void missing_file_starts_with_default_machine()
    {
        start();
        // Without a file, the message names the path it looked for. Start-up then writes a file
        // with one "Default" machine whose DefaultDir is the home folder plus '/'.
        QVERIFY(view_.last_message().contains("Can't Find INI file\n" + ini_path()));
        QCOMPARE(app().machine_names, QStringList({"Default"}));
        QCOMPARE(machine_entries(), 1);
        QCOMPARE(ProfileFile(ini_path()).read_string("Default", "DefaultDir"),
                 QDir::homePath() + "/");
        QCOMPARE(machine_record(0).DefaultReadDirectory, QDir::homePath() + "/");
    }

    void close_writes_layout_only_when_asked_data()
    {
        QTest::addColumn<QByteArray>("app_keys");
        QTest::addColumn<QStringList>("written");
        // With SaveLastMachine absent, close writes the last machine and the layout. PrintColumns
        // 2 from the layout replaces the file's 3, and MachineFileTab is written as 1 although the
        // layout passes 5.
        QTest::newRow("SaveLastMachine 1")
            << QByteArray("PrintColumns=3\n")
            << QStringList{"LastMachine=Lathe", "PrintColumns=2", "MachineFileTab=1", "ColumnSizes=1,2,3,4,"};
        // SplitterPercent is written only with SaveSplitterPosition=1, and 95.4 is written as 90.
        QTest::newRow("splitter kept")
            << QByteArray("SaveSplitterPosition=1\n")
            << QStringList{"SplitterPercent=90", "MachineFileTab=1"};
        // With SaveLastMachine=0 the row expects the file unchanged byte for byte.
        QTest::newRow("SaveLastMachine 0") << QByteArray("SaveLastMachine=0\n") << QStringList{};
    }
    void close_writes_layout_only_when_asked()
    {
        QFETCH(QByteArray, app_keys);
        QFETCH(QStringList, written);
        const QByteArray before = "[Tolvane]\nMultiServer=1\n" + app_keys + "[Mill]\n[Lathe]\n";
        write_ini(before);
        start();
        select_machine(1);
        CloseLayout layout;
        layout.print_columns = 2;
        layout.splitter_percent = 95.4;
        layout.machine_file_tab = 5;
        layout.column_sizes = "1,2,3,4,";
        close_system(layout);
        const QString text = QString::fromUtf8(ini_text());
        // An empty list means the whole file is compared. Otherwise each expected line is searched
        // for.
        if (written.isEmpty())
            QCOMPARE(ini_text(), before);
        for (const QString& line : written)
            QVERIFY2(text.contains(line + "\r\n"), qPrintable(text));
    }

    void save_writes_back_what_load_reads()
    {
        // The file mixes normalised values, a folder without '/' and a GetCommand ending in a
        // space, with fields changed in the record after loading.
        write_ini("[Tolvane]\n[Mill]\nCommBaudRate=9600\nDefaultDir=/srv/nc\nAutoServe=1\n"
                  "GetCommand=(GET \nStripChars=<13>\n");
        start();
        MachineSettingsRecord& r = machine_record(0);
        r.comm_port = 4;
        r.EndOnString = true;
        r.EndofReceiveString = "M30";
        QVERIFY(save_machine_settings(0));
        const auto saved = machine_key_values(r);
        // The record is reloaded from the saved file and compared key by key, so any key the save
        // writes differently from how the load reads it fails here.
        load_machine_settings(0);
        QCOMPARE(machine_key_values(machine_record(0)), saved);
        // The save also writes Version in the [Tolvane] section.
        QCOMPARE(ProfileFile(ini_path()).read_string("Tolvane", "Version"), QString(TOLVANE_VERSION));
    }

    void read_only_file_loses_nothing()
    {
        const QByteArray before("[Tolvane]\r\nMultiServer=1\r\n[Mill]\r\nCommPort=2\r\n");
        write_ini(before);
        start();
        // Write permission is removed only after start, so the start-up reads are not affected.
        QFile::setPermissions(ini_path(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        machine_record(0).comm_port = 5;
        // The save fails and reports read-only. The close that follows must also leave the file's
        // bytes, CRLF endings included, untouched.
        QVERIFY(!save_machine_settings(0));
        QVERIFY(view_.last_message().contains("read-only"));
        close_system(start_layout());
        QCOMPARE(ini_text(), before);
    }
};

QTEST_GUILESS_MAIN(MachineTableTest)
#include "test_machine_table.moc"
