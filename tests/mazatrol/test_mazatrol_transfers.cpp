// Mazatrol transfers end to end: the real headless system on one side of a
// pseudo-terminal, the virtual Mazak control (cncsim --mazak) on the other.
// Programs go out and come back byte for byte in both layouts and both file
// types; a damaged or unsuitable file is refused before anything is sent;
// every fault the control plays leaves the machine ready for the next
// transfer.

#include "actions/frame_actions.h"
#include "actions/receive_action.h"
#include "actions/send_action.h"
#include "core/machine_table.h"
#include "support/headless_system.h"
#include "support_mazatrol.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace tolvane;
using namespace tolvane::test;

namespace {

bool write_bytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray read_bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

}  // namespace

class MazatrolTransfersTest : public QObject {
    Q_OBJECT

    std::unique_ptr<HeadlessSystem> system_;
    std::unique_ptr<MazakSim> sim_;
    QString sim_dir_;

    RecordingMachineView& frame() { return *system_->view(0); }
    TestAppView& face() { return system_->app_view(); }

    void start(int file_type, bool camware)
    {
        system_ = std::make_unique<HeadlessSystem>();
        sim_ = std::make_unique<MazakSim>();
        sim_dir_ = system_->path("control");
        QVERIFY(QDir().mkpath(sim_dir_));
        const QString link = system_->path("lathe-line");
        QVERIFY(sim_->start(link, file_type, sim_dir_));
        QVERIFY(system_->write_ini({{"ComPort1", link}, {"MazatrolCamware", camware ? "1" : "0"},
                                    {"MazatrolTimeout", "2"}},
                                   {{"Lathe",
                                     {{"CommPort", "1"},
                                      {"FileType", QString::number(file_type)},
                                      {"CommBaudRate", "115200"},
                                      {"CommDataBits", "8"},
                                      {"CommParity", "N"},
                                      {"CommStopBits", "1"},
                                      {"DefaultSaveDir", system_->data_dir()},
                                      {"DefaultExt", ".maz"}}}}));
        QVERIFY(system_->start());
        QVERIFY(sim_->wait_for("connected"));
    }

    bool status_seen(const QString& text) const
    {
        for (const QString& s : system_->view(0)->statuses)
            if (s.contains(text))
                return true;
        return false;
    }

    // No transfer open, the frame usable, no temporary file left behind.
    bool ready() const
    {
        return system_->view(0)->transfer_buttons_enabled()
               && QDir(system_->data_dir()).entryList({"*.part"}, QDir::Files | QDir::Hidden).isEmpty();
    }

    void send_file(const QString& path)
    {
        face().selected_files_answer = {path};
        SendButtonClick(0);
    }
    // A send armed: the port has been set up again and waits for the control.
    void arm_send(const QString& path)
    {
        frame().statuses.clear();
        send_file(path);
        QTRY_VERIFY(status_seen("Waiting For Remote Start"));
    }

    void receive_into(const QString& path)
    {
        face().save_file_answer = path;
        ReceiveButtonClick(0);
    }

    // A good reception: the control punches `wire`, the server stores `stored`.
    void good_reception(const QByteArray& wire, const QByteArray& stored, const QString& name)
    {
        const QString source = sim_dir_ + "/punch-" + name;
        QVERIFY(write_bytes(source, wire));
        receive_into(system_->path(name));
        sim_->act("punch " + source);
        QVERIFY(sim_->wait_for("punched"));
        QTRY_VERIFY_WITH_TIMEOUT(status_seen("Finished Receiving"), 5000);
        QCOMPARE(read_bytes(system_->path(name)), stored);
        QTRY_VERIFY(ready());
    }

private Q_SLOTS:
    void cleanup()
    {
        sim_.reset();
        system_.reset();
    }

    void round_trip_data()
    {
        QTest::addColumn<int>("file_type");
        QTest::addColumn<bool>("camware");
        QTest::newRow("Mazatrol, CNCLINK") << 2 << false;
        QTest::newRow("Mazatrol, Camware") << 2 << true;
        QTest::newRow("Mazatrol T1, CNCLINK") << 3 << false;
        QTest::newRow("Mazatrol T1, Camware") << 3 << true;
    }
    void round_trip()
    {
        QFETCH(int, file_type);
        QFETCH(bool, camware);
        start(file_type, camware);
        const QList<QByteArray> blocks = m32_program_list(2, 3);
        const bool t1 = file_type == 3;
        // The file in the chosen layout, as the tests' own writer makes it.
        const QByteArray file = camware ? camware_file(blocks) : t1 ? cnclink_t1_file(blocks) : cnclink_file(blocks);
        // What travels: "p08" + block for every block (and the T1 closing
        // record, which only the CNCLINK layout holds).
        QByteArray t1_wire;
        for (const QByteArray& b : blocks)
            t1_wire += "p08" + b;
        const QByteArray wire = !t1 ? cnclink_file(blocks) : camware ? t1_wire : cnclink_t1_file(blocks);

        // Server to control.
        QVERIFY(write_bytes(system_->path("PART.maz"), file));
        arm_send(system_->path("PART.maz"));
        QVERIFY(!frame().transfer_buttons_enabled());
        if (!t1)
            QVERIFY(frame().lines().contains("Control: M32"));
        sim_->act("read READ.maz");
        QVERIFY(sim_->wait_for("read "));
        QCOMPARE(sim_->seen.last(), QString("read %1 blocks, saved %2/READ.maz")
                                        .arg(blocks.size() + (t1 && !camware ? 1 : 0)).arg(sim_dir_));
        QCOMPARE(read_bytes(sim_dir_ + "/READ.maz"), wire);
        QTRY_VERIFY(status_seen("Finished Sending"));
        QTRY_VERIFY(ready());

        // Control to server, into a name that already holds a program.
        QVERIFY(write_bytes(system_->path("BACK.maz"), "old program"));
        good_reception(wire, file, "BACK.maz");
        QVERIFY(status_seen(QString("Received %1 Blocks").arg(t1 ? blocks.size() : 6)));
    }

    void files_refused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        const QByteArray good = cnclink_file(m32_program_list(1, 2));
        QTest::newRow("text program") << QByteArray("%\r\nO1000\r\nM30\r\n%\r\n") << "Not a CNCLINK file";
        QTest::newRow("last block cut off") << good.left(good.size() - 10) << "Truncated";
        QTest::newRow("empty") << QByteArray() << "The file is empty";
        QTest::newRow("no file selected") << QByteArray("-") << "No File Selected";
    }
    void files_refused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        start(2, false);
        const QString path = system_->path("BAD.maz");
        if (bytes == "-")
            face().selected_files_answer = {};
        else
            QVERIFY(write_bytes(path, bytes));
        if (bytes != "-")
            send_file(path);
        else
            SendButtonClick(0);
        QCOMPARE(face().messages.size(), 1);
        QVERIFY2(face().messages.front().contains(message), qPrintable(face().messages.front()));
        // Nothing armed: the control's request gets no answer, the frame stays usable.
        QVERIFY(frame().transfer_buttons_enabled());
        sim_->act("read");
        QVERIFY(sim_->wait_for("timeout pA"));
    }

    void control_type_mismatch_is_shown()
    {
        start(2, false);
        // A T1 program on a Mazatrol machine: shown, and the send goes on.
        QVERIFY(write_bytes(system_->path("T1.maz"), cnclink_t1_file({full_block("1100"), data_block(1)})));
        send_file(system_->path("T1.maz"));
        QCOMPARE(frame().lines(), QStringList({"CNCLINK file", "---------------",
                                               "Control: T1. Wrong Machine Type"}));
        QTRY_VERIFY(status_seen("Control: T1. Wrong Machine Type"));
        QVERIFY(!frame().transfer_buttons_enabled());
        reset_action(0);
        QVERIFY(ready());
    }

    void faults_leave_the_machine_ready_data()
    {
        QTest::addColumn<bool>("receiving");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("played");   // the control's report of the fault
        QTest::addColumn<QString>("server");   // what the server's status says
        QTest::newRow("bad block") << true << "bad-block=3" << "fault bad-block 3 not acknowledged"
                                   << "Bad Block 3";
        QTest::newRow("silent in the middle of a block") << true << "stop-mid-block=2" << "fault stop-mid-block"
                                                         << "Transfer Timed Out";
        QTest::newRow("silent between blocks, receiving") << true << "stop-after=2" << "fault stop-after"
                                                          << "Transfer Timed Out";
        QTest::newRow("silent between blocks, sending") << false << "stop-after=2" << "fault stop-after"
                                                        << "Transfer Timed Out";
        QTest::newRow("line drops") << true << "drop-line=2" << "connected" << "Transfer Timed Out";
        QTest::newRow("wrong control type") << false << "" << "alarm wrong control type"
                                            << "Transfer Timed Out";
    }
    void faults_leave_the_machine_ready()
    {
        QFETCH(bool, receiving);
        QFETCH(QString, fault);
        QFETCH(QString, played);
        QFETCH(QString, server);
        start(2, false);
        const QList<QByteArray> blocks = m32_program_list(1, 3);
        const QByteArray program = cnclink_file(blocks);
        QVERIFY(write_bytes(sim_dir_ + "/prog.maz", program));
        QVERIFY(write_bytes(system_->path("KEEP.maz"), "earlier program"));
        const QString fault_option = fault.isEmpty() ? QString() : " --fault " + fault;
        if (receiving) {
            receive_into(system_->path("KEEP.maz"));
            sim_->act("punch " + sim_dir_ + "/prog.maz" + fault_option);
        } else {
            // The wrong control type: a T32 program for an M32 control.
            QList<QByteArray> other = blocks;
            if (fault.isEmpty())
                other.front() = header_block("3111");
            QVERIFY(write_bytes(system_->path("OUT.maz"), cnclink_file(other)));
            arm_send(system_->path("OUT.maz"));
            sim_->act("read" + fault_option);
        }
        QVERIFY(sim_->wait_for(played));
        QTRY_VERIFY_WITH_TIMEOUT(status_seen(server), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(ready(), 5000);
        // The file the reception was for is as it was.
        QCOMPARE(read_bytes(system_->path("KEEP.maz")), QByteArray("earlier program"));

        // The next transfer works without a restart.
        frame().statuses.clear();
        good_reception(program, program, "NEXT.maz");
    }
};

QTEST_GUILESS_MAIN(MazatrolTransfersTest)
#include "test_mazatrol_transfers.moc"
