// `tolvane ctl` against a running headless server on a private bus, its
// machines on pseudo-terminals that the test plays as the controls: every
// command, its exit code and its --json output, and a send that arrives
// byte-exact at the control.

#include "support/pty_pair.h"
#include "support/private_bus.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace tolvane::test;

namespace {

// Upper bound in milliseconds for every wait in this test: each ctl run, the server's startup
// line, the server's shutdown and each polled machine state.
constexpr int kWait = 20000;

// Truncates any existing file. Returns true only if the open succeeded and the write count equals
// the size, so a short write also counts as a failure.
bool write_file(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Returns an empty array when the file cannot be opened, so a missing file compares unequal to any
// non-empty expected content.
QByteArray file_bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Result of one ctl run. code stays -1 when the process timed out or did not exit normally, and no
// test expects -1, so such a run fails its comparison.
struct Run {
    int code = -1;
    QString out;
    QString err;
};

}  // namespace

class TestAutomationCtl : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateBus> bus_;
    std::unique_ptr<QTemporaryDir> dir_;
    // The two pseudo-terminals. Their slave paths go into the ini as ComPort1 and ComPort2, and
    // the test reads and writes the other end as the machine's control.
    std::unique_ptr<PtyPair> mill_;
    std::unique_ptr<PtyPair> lathe_;
    std::unique_ptr<QProcess> server_;
    // Server output gathered across polls, so the startup line is found even when it arrives in
    // pieces, and so it can be printed when a test fails.
    QByteArray server_out_;

    // Builds a path inside the temporary data folder. It is only valid after init has created
    // dir_.
    QString path(const QString& name) const { return dir_->path() + '/' + name; }

    // Runs the ctl command to completion. With a folder, the child starts there, so a relative
    // file name such as PART.nc resolves against that folder rather than the test's own.
    Run ctl(const QStringList& args, const QString& folder = QString())
    {
        QProcess p;
        if (!folder.isEmpty())
            p.setWorkingDirectory(folder);
        p.start(TOLVANE_EXE, QStringList{"ctl"} + args);
        Run run;
        // On a timeout or crash, the child is killed and reaped so it does not outlive the test.
        // The returned run keeps code -1 and empty output.
        if (!p.waitForFinished(kWait) || p.exitStatus() != QProcess::NormalExit) {
            p.kill();
            p.waitForFinished();
            return run;
        }
        run.code = p.exitCode();
        // Trimmed so a one-line answer compares equal to a string without its trailing newline.
        run.out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        run.err = QString::fromUtf8(p.readAllStandardError()).trimmed();
        return run;
    }
    // Finds one machine in the `--json machines` array by exact name. Returns an empty object when
    // the name is absent or the output does not parse, so callers read empty strings instead of
    // failing on a missing field.
    QJsonObject machine_json(const QString& name)
    {
        const Run run = ctl({"--json", "machines"});
        for (const QJsonValue& m : QJsonDocument::fromJson(run.out.toUtf8()).array())
            if (m["name"].toString() == name)
                return m.toObject();
        return {};
    }

private Q_SLOTS:
    // Each test gets a fresh bus, data folder, pair of lines and server, so no machine state or
    // file carries from one test to the next.
    void init()
    {
        bus_ = std::make_unique<PrivateBus>();
        QVERIFY2(bus_->ok(), qPrintable(bus_->error()));
        bus_->export_address();
        dir_ = std::make_unique<QTemporaryDir>();
        mill_ = std::make_unique<PtyPair>();
        lathe_ = std::make_unique<PtyPair>();
        QVERIFY(dir_->isValid() && mill_->ok() && lathe_->ok());
        // The read and save folders exist before the ini names them as DefaultDir and
        // DefaultSaveDir.
        QVERIFY(QDir().mkpath(path("read")) && QDir().mkpath(path("save")));
        // The ini uses CR LF line ends. Mill has no AutoServe line and Lathe has AutoServe=1; the
        // tests expect these as "manual"/"idle" and "auto serve"/"ready" respectively.
        QByteArray ini = "[Tolvane]\r\nMultiServer=1\r\nMultiInstance=1\r\nSaveLastMachine=0\r\n";
        ini += "ComPort1=" + mill_->slave_path().toUtf8() + "\r\nComPort2=" + lathe_->slave_path().toUtf8() + "\r\n";
        // Both machine sections share these folders and line settings. EndChar20=1 is why every
        // send checked below ends with the byte 0x14.
        const QByteArray folders = "DefaultDir=" + path("read/").toUtf8() + "\r\nDefaultSaveDir="
                                   + path("save/").toUtf8() + "\r\nDefaultExt=.nc\r\nCommBaudRate=115200\r\n"
                                   "EndChar20=1\r\nWaitForSignal=0\r\nCommParity=N\r\nCommDataBits=8\r\nCommStopBits=1\r\n";
        ini += "[Mill]\r\nCommPort=1\r\n" + folders;
        ini += "[Lathe]\r\nCommPort=2\r\nAutoServe=1\r\n" + folders;
        QVERIFY(write_file(path("dnc.ini"), ini));
        server_ = std::make_unique<QProcess>();
        // The server takes the temporary folder as its data folder, which is where dnc.ini was
        // just written.
        server_->start(TOLVANE_EXE, {"--headless", "--data", dir_->path()});
        QVERIFY(server_->waitForStarted());
        server_out_.clear();
        // Each poll appends the newly read output, so the check covers everything printed so far.
        QTRY_VERIFY_WITH_TIMEOUT((server_out_ += server_->readAllStandardOutput()).contains("running with"), kWait);
        // Fails early, printing the output, because every test here needs ctl to reach the server.
        QVERIFY2(!server_out_.contains("Automation is off"), server_out_.constData());
    }
    // SIGTERM lets the server shut down in order. It is killed only if it is still running after
    // kWait. The server is released before the lines, folder and bus it was using.
    void cleanup()
    {
        if (server_ && server_->state() != QProcess::NotRunning) {
            ::kill(pid_t(server_->processId()), SIGTERM);
            if (!server_->waitForFinished(kWait))
                server_->kill();
            server_->waitForFinished();
        }
        // On a failure, prints everything the server wrote, including what was not read yet.
        if (QTest::currentTestFailed())
            qWarning("server output:\n%s", (server_out_ + server_->readAllStandardOutput()).constData());
        server_.reset();
        mill_.reset();
        lathe_.reset();
        dir_.reset();
        bus_.reset();
    }

    void machines()
    {
        const Run text = ctl({"machines"});
        QCOMPARE(text.code, 0);
        const QStringList lines = text.out.split('\n');
        // Exactly three lines: the header, then Mill and Lathe in the order of the ini.
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].startsWith("MACHINE"));
        QVERIFY2(lines[1].startsWith("Mill") && lines[1].contains("manual") && lines[1].contains("idle"),
                 qPrintable(text.out));
        QVERIFY2(lines[2].startsWith("Lathe") && lines[2].contains("auto serve") && lines[2].contains("ready"),
                 qPrintable(text.out));
        const QJsonObject lathe = machine_json("Lathe");
        QCOMPARE(lathe["mode"].toString(), QString("auto serve"));
        QCOMPARE(lathe["state"].toString(), QString("ready"));
        QVERIFY(lathe.contains("status") && lathe.contains("file") && lathe.contains("progress"));
    }

    // The file named relative to the caller's folder goes out byte for byte;
    // the command ends when the send has ended.
    void send_arrives_byte_exact()
    {
        QVERIFY(QDir().mkpath(path("work")));
        // Uses LF line ends. The expected bytes on the line show each LF turned into CR LF.
        const QByteArray file("%\nO1000\nN10 G00 X0 Y0\nN20 G01 Z-1. F200\nN30 M30\n%\n");
        QVERIFY(write_file(path("work/PART.nc"), file));
        // A relative name, resolved in the work folder given as the child's working folder.
        const Run run = ctl({"send", "Mill", "PART.nc"}, path("work"));
        QCOMPARE(run.code, 0);
        QCOMPARE(run.out, QString("Mill: Finished Sending"));
        QByteArray expected = file;
        expected.replace("\n", "\r\n");
        expected += '\x14';  // EndChar20: the tape's end for the control
        // The control must receive exactly the CR LF text plus the end character, with nothing
        // before or after.
        QCOMPARE(mill_->read_available(200, 5000), expected);

        // The same send with an absolute path and --json answers with one JSON object. A second
        // full copy must reach the line.
        const Run json = ctl({"--json", "send", "Mill", path("work/PART.nc")});
        QCOMPARE(json.code, 0);
        const QJsonObject end = QJsonDocument::fromJson(json.out.toUtf8()).object();
        QCOMPARE(end["ok"].toBool(), true);
        QCOMPARE(end["kind"].toString(), QString("send"));
        QCOMPARE(mill_->read_available(200, 5000), expected);

        // A machine in auto serve sends as it answers a request: after the
        // control's DC1, then it waits for the next request.
        QProcess send;
        // Started without waiting, because for an auto serve machine the command only ends after
        // the control has asked for the program.
        send.start(TOLVANE_EXE, {"ctl", "send", "Lathe", path("work/PART.nc")});
        QVERIFY(send.waitForStarted());
        // Waits for the "waiting" state before checking that nothing has been sent yet.
        QTRY_COMPARE_WITH_TIMEOUT(machine_json("Lathe")["state"].toString(), QString("waiting"), kWait);
        QVERIFY(lathe_->read_available(50, 300).isEmpty());
        // 0x11 is DC1, the control's request for the program.
        QVERIFY(lathe_->write("\x11"));
        QVERIFY(send.waitForFinished(kWait));
        QCOMPARE(send.exitCode(), 0);
        QCOMPARE(lathe_->read_available(200, 5000), expected);
        // After the send, Lathe is back in "ready" and waits for its next request.
        QTRY_COMPARE_WITH_TIMEOUT(machine_json("Lathe")["state"].toString(), QString("ready"), kWait);
    }

    // Usage errors exit with 2, an unknown machine exits with 4 and a failed command exits with 1.
    // Each message only has to appear somewhere in stderr.
    void errors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("no command") << QStringList{} << 2 << "no command given";
        QTest::newRow("unknown command") << QStringList{"fly"} << 2 << "unknown command fly";
        QTest::newRow("send without a file") << QStringList{"send", "Mill"} << 2 << "send needs MACHINE FILE";
        QTest::newRow("autoserve maybe") << QStringList{"autoserve", "Mill", "maybe"} << 2 << "autoserve needs MACHINE on|off";
        QTest::newRow("unknown machine") << QStringList{"reset", "Drill"} << 4 << "No machine named \"Drill\"";
        QTest::newRow("missing file") << QStringList{"send", "Mill", "/nonexistent/P.nc"} << 1
                                      << "Can't find Filename /nonexistent/P.nc";
    }
    void errors()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        const Run run = ctl(args);
        QCOMPARE(run.code, code);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
    }

    // receive waits for the program and saves it under the name given.
    void receive_saves_under_the_name()
    {
        QProcess receive;
        // The relative name GOT.nc is resolved against this folder; the answer prints the full
        // path under save/.
        receive.setWorkingDirectory(path("save"));
        receive.start(TOLVANE_EXE, {"ctl", "receive", "Mill", "GOT.nc"});
        QVERIFY(receive.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(machine_json("Mill")["state"].toString(), QString("receiving"), kWait);
        // The control sends LF lines ended by 0x14. The saved file has CR LF lines and does not
        // contain the end character.
        QVERIFY(mill_->write("%\nN1 G01 X2\n%\n\x14"));
        QVERIFY(receive.waitForFinished(kWait));
        QCOMPARE(receive.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(receive.readAllStandardOutput()).trimmed(),
                 "Mill: Saved " + path("save/GOT.nc"));
        QCOMPARE(file_bytes(path("save/GOT.nc")), QByteArray("%\r\nN1 G01 X2\r\n%\r\n"));
    }

    // A reception that is reset ends the waiting command with a failure.
    void reset_ends_a_waiting_receive()
    {
        QProcess receive;
        // Without a file name, so the command waits only for the reception to end.
        receive.start(TOLVANE_EXE, {"ctl", "receive", "Mill"});
        QVERIFY(receive.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(machine_json("Mill")["state"].toString(), QString("receiving"), kWait);
        // The reset, issued from a second ctl, succeeds itself. It makes the waiting receive exit
        // with 1 and leaves Mill idle.
        QCOMPARE(ctl({"reset", "Mill"}).code, 0);
        QVERIFY(receive.waitForFinished(kWait));
        QCOMPARE(receive.exitCode(), 1);
        QCOMPARE(machine_json("Mill")["state"].toString(), QString("idle"));
    }

    void autoserve_note_and_watch()
    {
        QProcess watch;
        watch.start(TOLVANE_EXE, {"ctl", "--json", "watch"});
        QVERIFY(watch.waitForStarted());
        // The fixed wait stands in for a signal that the watch has subscribed; changes made before
        // that would not reach it.
        QTest::qWait(500);  // the watch listens before the changes come
        QCOMPARE(ctl({"autoserve", "Mill", "on"}).code, 0);
        // Turning auto serve on gives Mill the same mode and state that Lathe has at start.
        QTRY_COMPARE_WITH_TIMEOUT(machine_json("Mill")["mode"].toString(), QString("auto serve"), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(machine_json("Mill")["state"].toString(), QString("ready"), kWait);
        QCOMPARE(ctl({"autoserve", "Lathe", "off"}).code, 0);
        QCOMPARE(machine_json("Lathe")["mode"].toString(), QString("manual"));
        QCOMPARE(ctl({"note", "Lathe", "Tool", "4", "broken"}).code, 0);
        // The note's words are joined with single spaces into the machine's status.
        QTRY_COMPARE_WITH_TIMEOUT(machine_json("Lathe")["status"].toString(), QString("Tool 4 broken"), kWait);

        QByteArray seen;
        // The watch prints one JSON event per line. The output is collected until the note shows
        // up, and the last matching line is parsed.
        QTRY_VERIFY_WITH_TIMEOUT((seen += watch.readAllStandardOutput()).contains("Tool 4 broken"), kWait);
        QJsonObject note;
        for (const QByteArray& line : seen.split('\n'))
            if (line.contains("Tool 4 broken"))
                note = QJsonDocument::fromJson(line).object();
        QCOMPARE(note["event"].toString(), QString("status"));
        QCOMPARE(note["machine"].toString(), QString("Lathe"));
        QCOMPARE(note["mode"].toString(), QString("manual"));
        // The watch ends with the server.
        ::kill(pid_t(server_->processId()), SIGTERM);
        QVERIFY(watch.waitForFinished(kWait));
        QCOMPARE(watch.exitCode(), 3);
    }

    void server_not_running()
    {
        ::kill(pid_t(server_->processId()), SIGTERM);
        QVERIFY(server_->waitForFinished(kWait));
        const Run run = ctl({"machines"});
        QCOMPARE(run.code, 3);
        QVERIFY2(run.err.contains("Tolvane is not running"), qPrintable(run.err));
    }
};

QTEST_MAIN(TestAutomationCtl)
#include "test_automation_ctl.moc"
