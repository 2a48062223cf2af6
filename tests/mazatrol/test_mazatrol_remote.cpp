// Mazatrol and Binary machines driven from outside: the real `tolvane
// --headless` on a private D-Bus bus, a Mazatrol machine on the link of the
// virtual Mazak control (cncsim --mazak) and a Binary machine on a
// pseudo-terminal the test plays. Transfers are started with `tolvane ctl`
// and with the remote app's SEND; every program is compared byte for byte
// with the tests' own writer of the layouts.

#include "support/private_bus.h"
#include "support/pty_pair.h"
#include "support_mazatrol.h"
#include "support/test_files.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <csignal>

using namespace tolvane::test;

namespace {

// 30 seconds, the upper bound for every wait on a process, socket or machine state in this test.
constexpr int kWait = 30000;



// Listening on any port makes the system choose a free one. Its number is returned and the
// listener closes when probe goes out of scope. The result is 0 if listening fails, which start()
// rejects.
int free_port()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
}

// code stays -1 unless the ctl process ends normally within kWait.
struct Run {
    int code = -1;
    QString out;
    QString err;
};

// A `tolvane ctl` command that runs while the test plays the control.
class Ctl {
public:
    // Started in the constructor, so the command runs while the test plays the control.
    explicit Ctl(const QStringList& args) { process_.start(TOLVANE_EXE, QStringList{"ctl"} + args); }
    // A command still running is killed, so no ctl process outlives its test.
    ~Ctl()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    Run finish()
    {
        Run run;
        // It may have ended already, while the test ran the event loop.
        if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(kWait))
            return run;
        // A crashed command is reported with code -1 and no output.
        if (process_.exitStatus() != QProcess::NormalExit)
            return run;
        run.code = process_.exitCode();
        // Trimmed, so the output can be compared whole against one expected line.
        run.out = QString::fromUtf8(process_.readAllStandardOutput()).trimmed();
        run.err = QString::fromUtf8(process_.readAllStandardError()).trimmed();
        return run;
    }

private:
    QProcess process_;
};

// For commands that need no help from the test while they run.
Run ctl(const QStringList& args) { return Ctl(args).finish(); }

// Reads the JSON array from `ctl --json machines`. Returns an empty string when the machine is not
// listed or the output does not parse.
QString machine_state(const QString& name)
{
    const Run run = ctl({"--json", "machines"});
    for (const QJsonValue& m : QJsonDocument::fromJson(run.out.toUtf8()).array())
        if (m["name"].toString() == name)
            return m["state"].toString();
    return {};
}

// One request of the remote app; the answer's body.
QByteArray http_get(int port, const QString& target)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!socket.waitForConnected(kWait))
        return {};
    // "Connection: close" makes the server close the socket after its reply, which ends the read
    // loop below.
    socket.write("GET " + target.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray reply;
    QDeadlineTimer deadline(kWait);
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired())
        if (socket.waitForReadyRead(200))
            reply += socket.readAll();
    reply += socket.readAll();
    // The body is everything after the first blank line, the end of the headers.
    return reply.mid(reply.indexOf("\r\n\r\n") + 4);
}

}  // namespace

// Each test calls start() with its own settings, and cleanup() tears everything down after every
// test.
class MazatrolRemoteTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateBus> bus_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<MazakSim> sim_;
    std::unique_ptr<PtyPair> press_;
    std::unique_ptr<QProcess> server_;
    // Collects the server's standard output, both for the readiness check in start() and for the
    // log printed when a test fails.
    QByteArray server_out_;
    int http_port_ = 0;

    QString path(const QString& name) const { return dir_->path() + '/' + name; }
    // The folder where the virtual control keeps the programs it reads or punches.
    QString sim_dir() const { return path("control"); }

    // Order matters. The private bus is exported before the server starts so the server uses it.
    // The simulator creates the "lathe-line" link before the server opens it as ComPort1. The
    // press pseudo-terminal becomes ComPort2.
    void start(int file_type, bool camware)
    {
        bus_ = std::make_unique<PrivateBus>();
        QVERIFY2(bus_->ok(), qPrintable(bus_->error()));
        bus_->export_address();
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        for (const char* folder : {"read", "save", "control"})
            QVERIFY(QDir().mkpath(path(folder)));
        sim_ = std::make_unique<MazakSim>();
        QVERIFY(sim_->start(path("lathe-line"), file_type, sim_dir()));
        press_ = std::make_unique<PtyPair>();
        QVERIFY(press_->ok());
        http_port_ = free_port();
        QVERIFY(http_port_ > 0);

        // Serial settings and default folders shared by both machine sections.
        const QByteArray line = "CommBaudRate=115200\r\nCommParity=N\r\nCommDataBits=8\r\nCommStopBits=1\r\n"
                                "DefaultDir=" + path("read/").toUtf8() + "\r\nDefaultSaveDir="
                                + path("save/").toUtf8() + "\r\n";
        // MazatrolCamware selects the file layout for this run, and the Remote keys open the
        // remote app on the free port.
        QByteArray ini = "[Tolvane]\r\nMultiServer=1\r\nMultiInstance=1\r\nSaveLastMachine=0\r\n"
                         "Remote=1\r\nIPAddress=127.0.0.1\r\nIPPort=" + QByteArray::number(http_port_) + "\r\n"
                         "MazatrolCamware=" + QByteArray(camware ? "1" : "0") + "\r\nMazatrolTimeout=2\r\n"
                         "ComPort1=" + path("lathe-line").toUtf8() + "\r\nComPort2="
                         + press_->slave_path().toUtf8() + "\r\n";
        ini += "[Lathe]\r\nCommPort=1\r\nFileType=" + QByteArray::number(file_type) + "\r\nDefaultExt=.maz\r\n" + line;
        // FileType 1 is the Binary machine. AutoReceiveSeconds=2 lets a reception end once the
        // line is quiet for that long.
        ini += "[Press]\r\nCommPort=2\r\nFileType=1\r\nAutoReceiveSeconds=2\r\n" + line;
        QVERIFY(write_file(path("dnc.ini"), ini));

        server_ = std::make_unique<QProcess>();
        server_->start(TOLVANE_EXE, {"--headless", "--data", dir_->path()});
        QVERIFY(server_->waitForStarted());
        // The server is ready once its output shows both "running with" and its "Remote: " line.
        QTRY_VERIFY_WITH_TIMEOUT((server_out_ += server_->readAllStandardOutput()).contains("running with")
                                     && server_out_.contains("Remote: "),
                                 kWait);
        // The server has opened the link once the control reports it connected.
        QVERIFY(sim_->wait_for("connected"));
    }

    // `ctl send` of a Mazatrol file: the command runs until the control has
    // read the whole program; what the control kept is returned.
    QByteArray ctl_send_read(const QString& file, const QString& kept)
    {
        // Each failing stage returns a marker text instead of bytes, so the QCOMPARE in the caller
        // shows where it stopped.
        Ctl send({"send", "Lathe", file});
        if (!QTest::qWaitFor([] { return machine_state("Lathe") == "sending"; }, kWait))
            return "<never armed>";
        // The control asks for the program only after the send is armed, and stores it under the
        // name kept.
        sim_->act("read " + kept);
        if (!sim_->wait_for("read "))
            return "<not read>";
        const Run run = send.finish();
        if (run.code != 0 || run.out != "Lathe: Finished Sending")
            return ("<ctl send: " + QString::number(run.code) + " " + run.out + " " + run.err + ">").toUtf8();
        return file_bytes(sim_dir() + '/' + kept);
    }

    // `ctl receive` while the control punches `wire`; the command's outcome.
    Run ctl_receive_punch(const QString& file, const QByteArray& wire, const QString& fault = QString())
    {
        // The punched bytes come from a file in the control's folder, which the simulator reads.
        const QString source = sim_dir() + "/punch.maz";
        if (!write_file(source, wire))
            return {};
        Ctl receive({"receive", "Lathe", file});
        if (!QTest::qWaitFor([] { return machine_state("Lathe") == "receiving"; }, kWait))
            return {};
        // A fault, when given, is passed to the simulator as --fault.
        sim_->act("punch " + source + (fault.isEmpty() ? QString() : " --fault " + fault));
        return receive.finish();
    }

private Q_SLOTS:
    void cleanup()
    {
        // SIGTERM comes first so the server can shut down in order; it is killed only if it has
        // not ended within kWait.
        if (server_ && server_->state() != QProcess::NotRunning) {
            ::kill(pid_t(server_->processId()), SIGTERM);
            if (!server_->waitForFinished(kWait))
                server_->kill();
            server_->waitForFinished();
        }
        if (QTest::currentTestFailed() && server_)
            qWarning("server output:\n%s", (server_out_ + server_->readAllStandardOutput()).constData());
        server_.reset();
        server_out_.clear();
        sim_.reset();
        press_.reset();
        dir_.reset();
        bus_.reset();
    }

    // File type 2 is a Mazatrol machine and 3 a Mazatrol T1, each with both file layouts.
    void ctl_round_trip_data()
    {
        QTest::addColumn<int>("file_type");
        QTest::addColumn<bool>("camware");
        QTest::newRow("Mazatrol, CNCLINK") << 2 << false;
        QTest::newRow("Mazatrol, Camware") << 2 << true;
        QTest::newRow("Mazatrol T1, CNCLINK") << 3 << false;
        QTest::newRow("Mazatrol T1, Camware") << 3 << true;
    }
    // A program goes to the control and comes back byte-exact, both started
    // with `tolvane ctl`.
    void ctl_round_trip()
    {
        QFETCH(int, file_type);
        QFETCH(bool, camware);
        start(file_type, camware);
        const bool t1 = file_type == 3;
        const QList<QByteArray> blocks = m32_program_list(2, 3);
        const QByteArray file = camware ? camware_file(blocks) : t1 ? cnclink_t1_file(blocks) : cnclink_file(blocks);
        QByteArray t1_wire;
        for (const QByteArray& b : blocks)
            t1_wire += "p08" + b;
        // For file type 2 the wire is the plain CNCLINK form whatever the stored layout. For T1, a
        // Camware file carries no closing record, so only a CNCLINK T1 file sends one.
        const QByteArray wire = !t1 ? cnclink_file(blocks) : camware ? t1_wire : cnclink_t1_file(blocks);

        QVERIFY(write_file(path("read/PART.maz"), file));
        QCOMPARE(ctl_send_read(path("read/PART.maz"), "READ.maz"), wire);

        // Into a name that already holds a program.
        QVERIFY(write_file(path("save/BACK.maz"), "old program"));
        const Run run = ctl_receive_punch(path("save/BACK.maz"), wire);
        QCOMPARE(run.code, 0);
        QCOMPARE(run.out, "Lathe: Saved " + path("save/BACK.maz"));
        // The received wire is stored in the configured layout, so it must equal the file that was
        // sent.
        QCOMPARE(file_bytes(path("save/BACK.maz")), file);
        QTRY_COMPARE_WITH_TIMEOUT(machine_state("Lathe"), QString("idle"), kWait);
    }

    // The remote app's SEND of a Mazatrol file arms the send; the control
    // reads the program.
    void remote_send()
    {
        start(2, false);
        const QByteArray file = cnclink_file(m32_program_list(1, 2));
        QVERIFY(write_file(path("read/APP.maz"), file));
        // The path goes into the query as a percent-encoded value.
        http_get(http_port_, "/?command=send&machine=Lathe&filename="
                                 + QString::fromLatin1(QUrl::toPercentEncoding(path("read/APP.maz"))));
        QVERIFY(QTest::qWaitFor([] { return machine_state("Lathe") == "sending"; }, kWait));
        sim_->act("read APP.maz");
        QVERIFY(sim_->wait_for("read "));
        QCOMPARE(file_bytes(sim_dir() + "/APP.maz"), file);
        QTRY_COMPARE_WITH_TIMEOUT(machine_state("Lathe"), QString("idle"), kWait);
    }

    void fault_then_good_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        // The simulator faults in block 2. A bad block is reported by number, while a stopped or
        // dropped line ends in a timeout.
        QTest::newRow("bad block") << "bad-block=2" << "Bad Block 2";
        QTest::newRow("control stops answering") << "stop-after=2" << "Transfer Timed Out";
        QTest::newRow("line drops") << "drop-line=2" << "Transfer Timed Out";
    }
    // A fault of the control ends the waiting command with a failure and
    // leaves the earlier file as it was; the next reception works at once.
    void fault_then_good()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        start(2, false);
        const QByteArray program = cnclink_file(m32_program_list(1, 3));
        QVERIFY(write_file(path("save/KEEP.maz"), "earlier program"));
        const Run broken = ctl_receive_punch(path("save/KEEP.maz"), program, fault);
        // A failed transfer makes ctl exit with code 1 and put the reason on standard error.
        QCOMPARE(broken.code, 1);
        QVERIFY2(broken.err.contains(message), qPrintable(broken.err));
        // The earlier file must keep its bytes after a failed reception.
        QCOMPARE(file_bytes(path("save/KEEP.maz")), QByteArray("earlier program"));
        QTRY_COMPARE_WITH_TIMEOUT(machine_state("Lathe"), QString("idle"), kWait);
        // After a dropped line the control must connect again before the next reception.
        if (fault.startsWith("drop-line"))
            QVERIFY(sim_->wait_for("connected"));

        const Run good = ctl_receive_punch(path("save/NEXT.maz"), program);
        QCOMPARE(good.code, 0);
        QCOMPARE(file_bytes(path("save/NEXT.maz")), program);
    }

    // A Binary machine: ctl sends a file byte for byte, receives one under
    // the name given, and refuses a reception without a name.
    void binary_machine()
    {
        start(2, false);
        QByteArray bytes;
        // 600 bytes stepping by 7, cast to char, so they cover many byte values.
        for (int k = 0; k < 600; ++k)
            bytes += char(k * 7);
        QVERIFY(write_file(path("read/TOOL.bin"), bytes));
        const Run send = ctl({"send", "Press", path("read/TOOL.bin")});
        QCOMPARE(send.code, 0);
        QCOMPARE(send.out, QString("Press: Finished Sending"));
        QCOMPARE(press_->read_available(300, 5000), bytes);

        // With --json, the final outcome is an object with "ok" and "text".
        Ctl receive({"--json", "receive", "Press", path("save/GOT.bin")});
        QVERIFY(QTest::qWaitFor([] { return machine_state("Press") == "receiving"; }, kWait));
        QVERIFY(press_->write(bytes));
        const Run got = receive.finish();
        QCOMPARE(got.code, 0);
        const QJsonObject end = QJsonDocument::fromJson(got.out.toUtf8()).object();
        QCOMPARE(end["ok"].toBool(), true);
        QCOMPARE(end["text"].toString(), "Saved " + path("save/GOT.bin"));
        QCOMPARE(file_bytes(path("save/GOT.bin")), bytes);

        const Run unnamed = ctl({"receive", "Press"});
        // A reception without a file name exits with code 2 and leaves the machine idle.
        QCOMPARE(unnamed.code, 2);
        QVERIFY2(unnamed.err.contains("name the FILE"), qPrintable(unnamed.err));
        QCOMPARE(machine_state("Press"), QString("idle"));
    }
};

QTEST_GUILESS_MAIN(MazatrolRemoteTest)
#include "test_mazatrol_remote.moc"
