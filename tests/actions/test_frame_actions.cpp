// The frame actions on a running system with its machine on a
// pseudo-terminal: the unsaved-text question, Save, Clear from the Clear and
// the Reset button, Clear in auto serve, loading a file and turning auto
// serve off.

#include "actions/frame_actions.h"
#include "core/app_state.h"
#include "core/machine_table.h"
#include "serve/editor_file.h"
#include "serve/nc_text_file.h"
#include "support/headless_system.h"
#include "support/pty_pair.h"

#include <QFile>
#include <QTest>

using namespace tolvane;
using namespace tolvane::test;

// Each test calls start() to build a fresh system with one machine, so machine index 0 and view 0
// refer to that machine; cleanup() undoes it, and also clears app().remote_request_active, which
// is app-wide state that would otherwise carry into the next test.
class FrameActionsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<HeadlessSystem> system_;
    // The test's end of a pseudo-terminal pair; start() names its slave path as ComPort1, and
    // cleanup() resets system_ before this, so the machine's port closes while its terminal still
    // exists.
    std::unique_ptr<PtyPair> pty_;

    MachineSettingsRecord& rec() { return machine_record(0); }
    RecordingMachineView& frame() { return *system_->view(0); }
    TestAppView& face() { return system_->app_view(); }
    // Runs the pending events once, so work queued by an action reaches the recording view before
    // the checks read it.
    void settle() { QCoreApplication::processEvents(); }

    // Writes the ini before starting: machine Mill on CommPort 1 uses the pseudo-terminal.
    // DefaultSaveDir is the system's data dir, so a chosen name lands where system_->path() looks.
    // DefaultExt ".nc" is what turns the chosen "KEEP" into KEEP.nc.
    void start(bool auto_serve)
    {
        system_ = std::make_unique<HeadlessSystem>();
        pty_ = std::make_unique<PtyPair>();
        QVERIFY(system_->write_ini({{"ComPort1", pty_->slave_path()}},
                                   {{"Mill",
                                     {{"CommPort", "1"},
                                      {"AutoServe", auto_serve ? "1" : "0"},
                                      {"DefaultSaveDir", system_->data_dir()},
                                      {"DefaultExt", ".nc"}}}}));
        QVERIFY(system_->start());
        settle();
    }

private Q_SLOTS:
    void cleanup()
    {
        system_.reset();
        pty_.reset();
        app().remote_request_active = false;
    }

    void check_if_file_saved_data()
    {
        QTest::addColumn<bool>("modified");
        QTest::addColumn<bool>("remote");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("chosen");  // the save dialog's file ("" cancels)
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("still_modified");
        QTest::addColumn<bool>("saved");
        // An unmodified editor asks nothing: result 0, no message, nothing saved, whatever the
        // answer is set to.
        QTest::newRow("nothing to ask") << false << false << int(ResultYes) << "" << 0 << false << false;
        QTest::newRow("no") << true << false << int(ResultNo) << "" << int(ResultNo) << false << false;
        QTest::newRow("yes and saved") << true << false << int(ResultYes) << "KEEP" << int(ResultYes)
                                       << false << true;
        // Yes, then a cancelled save dialog: the call returns 2 rather than an ask answer, and the
        // text stays modified.
        QTest::newRow("yes, dialog cancelled") << true << false << int(ResultYes) << "" << 2 << true << false;
        // With a remote request active, even modified text is not asked about: no message, result
        // 0, and the text no longer counts as modified.
        QTest::newRow("remote request: not asked") << true << true << int(ResultYes) << "" << 0
                                                   << false << false;
    }
    void check_if_file_saved()
    {
        QFETCH(bool, modified);
        QFETCH(bool, remote);
        QFETCH(int, answer);
        QFETCH(QString, chosen);
        QFETCH(int, result);
        QFETCH(bool, still_modified);
        QFETCH(bool, saved);
        start(false);
        frame().set_lines({"N1 G0 X1"});
        rec().memo_modified = modified;
        app().remote_request_active = remote;
        face().ask_answer = answer;
        // An empty "chosen" becomes a null answer, which is how the test face reports a cancelled
        // save dialog.
        face().save_file_answer = chosen.isEmpty() ? QString() : system_->path(chosen);
        QCOMPARE(tolvane::check_if_file_saved(0), result);
        QCOMPARE(rec().memo_modified, still_modified);
        // Exactly one message, the question, and only when there is modified text and no remote
        // request.
        QCOMPARE(face().messages.size(), modified && !remote ? 1 : 0);
        // The default extension is added to a name chosen without one.
        QCOMPARE(QFile::exists(system_->path("KEEP.nc")), saved);
    }

    void save_of_a_single_empty_line_does_nothing_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("asked");
        QTest::newRow("empty editor") << QStringList{} << false;
        QTest::newRow("one empty line") << QStringList{""} << false;
        // Only a real program reaches the save dialog; the file is then read back and compared
        // line by line.
        QTest::newRow("a program") << QStringList{"%", "M30", "%"} << true;
    }
    void save_of_a_single_empty_line_does_nothing()
    {
        QFETCH(QStringList, lines);
        QFETCH(bool, asked);
        start(false);
        frame().set_lines(lines);
        // The dialog answer is set in every row, so if the empty cases reached the dialog, P1.nc
        // would exist; its absence shows that no save happened.
        face().save_file_answer = system_->path("P1.nc");
        save_action(0);
        QCOMPARE(QFile::exists(system_->path("P1.nc")), asked);
        if (asked) {
            QStringList back;
            QVERIFY(read_nc_lines(system_->path("P1.nc"), &back).ok);
            QCOMPARE(back, lines);
        }
    }

    void clear_from_clear_and_reset_buttons_data()
    {
        QTest::addColumn<bool>("clear_button");
        QTest::newRow("Clear button empties the editor") << true;
        QTest::newRow("Reset button only stops") << false;
    }
    void clear_from_clear_and_reset_buttons()
    {
        QFETCH(bool, clear_button);
        start(false);
        frame().set_lines({"N1", "N2"});
        // Marks a send in progress, so the test can check that both origins stop it, drop incoming
        // bytes through abort2 and give the transfer buttons back.
        rec().punching = true;
        clear_action(0, clear_button ? ClearOrigin::ClearButton : ClearOrigin::ResetButton);
        settle();
        // The Clear button empties the editor; the Reset button leaves its two lines.
        QCOMPARE(frame().line_count(), clear_button ? 0 : 2);
        QVERIFY(!rec().punching);
        QVERIFY(rec().abort2);  // bytes are dropped until the next Receive
        QVERIFY(frame().transfer_buttons_enabled());
        QVERIFY(frame().status().endsWith("Ready"));
    }

    // In auto serve, Clear does not stop with abort2. It sets the request to RequestReset, re-arms
    // receiving and shows the waiting status, so the machine's next request is served.
    void clear_in_auto_serve_waits_for_the_next_request()
    {
        start(true);
        frame().set_lines({"N1", "N2"});
        rec().receive_or_send = RequestSend;
        clear_action(0, ClearOrigin::ClearButton);
        settle();
        // receive_or_send is read through load(), so it is an atomic shared with other threads.
        QCOMPARE(rec().receive_or_send.load(), int(RequestReset));
        QCOMPARE(frame().line_count(), 0);
        QVERIFY(rec().receiving_flag);
        QVERIFY(!rec().abort2);
        QCOMPARE(frame().status(), QString("Waiting for Server Command"));
    }

    void reset_request_from_the_machine_rearms()
    {
        start(true);
        frame().set_lines({"%", "N1"});
        // A pending auto-receive flag is set first, so the test can check that reset_machine
        // clears it while it re-arms receiving and empties the editor.
        rec().auto_receive_flag = true;
        reset_machine(0);
        settle();
        QVERIFY(!rec().auto_receive_flag);
        QVERIFY(rec().receiving_flag);
        QCOMPARE(frame().line_count(), 0);
    }

    void load_file_into_editor_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("file") << true;
        QTest::newRow("missing") << false;
    }
    void load_file_into_editor()
    {
        QFETCH(bool, exists);
        start(false);
        const QString name = system_->path("L1.nc");
        if (exists)
            QVERIFY(write_nc_lines(name, {"%", "O1", "%"}).ok);
        // Set modified first, so a successful load must be seen to clear it; a missing file
        // returns false and shows its name in the status.
        rec().memo_modified = true;
        QCOMPARE(tolvane::load_file_into_editor(0, name), exists);
        settle();
        if (exists) {
            QCOMPARE(frame().lines(), QStringList({"%", "O1", "%"}));
            QCOMPARE(rec().nc_filename, name);
            QVERIFY(!rec().memo_modified);
        } else {
            QCOMPARE(frame().status(), "Can't find Filename " + name);
        }
    }

    void ask_turn_off_auto_serve_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("turned_off");
        QTest::newRow("yes") << int(ResultYes) << true;
        QTest::newRow("cancel") << int(ResultCancel) << false;
    }
    void ask_turn_off_auto_serve()
    {
        QFETCH(int, answer);
        QFETCH(bool, turned_off);
        start(true);
        face().ask_answer = answer;
        // Yes turns auto serve off and gives the buttons back; Cancel keeps it on. Either way,
        // WaitForSignalChecked ends up set.
        QCOMPARE(tolvane::ask_turn_off_auto_serve(0), turned_off);
        QCOMPARE(rec().auto_dnc_flag, !turned_off);
        QVERIFY(rec().WaitForSignalChecked);
        if (turned_off)
            QVERIFY(frame().transfer_buttons_enabled());
    }
};

QTEST_GUILESS_MAIN(FrameActionsTest)
#include "test_frame_actions.moc"
