// The file service on a running headless system: names in the machine's
// folders, the requested file or the not-found program, saving with backups,
// the saved-files log, the deferred message and the remote name.

#include "core/app_state.h"
#include "core/machine_table.h"
#include "core/startup.h"
#include "headless/headless_app_view.h"
#include "headless/headless_machine_view.h"
#include "serve/file_service.h"
#include "serve/nc_text_file.h"
#include "serve_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tolvane;
using namespace tolvane::test;

// Tests the file service for machine 0 of a headless system that is started fresh for each test.
// The system runs in a temporary data folder whose dnc.ini gives a Mill section its read, save and
// backup folders. Each test calls a service function and then checks the name it returns, the
// bytes on disk, and the editor's lines, status or recorded errors. init builds the folders and
// starts the system. cleanup destroys the machine table and resets the pending note, the list
// folder and the service settings, so one test's changes cannot reach the next.
class FileServiceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    // Given to start_system: its errors list collects the errors the system reports, and its
    // list_folder is the file-list folder that an empty save folder falls back to.
    ErrorRecordingView view_;

    // Joins a relative name under the temporary folder, e.g. path("read/O1234.nc"); expected names
    // in the data rows are written this way.
    QString path(const QString& name) const { return dir_->path() + '/' + name; }
    // The static_cast relies on machine 0's view being a HeadlessMachineView, as it is on a
    // headless system; any other view type would make the cast undefined.
    HeadlessMachineView& editor() { return static_cast<HeadlessMachineView&>(*machine_view(0)); }
    MachineSettingsRecord& rec() { return machine_record(0); }
    // Runs queued events so updates that arrive later (nc_filename, the status text, errors) can
    // be seen; tests call it before checking those.
    void settle() { QCoreApplication::processEvents(); }

private Q_SLOTS:
    void init()
    {
        // A new temporary folder per test; assigning it destroys the previous one and removes that
        // folder's files.
        dir_ = std::make_unique<QTemporaryDir>();
        // "list" is not named in dnc.ini; it only serves as the file-list folder that tests assign
        // to the view.
        for (const char* d : {"read", "save", "bak", "old", "list"})
            QDir(dir_->path()).mkdir(d);
        // Folder values end in '/' and DefaultExt carries its dot, so the service can append names
        // and extensions directly; MaxLog=2 limits the saved-files log.
        write_bytes(path("dnc.ini"),
                    QStringLiteral("[Mill]\nDefaultDir=%1/read/\nDefaultSaveDir=%1/save/\n"
                                   "BackupDirectory=%1/bak/\nDefaultExt=.nc\nMaxLog=2\n")
                        .arg(dir_->path())
                        .toUtf8());
        StartOptions options;
        options.data_dir = dir_->path();
        // data_dir puts dnc.ini, notfound.nc and log.nc directly in the temporary folder, which is
        // where the tests look for them.
        QVERIFY(start_system(&view_, options));
        // Clears any note and error left by startup, so each test sees only what it caused.
        set_pending_note(QString());
        view_.errors.clear();
    }
    void cleanup()
    {
        destroy_machine_table();
        set_pending_note(QString());
        view_.list_folder.clear();
        app().service = ServiceSettings();
    }

    void filename_from_request_data()
    {
        // kind 2 asks for the read (get) folder and kind 1 for the save folder; command is the
        // request marker searched for in line.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("expected");  // below the data folder
        QTest::newRow("get in the read folder") << 2 << "(G* O1234)" << "(G*" << "read/O1234.nc";
        QTest::newRow("save in the save folder") << 1 << "(S* PART5)" << "(S*" << "save/PART5.nc";
        // An empty request gets the name "temp" plus the default extension.
        QTest::newRow("nothing named") << 2 << "(G*)" << "(G*" << "read/temp.nc";
        // "old" exists: the folder matches without regard to case.
        QTest::newRow("relative folder from the read folder") << 2 << "(G* ../OLD/X1)" << "(G*"
                                                              << "old/X1.nc";
        // The backslashes are treated as folder separators, so this row resolves to the same file
        // as the row above.
        QTest::newRow("backslashes from the control") << 2 << "(G* ..\\old\\X1)" << "(G*"
                                                      << "old/X1.nc";
        QTest::newRow("sub folder of the save folder") << 1 << "(S* P/10)" << "(S*" << "save/P/10.nc";
        // A line without the command gives a null name, which the comparison below expects when
        // the expected value is empty.
        QTest::newRow("no request") << 2 << "G01 X5" << "(G*" << "";
    }
    void filename_from_request()
    {
        QFETCH(int, kind);
        QFETCH(QString, line);
        QFETCH(QString, command);
        QFETCH(QString, expected);
        QCOMPARE(tolvane::filename_from_request(0, kind, line, command),
                 expected.isEmpty() ? QString() : path(expected));
    }

    // An absolute name keeps its folder and still receives the default extension.
    void absolute_name_keeps_its_folder()
    {
        QCOMPARE(tolvane::filename_from_request(0, 2, "(G* /srv/nc/A1)", "(G*"),
                 QString("/srv/nc/A1.nc"));
    }

    // With DefaultSaveDirectory empty, the save kind falls back to the file-list folder plus '/',
    // while the read kind keeps its own folder.
    void empty_save_folder_uses_file_list_folder()
    {
        rec().DefaultSaveDirectory.clear();
        view_.list_folder = path("list");
        QCOMPARE(machine_default_directory(0, 1), path("list/"));
        QCOMPARE(machine_default_directory(0, 2), path("read/"));
    }

    // In O and colon style the program number is zero-padded to four digits: O12 gives 0012, O1.5
    // drops the fraction to 0001, and a bare O gives 0000. O style matches only at the start of
    // the line, and an empty line gives temp.nc.
    void autosave_filename_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");  // below the save folder
        QTest::newRow("marker") << "(A*" << "" << "(A* PART6)" << "PART6.nc";
        QTest::newRow("marker with prefix") << "(A*" << "M1_" << "(A* PART6)" << "M1_PART6.nc";
        QTest::newRow("O style") << "O" << "" << "O12 (FLANGE)" << "0012.nc";
        QTest::newRow("O style with prefix") << "O" << "M1_" << "O12 (FLANGE)" << "M1_0012.nc";
        QTest::newRow("colon style") << ":" << "" << ":345" << "0345.nc";
        QTest::newRow("O style fraction") << "O" << "" << "O1.5 (TEST)" << "0001.nc";
        QTest::newRow("O style without number") << "O" << "" << "O" << "0000.nc";
        QTest::newRow("O style must begin the line") << "O" << "" << "N5 O7" << "";
        QTest::newRow("empty line") << "(A*" << "" << "" << "temp.nc";
    }
    void autosave_filename()
    {
        QFETCH(QString, command);
        QFETCH(QString, prefix);
        QFETCH(QString, line);
        QFETCH(QString, expected);
        rec().AutoSaveCommand = command;
        rec().AutoSavePrefix = prefix;
        QCOMPARE(tolvane::autosave_filename(0, line),
                 expected.isEmpty() ? QString() : path("save/" + expected));
    }

    void get_file_loads_an_existing_file_data()
    {
        // The same five lines are expected whatever the line ending, including a file with no
        // final line end.
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("CR LF") << QByteArray("%\r\nO1234\r\nG0 X1\r\nM30\r\n%\r\n");
        QTest::newRow("LF") << QByteArray("%\nO1234\nG0 X1\nM30\n%\n");
        QTest::newRow("no final line end") << QByteArray("%\nO1234\nG0 X1\nM30\n%");
    }
    void get_file_loads_an_existing_file()
    {
        QFETCH(QByteArray, bytes);
        write_bytes(path("read/O1234.nc"), bytes);
        QVERIFY(get_file(0, path("read/O1234.nc")));
        QCOMPARE(editor().lines(), QStringList({"%", "O1234", "G0 X1", "M30", "%"}));
        // nc_filename and memo_modified are checked only after events have run.
        settle();
        QCOMPARE(rec().nc_filename, path("read/O1234.nc"));
        QVERIFY(!rec().memo_modified);
    }

    // A folder in place of the requested file is reported as FILE NOT FOUND; PATH NOT FOUND is
    // reported only when the folder itself is missing.
    void get_file_serves_not_found_data()
    {
        QTest::addColumn<QString>("requested");
        QTest::addColumn<QString>("fourth");
        QTest::newRow("file missing") << "read/A7.nc" << "(FILE NOT FOUND)";
        QTest::newRow("folder missing") << "nowhere/A7.nc" << "(PATH NOT FOUND)";
        QTest::newRow("a folder, not a file") << "old" << "(FILE NOT FOUND)";
    }
    void get_file_serves_not_found()
    {
        QFETCH(QString, requested);
        QFETCH(QString, fourth);
        // get_file returns false but still loads a six-line program: O0099, the requested file
        // name in parentheses and the reason on the fourth line. The same program is written to
        // notfound.nc in the data folder.
        QVERIFY(!get_file(0, path(requested)));
        const QString name = QFileInfo(path(requested)).fileName();
        const QStringList expected = {"%", "O0099", "(" + name + ")", fourth, "M30", "%"};
        QCOMPARE(editor().lines(), expected);
        QCOMPARE(file_bytes(path("notfound.nc")), nc_file_bytes(expected));
    }

    void get_file_serves_not_found_when_it_cannot_be_written()
    {
        // notfound.nc is a folder here: the program still reaches the editor.
        QVERIFY(QDir(dir_->path()).mkdir("notfound.nc"));
        // Writing notfound.nc fails here, but the editor still gets the program and
        // global_filename still names notfound.nc.
        QVERIFY(!get_file(0, path("read/B1.nc")));
        QCOMPARE(editor().lines(),
                 QStringList({"%", "O0099", "(B1.nc)", "(FILE NOT FOUND)", "M30", "%"}));
        QCOMPARE(rec().global_filename, path("notfound.nc"));
    }

    // Each of the three saves adds the next numbered copy, -01 to -03, in the backup folder,
    // holding the program just written with CR LF line ends. The target keeps a single file.
    void auto_save_writes_program_and_numbered_backups()
    {
        editor().set_lines({"%", "O0012", "G0 X1", "M30", "%"});
        for (const char* copy : {"0012-01.nc", "0012-02.nc", "0012-03.nc"}) {
            QVERIFY(auto_save_file(0, path("save/0012.nc")));
            QCOMPARE(file_bytes(path("bak/") + copy), QByteArray("%\r\nO0012\r\nG0 X1\r\nM30\r\n%\r\n"));
        }
        QCOMPARE(file_bytes(path("save/0012.nc")), QByteArray("%\r\nO0012\r\nG0 X1\r\nM30\r\n%\r\n"));
        QCOMPARE(QDir(path("bak")).entryList(QDir::Files).size(), 3);
        // No temporary files are left behind.
        QCOMPARE(QDir(path("save")).entryList(QDir::Files), QStringList({"0012.nc"}));
        settle();
        QCOMPARE(rec().nc_filename, path("save/0012.nc"));
        QCOMPARE(editor().status(), QString("File Saved"));
    }

    void auto_save_bare_name_goes_to_save_folder_data()
    {
        QTest::addColumn<QString>("save_dir");
        QTest::addColumn<QString>("expected");
        QTest::newRow("save folder") << "save/" << "save/P9.nc";
        QTest::newRow("no save folder: the file list's folder") << "" << "list/P9.nc";
    }
    // The backup folder is cleared, so only where the bare name lands is checked.
    void auto_save_bare_name_goes_to_save_folder()
    {
        QFETCH(QString, save_dir);
        QFETCH(QString, expected);
        rec().DefaultSaveDirectory = save_dir.isEmpty() ? QString() : path(save_dir);
        view_.list_folder = path("list");
        rec().backup_directory.clear();
        editor().set_lines({"G1"});
        QVERIFY(auto_save_file(0, "P9.nc"));
        QCOMPARE(file_bytes(path(expected)), QByteArray("G1\r\n"));
    }

    // The missing folder is not created. The message waits in the pending note until
    // show_pending_note moves it to the editor status, which is seen after settle.
    void auto_save_missing_folder_leaves_deferred_message()
    {
        editor().set_lines({"G1"});
        QVERIFY(!auto_save_file(0, path("save/nowhere/A.nc")));
        QVERIFY(!QFileInfo::exists(path("save/nowhere")));
        QCOMPARE(pending_note(), QString("Save Path Does Not Exist"));
        show_pending_note();
        QCOMPARE(pending_note(), QString());
        settle();
        QCOMPARE(editor().status(), QString("Save Path Does Not Exist"));
    }

    // When the target is a folder, save_editor_to returns WriteFailed. The editor lines and
    // memo_modified stay as they were, one error naming the file is reported, and no backup is
    // made.
    void failed_write_keeps_earlier_file_and_editor()
    {
        // The target is a folder: the write fails, nothing is replaced.
        QVERIFY(QDir(path("save")).mkdir("BUSY.nc"));
        editor().set_lines({"N1 G1", "N2 G2"});
        editor().set_modified(true);
        rec().memo_modified = true;
        QCOMPARE(save_editor_to(0, path("save/BUSY.nc")), SaveOutcome::WriteFailed);
        QVERIFY(QFileInfo(path("save/BUSY.nc")).isDir());
        QCOMPARE(editor().lines(), QStringList({"N1 G1", "N2 G2"}));
        QVERIFY(rec().memo_modified);
        settle();
        QCOMPARE(view_.errors.size(), 1);
        QVERIFY(view_.errors[0].contains("BUSY.nc"));
        QVERIFY(QDir(path("bak")).entryList(QDir::Files).isEmpty());
    }

    // With MAX_LOG at 2, three saves leave two entries, newest first, under a three-line header
    // and above a closing "%". Each entry holds the upper-cased path and a size in characters:
    // "(C)" plus CR LF is 5.
    void saved_files_log_keeps_newest_entries()
    {
        rec().MAX_LOG = 2;
        for (const char* name : {"A", "B", "C"}) {
            editor().set_lines({QString("(%1)").arg(name)});
            QVERIFY(auto_save_file(0, path(QString("save/%1.nc").arg(name))));
            log_saved_file(0, path(QString("save/%1.nc").arg(name)));
        }
        QStringList log;
        QVERIFY(read_nc_lines(path("log.nc"), &log).ok);
        QCOMPARE(log.size(), 6);
        QCOMPARE(log.mid(0, 3), QStringList({"%", "(L* )", "(SAVED FILES LOG)"}));
        QVERIFY(log[3].startsWith("(" + path("save/C.nc").toUpper() + " "));
        QVERIFY(log[3].endsWith(" 5CHARS)"));  // "(C)" and CR LF
        QVERIFY(log[4].startsWith("(" + path("save/B.nc").toUpper() + " "));
        QCOMPARE(log[5], QString("%"));
        QVERIFY(file_bytes(path("log.nc")).endsWith("\r\n%\r\n"));
    }

    // A logged file that does not exist is recorded with the size -1.
    void log_entry_of_missing_file_has_size_minus_one()
    {
        log_saved_file(0, path("save/GONE.nc"));
        QStringList log;
        QVERIFY(read_nc_lines(path("log.nc"), &log).ok);
        QVERIFY(log[3].endsWith(" -1CHARS)"));
    }

    // The default extension is added only when the name has none, and ".*" adds nothing. The save
    // folder goes in front unless the name is absolute.
    void complete_remote_filename_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("extension and folder") << ".nc" << "P1" << "save/P1.nc";
        QTest::newRow("own extension") << ".nc" << "P1.TAP" << "save/P1.TAP";
        QTest::newRow("star extension") << ".*" << "P1" << "save/P1";
        QTest::newRow("own folder kept") << ".nc" << "/srv/P1" << "/srv/P1.nc";
    }
    void complete_remote_filename()
    {
        QFETCH(QString, extension);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        rec().DefaultExtension = extension;
        QCOMPARE(tolvane::complete_remote_filename(name),
                 expected.startsWith('/') ? expected : path(expected));
    }
};

QTEST_GUILESS_MAIN(FileServiceTest)
#include "test_file_service.moc"
