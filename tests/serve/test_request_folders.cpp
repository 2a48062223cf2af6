// Names from a machine against the files of its folders on a running headless
// system: matched without regard to case, kept inside the request roots, and
// a reception that cannot be saved kept in the recovery folder.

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
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Tests how names sent by a machine are matched against its folders on a headless system, and that
// requests outside the request roots are refused. Each test starts from a data folder holding
// secret.nc and links in read/ and save/ that point out of those folders. outside_files snapshots
// every file outside the machine's own folders, so a refused request can be shown to have changed
// nothing. kSecret is the content of secret.nc, which must be unchanged after every refused
// request.
const QByteArray kSecret = "SECRET\r\n";

}  // namespace

class RequestFoldersTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    // Its list_folder stands for the folder shown in the window's file list, and its errors list
    // must stay empty for refused requests.
    ErrorRecordingView view_;

    QString path(const QString& name) const { return dir_->path() + '/' + name; }
    HeadlessMachineView& editor() { return static_cast<HeadlessMachineView&>(*machine_view(0)); }
    MachineSettingsRecord& rec() { return machine_record(0); }
    void settle() { QCoreApplication::processEvents(); }

    // Every file below the data folder that is not in the machine's own
    // folders, with its bytes.
    std::map<QString, QByteArray> outside_files() const
    {
        // Covers top-level files and files one level into other folders only. read/, save/ and
        // bak/ are skipped, and the out links inside them are skipped with them.
        std::map<QString, QByteArray> files;
        const QStringList own = {"read/", "save/", "bak/"};
        QDir dir(dir_->path());
        for (const QString& name : dir.entryList(QDir::Files | QDir::NoDotAndDotDot))
            files[name] = file_bytes(dir.filePath(name));
        for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (!own.contains(sub + '/'))
                for (const QString& name : QDir(dir.filePath(sub)).entryList(QDir::Files))
                    files[sub + '/' + name] = file_bytes(dir.filePath(sub + '/' + name));
        return files;
    }

private Q_SLOTS:
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        // mkpath also creates read/sub, which the folder-case row relies on.
        for (const char* d : {"read", "save", "bak", "old", "read/sub"})
            QVERIFY(QDir(dir_->path()).mkpath(d));
        write_bytes(path("dnc.ini"),
                    QStringLiteral("[Mill]\nDefaultDir=%1/read/\nDefaultSaveDir=%1/save/\n"
                                   "BackupDirectory=%1/bak/\nDefaultExt=.nc\n")
                        .arg(dir_->path())
                        .toUtf8());
        // secret.nc sits in the data folder, outside the read and save roots.
        write_bytes(path("secret.nc"), kSecret);
        write_bytes(path("old/X1.nc"), "%\r\nO1\r\n%\r\n");
        // Links that lead out of the roots: to a file, and to a folder.
        QVERIFY(QFile::link(path("secret.nc"), path("save/link.nc")));
        QVERIFY(QFile::link(path("secret.nc"), path("read/link.nc")));
        QVERIFY(QFile::link(dir_->path(), path("save/out")));
        QVERIFY(QFile::link(dir_->path(), path("read/out")));
        StartOptions options;
        options.data_dir = dir_->path();
        // The links exist before startup, so the system starts with them already in the folders.
        QVERIFY(start_system(&view_, options));
        set_pending_note(QString());
        view_.errors.clear();
    }
    void cleanup()
    {
        destroy_machine_table();
        set_pending_note(QString());
        app().service = ServiceSettings();
        view_.list_folder.clear();
    }

    // Names match without regard to case, and an exact spelling is preferred. When only case
    // differs, the first name in sorted order wins: "b.Nc" matches b.nc and B.NC and gives B.NC. A
    // name with no match keeps its own spelling.
    void names_match_without_regard_to_case_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");  // below the read folder
        QTest::newRow("lower case name") << ".nc" << "(G* o1234)" << "O1234.nc";
        QTest::newRow("upper case extension") << ".nc" << "(G* O1234.NC)" << "O1234.nc";
        QTest::newRow("DefaultExt in upper case") << ".NC" << "(G* O1234)" << "O1234.nc";
        QTest::newRow("exact spelling wins (a)") << ".nc" << "(G* a)" << "a.nc";
        QTest::newRow("exact spelling wins (A)") << ".nc" << "(G* A)" << "A.nc";
        QTest::newRow("first in sorted order") << ".nc" << "(G* b.Nc)" << "B.NC";
        QTest::newRow("folder in another case") << ".nc" << "(G* SUB/p1)" << "sub/P1.nc";
        QTest::newRow("missing name keeps its spelling") << ".nc" << "(G* New1)" << "New1.nc";
    }
    void names_match_without_regard_to_case()
    {
        QFETCH(QString, extension);
        QFETCH(QString, line);
        QFETCH(QString, expected);
        // Each file's content is its own name, so different spellings have distinct bytes.
        for (const char* name : {"O1234.nc", "A.nc", "a.nc", "b.nc", "B.NC", "sub/P1.nc"})
            write_bytes(path("read/") + name, name);
        rec().DefaultExtension = extension;
        QCOMPARE(filename_from_request(0, KindRead, line, "(G*"), path("read/" + expected));
    }

    // The request "part5" resolves to the existing PART5.nc. Saving as part5.NC replaces that file
    // instead of adding a second spelling, and the backup follows the existing series: -01 exists,
    // so -02 is written.
    void save_onto_another_spelling_replaces_that_file()
    {
        write_bytes(path("save/PART5.nc"), "OLD\r\n");
        write_bytes(path("bak/PART5-01.nc"), "OLD\r\n");
        editor().set_lines({"%", "O5", "M30", "%"});
        const QString name = filename_from_request(0, KindSave, "(S* part5)", "(S*");
        QCOMPARE(name, path("save/PART5.nc"));
        QCOMPARE(save_requested_file(0, path("save/part5.NC")), SaveOutcome::Saved);
        const QStringList spellings =
            QDir(path("save")).entryList(QDir::Files).filter(QRegularExpression("^part5\\.nc$",
                                                                               QRegularExpression::CaseInsensitiveOption));
        QCOMPARE(spellings, QStringList({"PART5.nc"}));
        QCOMPARE(file_bytes(path("save/PART5.nc")), QByteArray("%\r\nO5\r\nM30\r\n%\r\n"));
        // The backups go on in the same series.
        QCOMPARE(file_bytes(path("bak/PART5-02.nc")), QByteArray("%\r\nO5\r\nM30\r\n%\r\n"));
    }

    // For both kinds, rows escape through "..", backslashes, absolute paths and links, which are
    // expected outside the roots. The last three rows stay inside: ".." within the folder, a step
    // into the other root, and a name in another case.
    void names_outside_the_roots_are_refused_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("inside");
        for (const auto& [kind, command] : {std::pair{1, QString("(S*")}, std::pair{2, QString("(G*")}}) {
            const char* k = kind == 1 ? "save: " : "get: ";
            QTest::addRow("%s.. to the data folder", k) << kind << command + " ../dnc.ini)" << false;
            QTest::addRow("%sbackslashes", k) << kind << command + " ..\\log.nc)" << false;
            QTest::addRow("%sabsolute", k) << kind << command + " /etc/passwd)" << false;
            QTest::addRow("%s.. twice", k) << kind << command + " ../../../../tmp/X)" << false;
            QTest::addRow("%slink to a file outside", k) << kind << command + " link)" << false;
            QTest::addRow("%slink to a folder outside", k) << kind << command + " out/secret)" << false;
            QTest::addRow("%s.. inside its folder", k) << kind << command + " sub/../X)" << true;
            QTest::addRow("%s.. into the other root", k)
                << kind << command + (kind == 1 ? " ../read/X)" : " ../save/X)") << true;
            QTest::addRow("%sin another case", k) << kind << command + " x9)" << true;
        }
    }
    void names_outside_the_roots_are_refused()
    {
        QFETCH(int, kind);
        QFETCH(QString, line);
        QFETCH(bool, inside);
        const auto before = outside_files();
        // line.left(3) is the request marker, "(S*" or "(G*".
        const QString name = filename_from_request(0, kind, line, line.left(3));
        QCOMPARE(inside_request_roots(0, name), inside);
        // A save returns OutsideRoots exactly when the name is outside.
        if (kind == KindSave) {
            editor().set_lines({"%", "O1", "M30", "%"});
            const SaveOutcome outcome = save_requested_file(0, name);
            QCOMPARE(outcome == SaveOutcome::OutsideRoots, !inside);
        } else {
            // A refused get still answers with the not-found program, and the refused file's
            // content never reaches the editor.
            accept_read_request(0, name);
            const bool found = get_file(0, name);
            if (!inside) {
                QVERIFY(!found);
                QCOMPARE(editor().lines().value(3), QString("(FILE NOT FOUND)"));
                QVERIFY(!editor().lines().join('\n').contains("SECRET"));
            }
        }
        // No error is reported for a refusal. Apart from notfound.nc, which the not-found answer
        // rewrites, no file outside the machine's folders changes.
        settle();
        if (!inside)
            QVERIFY(view_.errors.isEmpty());
        auto after = outside_files();
        after.erase("notfound.nc");  // the system's own answer for a missing file
        auto expected = before;
        expected.erase("notfound.nc");
        QVERIFY(after == expected);
        QCOMPARE(file_bytes(path("secret.nc")), kSecret);
    }

    void refused_name_is_noted()
    {
        // The refusal shows in the status with the resolved full path, and the answer is the usual
        // not-found program.
        const QString name = filename_from_request(0, KindRead, "(G* ../dnc.ini)", "(G*");
        accept_read_request(0, name);
        settle();
        QCOMPARE(editor().status(), "Outside Request Folders: " + path("dnc.ini"));
        QVERIFY(!get_file(0, name));
        QCOMPARE(editor().lines(),
                 QStringList({"%", "O0099", "(dnc.ini)", "(FILE NOT FOUND)", "M30", "%"}));
        // The refusal holds for that one answer; a later Get inside is served.
        write_bytes(path("read/O7.nc"), "O7\r\n");
        accept_read_request(0, path("read/O7.nc"));
        QVERIFY(get_file(0, path("read/O7.nc")));
    }

    // By default the roots are the machine's own folders. request_roots replaces them: an absolute
    // entry admits everything below it, and a relative entry is taken from the data folder.
    void request_roots_setting_reaches_a_parent_folder()
    {
        // The read folder's sibling "old" is outside the machine's own folders ...
        const QString name = filename_from_request(0, KindRead, "(G* ../OLD/X1)", "(G*");
        QCOMPARE(name, path("old/X1.nc"));
        QVERIFY(!inside_request_roots(0, name));
        // ... and inside when RequestRoots holds their parent.
        app().service.request_roots = {dir_->path() + '/'};
        QVERIFY(inside_request_roots(0, name));
        QVERIFY(!inside_request_roots(0, "/etc/passwd"));
        // A relative root is taken from the user data folder.
        app().service.request_roots = {"old/"};
        QVERIFY(inside_request_roots(0, name));
        QVERIFY(!inside_request_roots(0, path("read/O1.nc")));
    }

    void request_roots_follow_the_dnc_ini_key()
    {
        // RequestRoots in the [Tolvane] section is split at ';' with spaces trimmed and a trailing
        // '/' added; a folder that does not exist is kept in the list.
        write_bytes(path("dnc.ini"), file_bytes(path("dnc.ini")) + "[Tolvane]\nRequestRoots=" +
                                         dir_->path().toUtf8() + "/old/ ; /nowhere/x\n");
        load_machine_settings(0);
        QCOMPARE(app().service.request_roots, QStringList({path("old/"), "/nowhere/x/"}));
        QVERIFY(inside_request_roots(0, path("old/X1.nc")));
        QVERIFY(!inside_request_roots(0, path("read/O1.nc")));
    }

    // Each call writes a new file under recovery/ named after the machine with a .nc extension, so
    // two calls give two names with the same bytes.
    void unsaved_reception_is_kept_in_the_recovery_folder()
    {
        const QStringList lines = {"%", "O1", "N1 G0 X1", "M30", "%"};
        const QString first = keep_unsaved_reception(0, lines);
        const QString second = keep_unsaved_reception(0, lines);
        QVERIFY(first.startsWith(path("recovery/Mill ")));
        QVERIFY(first.endsWith(".nc"));
        QVERIFY(second != first);
        QCOMPARE(file_bytes(first), nc_file_bytes(lines));
        QCOMPARE(file_bytes(second), nc_file_bytes(lines));
    }

    // Restarts with two machines. The Lathe has no folders of its own and its section sets only
    // DefaultExt.
    void file_list_showing_another_machines_folder_is_not_used()
    {
        destroy_machine_table();
        write_bytes(path("dnc.ini"), QStringLiteral("[Tolvane]\nMultiServer=1\n[Mill]\nDefaultDir=%1/read/\n"
                                                    "DefaultSaveDir=%1/save/\n[Lathe]\nDefaultExt=.nc\n")
                                         .arg(dir_->path())
                                         .toUtf8());
        StartOptions options;
        options.data_dir = dir_->path();
        QVERIFY(start_system(&view_, options));
        QCOMPARE(app().machine_names, QStringList({"Mill", "Lathe"}));
        // The window's file list shows the selected Mill's folder: the Lathe
        // does not follow it.
        view_.list_folder = path("read");
        // The file list shows the Mill's read folder, so the Lathe ignores it and falls back to
        // the home folder, and its roots do not reach the Mill's files.
        QCOMPARE(machine_default_directory(1, KindRead), QDir::homePath() + '/');
        QCOMPARE(machine_default_directory(1, KindSave), QDir::homePath() + '/');
        QCOMPARE(filename_from_request(1, KindRead, "(G* O1)", "(G*"), QDir::homePath() + "/O1.nc");
        QVERIFY(!inside_request_roots(1, path("read/O1.nc")));
        // A folder the operator browsed to is used.
        view_.list_folder = path("old");
        // "old" belongs to no machine, so the Lathe takes it as its folder and its only root.
        QCOMPARE(machine_default_directory(1, KindRead), path("old/"));
        QCOMPARE(request_roots(1), QStringList({path("old/")}));
    }

    void headless_file_list_is_the_home_folder()
    {
        // Selecting a machine does not move it, so a machine without folders
        // of its own never falls back to the selected machine's folder.
        HeadlessAppView view;
        // The headless view ignores set_file_list_folder and always reports the home folder.
        view.set_file_list_folder(path("read"));
        QCOMPARE(view.file_list_folder(), QDir::homePath() + '/');
        rec().DefaultReadDirectory.clear();
        QCOMPARE(machine_default_directory(0, KindRead), QDir::homePath() + '/');
        QVERIFY(request_roots(0).contains(QDir::homePath() + '/'));
    }
};

QTEST_GUILESS_MAIN(RequestFoldersTest)
#include "test_request_folders.moc"
