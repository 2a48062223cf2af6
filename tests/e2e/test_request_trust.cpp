// Names from a serial line against the real server: a hostile control can
// neither read nor write outside the machine's request folders, a failed save
// leaves the machine ready for its next request, and a machine without
// folders of its own never uses the selected machine's folder.

#include "support_e2e.h"

#include <QDir>
#include <QDirIterator>
#include <QTest>

using namespace tolvane::e2e;

namespace {

const QByteArray kDc4(1, DC4);
const QStringList kProgram = {"%", "O1234 (FLANGE)", "N10 G0 X1", "N20 M30", "%"};
const QByteArray kSecret = "SECRET\r\n";

QStringList not_found(const QString& name)
{
    return {"%", "O0099", "(" + name + ")", "(FILE NOT FOUND)", "M30", "%"};
}

}  // namespace

class RequestTrustTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Server> server_;
    std::unique_ptr<Control> m1_;

    QString path(const QString& name) const { return server_->path(name); }

    // One machine M1 with its folders below the data folder, a file outside
    // them, and links from its folders to the outside.
    bool start_m1()
    {
        server_ = std::make_unique<Server>();
        m1_ = std::make_unique<Control>(false);
        if (!write_file(path("secret.nc"), kSecret) || !write_file(path("M1/read/O1234.nc"), crlf_lines(kProgram))
            || !write_file(path("M1/read/sub/P2.nc"), crlf_lines({"%", "O2", "%"}))
            || !write_file(path("M1/save/P1.nc"), crlf_lines({"%", "O1", "%"}))
            || !write_file(path("M1/save/PART5.nc"), "OLD\r\n"))
            return false;
        for (const char* folder : {"M1/read/", "M1/save/"})
            if (!QFile::link(path("secret.nc"), path(folder) + "link.nc")
                || !QFile::link(server_->data(), path(folder) + "out"))
                return false;
        const QStringList line = {"CommDataBits=8", "CommParity=NONE", "CommStopBits=1", "PunchType=1"};
        return server_->start({{"M1", 1, m1_->device(), line}});
    }

    // Every file below the data folder outside M1's folders, with its bytes,
    // except the server's own files (not-found answer, log, recovery copies).
    std::map<QString, QByteArray> outside_files() const
    {
        std::map<QString, QByteArray> files;
        const QString root = server_->data() + '/';
        QDirIterator it(server_->data(), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString rel = it.next().mid(root.size());
            if (rel.startsWith("M1/read/") || rel.startsWith("M1/save/") || rel.startsWith("M1/bak/")
                || rel.startsWith("recovery/") || rel == "notfound.nc" || rel == "log.nc"
                || rel.startsWith("journal.sqlite"))  // the transfer journal records each answer
                continue;
            files[rel] = file_bytes(it.filePath());
        }
        return files;
    }

    QByteArray get(Control& control, const QString& machine, const QString& request_line)
    {
        return get_program(*server_, control, machine, request_line);
    }

private Q_SLOTS:
    void cleanup()
    {
        end_server(server_);
        m1_.reset();
    }

    void hostile_names_stay_inside_the_request_folders_data()
    {
        // "@" stands for the data folder. `target` (below the data folder) is
        // the file served or saved, or for a refused name the name refused.
        QTest::addColumn<QString>("kind");  // get, save, autosave
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("inside");
        QTest::newRow("get .. to dnc.ini") << "get" << "(G* ../../dnc.ini)" << "dnc.ini" << false;
        QTest::newRow("get backslashes") << "get" << "(G* ..\\..\\secret)" << "secret.nc" << false;
        QTest::newRow("get absolute") << "get" << "(G* @/secret)" << "secret.nc" << false;
        QTest::newRow("get link to a file") << "get" << "(G* link)" << "M1/read/link.nc" << false;
        QTest::newRow("get link to a folder") << "get" << "(G* out/secret)" << "M1/read/out/secret.nc"
                                             << false;
        QTest::newRow("get .. inside") << "get" << "(G* ../save/P1)" << "M1/save/P1.nc" << true;
        QTest::newRow("get case variant") << "get" << "(G* o1234.NC)" << "M1/read/O1234.nc" << true;
        QTest::newRow("get folder case, backslash") << "get" << "(G* SUB\\p2)" << "M1/read/sub/P2.nc"
                                                   << true;
        QTest::newRow("save .. to dnc.ini") << "save" << "(S* ../../dnc.ini)" << "dnc.ini" << false;
        QTest::newRow("save backslashes") << "save" << "(S* ..\\..\\log.nc)" << "log.nc" << false;
        QTest::newRow("save absolute") << "save" << "(S* @/secret)" << "secret.nc" << false;
        QTest::newRow("save link to a file") << "save" << "(S* link)" << "M1/save/link.nc" << false;
        QTest::newRow("save link to a folder") << "save" << "(S* out/victim)" << "M1/save/out/victim.nc"
                                              << false;
        QTest::newRow("auto-save ..") << "autosave" << "(A* ../../X)" << "X.nc" << false;
        QTest::newRow("save .. inside") << "save" << "(S* ../read/NEW)" << "M1/read/NEW.nc" << true;
        QTest::newRow("save case variant") << "save" << "(S* part5)" << "M1/save/PART5.nc" << true;
        QTest::newRow("auto-save case variant") << "autosave" << "(A* Part5)" << "M1/save/PART5.nc"
                                               << true;
    }
    void hostile_names_stay_inside_the_request_folders()
    {
        QFETCH(QString, kind);
        QFETCH(QString, line);
        QFETCH(QString, target);
        QFETCH(bool, inside);
        QVERIFY(start_m1());
        line.replace('@', server_->data());
        const auto before = outside_files();
        const QString refused_note = "Outside Request Folders: " + path(target);

        if (kind == "get") {
            const QByteArray answer = get(*m1_, "M1", line);
            if (inside) {
                QCOMPARE(answer, file_bytes(path(target)) + kDc4);
            } else {
                QCOMPARE(answer, crlf_lines(not_found(QFileInfo(target).fileName())) + kDc4);
                QVERIFY(server_->output().contains("M1: " + refused_note));
            }
        } else {
            const QStringList program = {"%", kind == "autosave" ? line : "O55", "N1 G0 X1", "M30", "%"};
            if (kind == "save") {
                QVERIFY(m1_->request(line));
                QVERIFY(server_->wait_status("M1", "Waiting to Receive File"));
            }
            QVERIFY(m1_->punch(program));
            if (inside) {
                QVERIFY(server_->wait_status("M1", "Waiting for Server Command"));
                QCOMPARE(file_bytes(path(target)), crlf_lines(program));
                // One spelling only.
                const QFileInfo saved(path(target));
                QCOMPARE(saved.dir().entryList({saved.fileName()}, QDir::Files).size(), 1);
            } else {
                QVERIFY(server_->wait_status("M1", refused_note));
                QVERIFY(server_->wait_status("M1", "Waiting for Server Command"));
                // The reception is kept, byte for byte, in the recovery folder;
                // nothing was saved or logged.
                const QStringList kept = QDir(path("recovery")).entryList(QDir::Files);
                QCOMPARE(kept.size(), 1);
                QCOMPARE(file_bytes(path("recovery/" + kept[0])), crlf_lines(program));
                QVERIFY(server_->output().contains("M1: Unsaved Reception Kept: " + path("recovery/" + kept[0])));
                QVERIFY(!QFileInfo::exists(path("log.nc")));
            }
        }
        QVERIFY(outside_files() == before);
        QCOMPARE(file_bytes(path("secret.nc")), kSecret);
        // The machine takes its next request.
        QCOMPARE(get(*m1_, "M1", "(G* O1234)"), crlf_lines(kProgram) + kDc4);
    }

    void failed_save_is_kept_and_the_next_get_is_answered()
    {
        QVERIFY(start_m1());
        // A folder of that name: the write fails.
        QVERIFY(QDir().mkpath(path("M1/save/BUSY.nc")));
        const QStringList program = {"%", "O77", "N1 G1 X5 F100", "M30", "%"};
        QVERIFY(m1_->request("(S* BUSY)"));
        QVERIFY(server_->wait_status("M1", "Waiting to Receive File"));
        QVERIFY(m1_->punch(program));
        QVERIFY(server_->wait_status("M1", "Save Failed: " + path("M1/save/BUSY.nc")));
        QVERIFY(server_->wait_status("M1", "Waiting for Server Command"));
        const QStringList kept = QDir(path("recovery")).entryList(QDir::Files);
        QCOMPARE(kept.size(), 1);
        QVERIFY(kept[0].startsWith("M1 "));
        QVERIFY(server_->output().contains("M1: Unsaved Reception Kept: " + path("recovery/" + kept[0])));
        QCOMPARE(file_bytes(path("recovery/" + kept[0])), crlf_lines(program));
        QCOMPARE(get(*m1_, "M1", "(G* O1234)"), crlf_lines(kProgram) + kDc4);
        // The same with an auto-save marker.
        const QStringList marked = {"%", "(A* BUSY)", "N1 G0 X1", "M30", "%"};
        QVERIFY(m1_->punch(marked));
        QVERIFY(server_->wait_status("M1", "Save Failed: " + path("M1/save/BUSY.nc")));
        QVERIFY(server_->wait_status("M1", "Waiting for Server Command"));
        QCOMPARE(QDir(path("recovery")).entryList(QDir::Files).size(), 2);
        QCOMPARE(get(*m1_, "M1", "(G* O1234)"), crlf_lines(kProgram) + kDc4);
    }

    void machine_without_folders_never_uses_the_selected_machines_folder()
    {
        server_ = std::make_unique<Server>();
        QTemporaryDir home;
        QVERIFY(home.isValid());
        server_->set_home(home.path());
        Control mill, lathe;
        const QStringList line = {"CommDataBits=8", "CommParity=NONE", "CommStopBits=1", "PunchType=1"};
        QVERIFY(write_file(path("Mill/read/O1.nc"), crlf_lines({"%", "(MILL O1)", "%"})));
        // The Mill comes first, so it is the selected machine.
        Server::Machine lathe_machine{"Lathe", 2, lathe.device(), line};
        lathe_machine.own_folders = false;
        QVERIFY(server_->start({{"Mill", 1, mill.device(), line}, lathe_machine}));

        QCOMPARE(get(lathe, "Lathe", "(G* O1)"), crlf_lines(not_found("O1.nc")) + kDc4);
        QVERIFY(write_file(home.path() + "/O1.nc", crlf_lines({"%", "(LATHE O1)", "%"})));
        QCOMPARE(get(lathe, "Lathe", "(G* O1)"), crlf_lines({"%", "(LATHE O1)", "%"}) + kDc4);
        QCOMPARE(get(mill, "Mill", "(G* O1)"), crlf_lines({"%", "(MILL O1)", "%"}) + kDc4);

        // Its saves go to the home folder too; the Mill's folders stay as they were.
        const QStringList program = {"%", "O3", "M30", "%"};
        QVERIFY(lathe.request("(S* P3)"));
        QVERIFY(server_->wait_status("Lathe", "Waiting to Receive File"));
        QVERIFY(lathe.punch(program));
        QVERIFY(server_->wait_status("Lathe", "Waiting for Server Command"));
        QCOMPARE(file_bytes(home.path() + "/P3.nc"), crlf_lines(program));
        QVERIFY(QDir(path("Mill/save")).entryList(QDir::Files).isEmpty());
        QCOMPARE(QDir(path("Mill/read")).entryList(QDir::Files), QStringList({"O1.nc"}));
        // The home folder is its only root: the Mill's folder is out of reach.
        QCOMPARE(get(lathe, "Lathe", "(G* " + path("Mill/read/O1") + ")"),
                 crlf_lines(not_found("O1.nc")) + kDc4);
        server_->stop();
    }
};

QTEST_GUILESS_MAIN(RequestTrustTest)
#include "test_request_trust.moc"
