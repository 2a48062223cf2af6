// Scripts and stop signals against the real server: a line script that loops
// is stopped by its time budget while the other machine is still served; a
// failing line script stops its own machine only, which then serves its next
// request; a stop signal ends the process with code 0 whatever a script is
// doing (the other machine served while it loops); a
// reception cut off by a stop signal is kept in a recovery file with every
// line received, and with a grace time a running reception still ends and is
// saved while an idle machine takes no new request.

#include "support_e2e.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <csignal>

using namespace tolvane::e2e;

namespace {

const QByteArray kDc4(1, DC4);
const QStringList kLine = {"CommDataBits=8", "CommParity=NONE", "CommStopBits=1"};

}  // namespace

class StopAndScriptsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Server> server_;
    std::unique_ptr<Control> m1_, m2_;

    // Starts the server with M1 (its extra keys) and M2.
    bool start(const QStringList& m1_keys, const QStringList& app_keys)
    {
        m1_ = std::make_unique<Control>();
        m2_ = std::make_unique<Control>();
        return server_->start({{"M1", 1, m1_->device(), kLine + m1_keys}, {"M2", 2, m2_->device(), kLine}},
                              app_keys);
    }
    QString path(const QString& name) const { return server_->path(name); }
    QString loop_script()
    {
        const QString script = path("loop.bas");
        return write_file(script, "x = 1\r\nDo\r\nLoop\r\n") ? script : QString();
    }
    // Waits until some output line contains `text`.
    bool wait_output(const QString& text, int timeout_ms = 15000)
    {
        QDeadlineTimer deadline(timeout_ms);
        while (!server_->output().contains(text)) {
            if (deadline.hasExpired() || !server_->running())
                return false;
            server_->new_lines(50);
        }
        return true;
    }
    QStringList recovery_files() const
    {
        return QDir(path("recovery")).entryList(QDir::Files, QDir::Name);
    }
    // SIGTERM, then the process ends by itself with code 0.
    void terminate_cleanly()
    {
        QVERIFY(server_->signal(SIGTERM));
        int code = -1;
        QVERIFY2(server_->wait_exit(10000, &code), "the server did not end by itself");
        QCOMPARE(code, 0);
        QVERIFY(server_->output().contains("M1: Closing Tolvane"));
        QVERIFY(server_->output().contains("M2: Closing Tolvane"));
    }

private Q_SLOTS:
    void init() { server_ = std::make_unique<Server>(); }
    void cleanup()
    {
        end_server(server_);
        m1_.reset();
        m2_.reset();
    }

    void endless_output_script_is_stopped_while_the_other_machine_is_served()
    {
        const QString script = loop_script();
        QVERIFY(!script.isEmpty());
        QVERIFY(start({"OutputFilter=" + script}, {"ScriptTimeLimit=1000"}));
        const QStringList o1 = {"%", "O1", "N1 G0 X1", "M30", "%"};
        const QStringList o2 = {"%", "O2", "N1 G0 X2", "M30", "%"};
        QVERIFY(write_file(path("M1/read/O1.nc"), crlf_lines(o1)));
        QVERIFY(write_file(path("M2/read/O2.nc"), crlf_lines(o2)));

        QVERIFY(m1_->request("(G* O1)"));
        QVERIFY(server_->wait_status("M1", "Waiting For Remote Start"));
        QVERIFY(m1_->start());  // the send begins: its line script loops
        QVERIFY(m2_->request("(G* O2)"));
        QVERIFY(server_->wait_status("M2", "Waiting For Remote Start"));
        QVERIFY(m2_->start());
        QCOMPARE(m2_->take_program(), crlf_lines(o2) + kDc4);

        QVERIFY(wait_output("Script Error " + script + " (line 2, column 1): Script Stopped: Time Limit"));
        // The line the script did not finish never went out; the send ends
        // as a cancelled send and M1 waits for its next request.
        QVERIFY(!m1_->idle(300).contains("O1"));
        QVERIFY(server_->wait_status("M1", "Send Cancelled"));
        QVERIFY(server_->wait_status("M1", "Waiting for Server Command"));
        terminate_cleanly();
        // A program being sent is no reception: nothing to recover.
        QVERIFY(recovery_files().isEmpty());
    }

    void failing_output_script_stops_only_its_machine_data()
    {
        QTest::addColumn<QString>("fault");  // what the script does on the BAD line
        QTest::addColumn<QString>("message");
        QTest::newRow("runtime error") << "x = 1 / 0" << "(line 2, column";
        QTest::newRow("endless loop, stopped by its time limit") << "Do\r\nLoop"
                                                                  << "Script Stopped: Time Limit";
    }
    void failing_output_script_stops_only_its_machine()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        const QString script = path("out.bas");
        QVERIFY(write_file(script, ("If InStr(GetIOLine, \"BAD\") > 0 Then\r\n" + fault +
                                    "\r\nEnd If\r\nSetIOLine UCase(GetIOLine)\r\n").toUtf8()));
        QVERIFY(start({"OutputFilter=" + script}, {"ScriptTimeLimit=1500"}));
        const QStringList o1 = {"%", "O1", "n1 g0 x1", "N2 BAD", "N3 M30", "%"};
        const QStringList o2 = {"%", "O2", "N1 G0 X2", "N2 G1 Z-1 F80", "M30", "%"};
        const QStringList o3 = {"%", "O3", "n1 g1 x3", "M30", "%"};
        QVERIFY(write_file(path("M1/read/O1.nc"), crlf_lines(o1)));
        QVERIFY(write_file(path("M2/read/O2.nc"), crlf_lines(o2)));
        QVERIFY(write_file(path("M1/read/O3.nc"), crlf_lines(o3)));

        QVERIFY(m1_->request("(G* O1)"));
        QVERIFY(server_->wait_status("M1", "Waiting For Remote Start"));
        QVERIFY(m1_->start());
        QCOMPARE(get_program(*server_, *m2_, "M2", "(G* O2)"), crlf_lines(o2) + kDc4);
        QVERIFY(wait_output("Script Error " + script));
        QVERIFY(server_->output().contains(message));
        // M1's send stopped before the failing line, and M1 is ready again.
        QVERIFY(server_->wait_status("M1", "Send Cancelled"));
        QVERIFY(server_->wait_status("M1", "Waiting for Server Command"));
        const QByteArray sent = m1_->idle(300);
        QVERIFY2(sent.startsWith(crlf_lines({"%", "O1", "N1 G0 X1"})), sent.constData());
        QVERIFY(!sent.contains("N2"));
        QVERIFY(!sent.contains(kDc4));
        const QStringList o3_sent = {"%", "O3", "N1 G1 X3", "M30", "%"};
        QCOMPARE(get_program(*server_, *m1_, "M1", "(G* O3)"), crlf_lines(o3_sent) + kDc4);
        terminate_cleanly();
    }

    void stop_signal_ends_a_script_that_never_ends_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("output line script") << "OutputFilter";
        QTest::newRow("input line script") << "InputFilter";
    }
    void stop_signal_ends_a_script_that_never_ends()
    {
        QFETCH(QString, key);
        const QString script = loop_script();
        QVERIFY(!script.isEmpty());
        QVERIFY(start({key + "=" + script}, {"ScriptTimeLimit=0"}));
        QVERIFY(write_file(path("M1/read/O1.nc"), crlf_lines({"%", "O1", "M30", "%"})));
        const QStringList o2 = {"%", "O2", "N1 G0 X2", "N2 G1 Z-1 F80", "M30", "%"};
        QVERIFY(write_file(path("M2/read/O2.nc"), crlf_lines(o2)));
        QVERIFY(m1_->request("(G* O1)"));
        if (key == "OutputFilter") {
            QVERIFY(server_->wait_status("M1", "Waiting For Remote Start"));
            QVERIFY(m1_->start());
        }
        // The script now loops for good on M1's own thread (the send worker
        // or the port's event thread): M2 is served meanwhile, byte for
        // byte, and only the signal ends the script.
        m1_->idle(300);
        QCOMPARE(get_program(*server_, *m2_, "M2", "(G* O2)"), crlf_lines(o2) + kDc4);
        QCOMPARE(get_program(*server_, *m2_, "M2", "(G* O2)"), crlf_lines(o2) + kDc4);
        terminate_cleanly();
        if (key == "OutputFilter")
            QVERIFY(recovery_files().isEmpty());
    }

    void stop_signal_in_a_reception_keeps_every_line_in_a_recovery_file()
    {
        QVERIFY(start({}, {}));
        QVERIFY(m1_->request("(S* PART)"));
        QVERIFY(server_->wait_status("M1", "Waiting to Receive File"));
        const QStringList whole = {"%", "O7 (PART)", "N1 G0 X1", "N2 G1 Y2 F100"};
        QVERIFY(m1_->punch_raw(crlf_lines(whole) + "N3 X"));  // the last line cut off
        QVERIFY(wait_output("M1: Receiving File"));
        m1_->idle(300);  // the server reads what is on the line

        terminate_cleanly();
        const QStringList files = recovery_files();
        QCOMPARE(files.size(), 1);
        QVERIFY2(files[0].startsWith("M1 "), qPrintable(files[0]));
        const QString file = path("recovery/" + files[0]);
        QCOMPARE(file_bytes(file), crlf_lines(whole + QStringList{"N3 X"}));
        // Named in the machine's last status lines, before the close.
        const QString out = server_->output();
        const qsizetype named = out.indexOf("M1: Reception Cut Off, Saved in " + file);
        QVERIFY2(named >= 0, qPrintable(out));
        QVERIFY(named < out.indexOf("M1: Closing Tolvane"));
        QVERIFY(!QFileInfo::exists(path("M1/save/PART.nc")));
    }

    void grace_lets_a_reception_end_and_takes_no_new_request()
    {
        QVERIFY(start({}, {"StopGraceSeconds=20"}));
        QVERIFY(write_file(path("M2/read/O2.nc"), crlf_lines({"%", "O2", "M30", "%"})));
        QVERIFY(m1_->request("(S* PART)"));
        QVERIFY(server_->wait_status("M1", "Waiting to Receive File"));
        const QStringList part = {"%", "O7 (PART)", "N1 G0 X1", "N2 M30", "%"};
        QVERIFY(m1_->punch_raw(crlf_lines(part.mid(0, 2))));
        QVERIFY(wait_output("M1: Receiving File"));

        QVERIFY(server_->signal(SIGTERM));
        QVERIFY(wait_output("M1: Stopping: waiting for the transfer to end"));
        // The idle machine takes no new request: nothing answers it.
        QVERIFY(m2_->request("(G* O2)"));
        QVERIFY(m1_->punch(part.mid(2)));
        int code = -1;
        QVERIFY2(server_->wait_exit(20000, &code), "the server did not end by itself");
        QCOMPARE(code, 0);
        QCOMPARE(file_bytes(path("M1/save/PART.nc")), crlf_lines(part));
        QVERIFY(recovery_files().isEmpty());
        QVERIFY(!server_->output().contains("M2: Waiting For Remote Start"));
        QVERIFY(m2_->idle(200).isEmpty());
    }
};

QTEST_GUILESS_MAIN(StopAndScriptsTest)
#include "test_stop_and_scripts.moc"
