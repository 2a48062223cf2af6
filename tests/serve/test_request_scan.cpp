// The scan of a finished reception for a request (the first ten editor
// lines), and the recognitions made while a line arrives: which request wins,
// the file name it sets, and the auto-save marker styles.

#include "core/app_state.h"
#include "core/machine_table.h"
#include "actions/auto_serve.h"
#include "serve/request_scan.h"
#include "support/headless_system.h"
#include "support/pty_pair.h"

#include <QTest>

using namespace tolvane;
using namespace tolvane::test;

// Tests how a finished reception is scanned for a request and how lines are recognised as they
// arrive, on a headless system whose port 1 is one end of a pty pair. get_command_in_editor reads
// the editor of machine 0 and returns a code, which the rows pair with requests: 0 for none, 101
// for get or log, 102 for save, 103 for reset and 104 for auto-save. For get, log and save it also
// sets global_filename. Auto serve is on unless a test turns it off.
class RequestScanTest : public QObject {
    Q_OBJECT

    std::unique_ptr<HeadlessSystem> system_;
    std::unique_ptr<PtyPair> pty_;

    MachineSettingsRecord& rec() { return machine_record(0); }
    QString folder(const char* sub) const { return system_->path(sub) + '/'; }

private Q_SLOTS:
    void init()
    {
        system_ = std::make_unique<HeadlessSystem>();
        pty_ = std::make_unique<PtyPair>();
        // ComPort1 in the general section is the pty's slave path, and the Mill uses it through
        // CommPort 1.
        QVERIFY(system_->write_ini({{"ComPort1", pty_->slave_path()}},
                                   {{"Mill",
                                     {{"CommPort", "1"},
                                      {"DefaultDir", system_->path("read/")},
                                      {"DefaultSaveDir", system_->path("save/")},
                                      {"DefaultExt", ".nc"}}}}));
        QVERIFY(system_->start());
        // Auto serve is switched on for the scan only: no reception is armed.
        rec().auto_dnc_flag = true;
    }
    void cleanup()
    {
        system_.reset();
        pty_.reset();
    }

    // Only the first ten lines are scanned, and the first line holding a request decides. Within
    // one line a get beats a reset, an auto-save marker gives way to a later get, and markers are
    // matched with their case.
    void scan_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("filename");  // "" = not checked
        const QStringList nine = {"%", "N1", "N2", "N3", "N4", "N5", "N6", "N7", "N8"};
        QTest::newRow("no request") << QStringList{"%", "G0 X1", "%"} << 0 << "";
        QTest::newRow("get") << QStringList{"%", "(G* O1234)", "%"} << 101 << "read/O1234.nc";
        QTest::newRow("save") << QStringList{"%", "(S* PART5)", "%"} << 102 << "save/PART5.nc";
        QTest::newRow("log") << QStringList{"%", "(L*)", "%"} << 101 << "log.nc";
        QTest::newRow("reset") << QStringList{"%", "(X*)", "%"} << 103 << "";
        QTest::newRow("auto-save marker") << QStringList{"%", "(A* P6)", "G0"} << 104 << "";
        QTest::newRow("request on line 10 counts") << nine + QStringList{"(S* A1)"} << 102 << "save/A1.nc";
        QTest::newRow("request on line 11 does not") << nine + QStringList{"N9", "(S* A1)"} << 0 << "";
        QTest::newRow("get before reset in one line") << QStringList{"(G* X) (X*)"} << 101 << "read/X.nc";
        QTest::newRow("first request line decides") << QStringList{"(X*)", "(G* X)"} << 103 << "";
        QTest::newRow("marker then get: get wins")
            << QStringList{"(A* P6)", "N1", "(G* P1)"} << 101 << "read/P1.nc";
        QTest::newRow("case matters") << QStringList{"(g* O1)"} << 0 << "";
    }
    void scan()
    {
        QFETCH(QStringList, lines);
        QFETCH(int, code);
        QFETCH(QString, filename);
        // A sentinel value, so the rows that check a file name prove it was set.
        rec().global_filename = "unchanged";
        system_->view(0)->set_lines(lines);
        QCOMPARE(get_command_in_editor(0), code);
        if (!filename.isEmpty())
            QCOMPARE(rec().global_filename, system_->path(filename));
    }

    void scan_without_auto_serve_finds_nothing()
    {
        rec().auto_dnc_flag = false;
        system_->view(0)->set_lines({"(G* O1)"});
        QCOMPARE(get_command_in_editor(0), 0);
    }

    void scan_after_trigger_autosave_saves()
    {
        // A pending trigger makes any request scan as an auto-save (104), and the scan clears the
        // flag.
        rec().trigger_autosave_flag = true;
        system_->view(0)->set_lines({"(G* O1)"});
        QCOMPARE(get_command_in_editor(0), 104);
        QVERIFY(!rec().trigger_autosave_flag);
    }

    // Cleared request strings match no line, not even one without markers.
    void empty_request_strings_never_match()
    {
        rec().GetCommand.clear();
        rec().ResetCommand.clear();
        system_->view(0)->set_lines({"G0 X1"});
        QCOMPARE(get_command_in_editor(0), 0);
        QVERIFY(!is_reset_request(0, "G0 X1"));
    }

    void reset_recognised_while_receiving()
    {
        // Reset recognition is case-sensitive and works only while auto serve is on.
        QVERIFY(is_reset_request(0, "N5 (X*)"));
        QVERIFY(!is_reset_request(0, "N5 (x*)"));
        rec().auto_dnc_flag = false;
        QVERIFY(!is_reset_request(0, "N5 (X*)"));
    }

    // Without auto serve, the marker still names the reception, but auto_receive_flag stays false.
    void auto_save_recognition_data()
    {
        QTest::addColumn<bool>("auto_serve");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("name");  // "" = the reception is not named
        QTest::newRow("marker") << true << "(A*" << "(A* PART6)" << "save/PART6.nc";
        QTest::newRow("marker anywhere") << true << "(A*" << "N1 (A* PART6)" << "save/PART6.nc";
        QTest::newRow("O style") << true << "O" << "O12 (FLANGE)" << "save/0012.nc";
        QTest::newRow("O style not at the start") << true << "O" << "N5 O7" << "";
        QTest::newRow("colon style") << true << ":" << ":345" << "save/0345.nc";
        QTest::newRow("without auto serve: named only") << false << "(A*" << "(A* P2)" << "save/P2.nc";
    }
    void auto_save_recognition()
    {
        QFETCH(bool, auto_serve);
        QFETCH(QString, command);
        QFETCH(QString, line);
        QFETCH(QString, name);
        rec().auto_dnc_flag = auto_serve;
        rec().AutoSaveCommand = command;
        rec().auto_receive_flag = false;
        rec().global_filename.clear();
        tolvane::auto_save_recognition(0, line);
        QCOMPARE(rec().global_filename, name.isEmpty() ? QString() : system_->path(name));
        // Receiving is switched on only when auto serve is on and a name was found.
        QCOMPARE(rec().auto_receive_flag, auto_serve && !name.isEmpty());
    }
};

QTEST_GUILESS_MAIN(RequestScanTest)
#include "test_request_scan.moc"
