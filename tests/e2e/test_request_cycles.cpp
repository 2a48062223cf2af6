// Whole request cycles against the real server: two machines in auto serve
// on pseudo-terminals (one in ASCII, one in ISO code with even parity), both
// served at once. The test plays both controls and checks the bytes on the
// line and the files on disk.

#include "support_e2e.h"

#include <QDir>
#include <QTest>

using namespace tolvane::e2e;

namespace {

const QByteArray kDc4(1, DC4);

}  // namespace

class RequestCyclesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Server> server_;
    std::unique_ptr<Control> m1_, m2_;  // M1: ASCII, M2: ISO with parity

    // Starts the server with both machines; `keys` go into both sections. A
    // server made beforehand (to put files into its folder) is used.
    bool start(const QStringList& keys = {})
    {
        if (!server_)
            server_ = std::make_unique<Server>();
        m1_ = std::make_unique<Control>(false);
        m2_ = std::make_unique<Control>(true);
        const QStringList line = {"CommDataBits=8", "CommParity=NONE", "CommStopBits=1"};
        return server_->start({{"M1", 1, m1_->device(), line + keys + QStringList{"PunchType=1"}},
                               {"M2", 2, m2_->device(), line + keys + QStringList{"PunchType=3"}}});
    }
    QString path(const QString& name) const { return server_->path(name); }
    Control& control(const QString& machine) { return machine == "M1" ? *m1_ : *m2_; }

    // A Get request answered: nothing before the control's DC1, then the program.
    QByteArray get(const QStringList& machines, const QString& request_line)
    {
        for (const QString& m : machines)
            if (!control(m).request(request_line))
                return "request not written";
        for (const QString& m : machines)
            if (!server_->wait_status(m, "Waiting For Remote Start"))
                return "no wait for the start signal on " + m.toLatin1();
        for (const QString& m : machines)
            if (!control(m).idle(150).isEmpty())
                return "bytes before DC1 on " + m.toLatin1();
        for (const QString& m : machines)
            control(m).start();
        QByteArray first;
        for (const QString& m : machines) {
            const QByteArray got = control(m).take_program();
            if (got.isEmpty())
                return "nothing received on " + m.toLatin1();
            if (first.isEmpty())
                first = got;
            else if (got != first)
                return "machines got different programs: " + first + " | " + m.toLatin1() + ": " + got;
        }
        for (const QString& m : machines)
            if (!server_->wait_status(m, "Waiting for Server Command"))
                return "not armed again on " + m.toLatin1();
        return first;
    }

private Q_SLOTS:
    void cleanup()
    {
        end_server(server_);
        m1_.reset();
        m2_.reset();
    }

    void get_sends_the_file_byte_exact()
    {
        QVERIFY(start());
        const QStringList program = {"%", "O1234 (FLANGE)", "N10 G90 G0 X10.5 Y-2", "N20 M30", "%"};
        // One file with CR LF, the other with LF line ends: both go out with CR LF.
        QVERIFY(write_file(path("M1/read/O1234.nc"), crlf_lines(program)));
        QVERIFY(write_file(path("M2/read/O1234.nc"), QStringList(program).join('\n').toLatin1()));
        QCOMPARE(get({"M1", "M2"}, "(G* O1234)"), crlf_lines(program) + kDc4);
        // The next request is served the same way.
        QCOMPARE(get({"M1", "M2"}, "(G* O1234)"), crlf_lines(program) + kDc4);
        QCOMPARE(m2_->parity_errors(), 0);
    }

    void get_runs_the_output_line_script()
    {
        // The script drops comment lines; the machines get the rest, byte-exact.
        server_ = std::make_unique<Server>();
        QVERIFY(write_file(path("drop_comments.bas"),
                           "If Left(GetIOLine, 1) = \"(\" Then SetIOLine \"\"\r\n"));
        QVERIFY(start({"OutputFilter=" + path("drop_comments.bas"), "StripBlankLines=1"}));
        const QStringList program = {"%", "O1234", "(TOOL 1 FACE MILL)", "N10 G0 X1", "(END)", "N20 M30", "%"};
        QVERIFY(write_file(path("M1/read/O1234.nc"), crlf_lines(program)));
        QVERIFY(write_file(path("M2/read/O1234.nc"), crlf_lines(program)));
        const QStringList sent = {"%", "O1234", "N10 G0 X1", "N20 M30", "%"};
        QCOMPARE(get({"M1", "M2"}, "(G* O1234)"), crlf_lines(sent) + kDc4);
    }

    void get_of_a_missing_file_sends_the_not_found_program_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QStringList>("answer");
        QTest::newRow("file") << "(G* A7)"
                              << QStringList{"%", "O0099", "(A7.nc)", "(FILE NOT FOUND)", "M30", "%"};
        QTest::newRow("folder") << "(G* NOPE/A7)"
                                << QStringList{"%", "O0099", "(A7.nc)", "(PATH NOT FOUND)", "M30", "%"};
    }
    void get_of_a_missing_file_sends_the_not_found_program()
    {
        QFETCH(QString, request);
        QFETCH(QStringList, answer);
        QVERIFY(start());
        QCOMPARE(get({"M1", "M2"}, request), crlf_lines(answer) + kDc4);
        QCOMPARE(file_bytes(path("notfound.nc")), crlf_lines(answer));
    }

    void save_request_then_program_is_saved_logged_and_backed_up()
    {
        QVERIFY(start({"MaxLog=6"}));
        const QStringList part5 = {"%", "O5 (PART5)", "N1 G0 X1", "N2 M30", "%"};
        const QStringList part7 = {"%", "O7 (PART7)", "N1 G1 X2 F100", "N2 M30", "%"};
        for (int round = 1; round <= 2; ++round) {
            QVERIFY(m1_->request("(S* PART5)"));
            QVERIFY(m2_->request("(S* PART7)"));
            QVERIFY(server_->wait_status("M1", "Waiting to Receive File"));
            QVERIFY(server_->wait_status("M2", "Waiting to Receive File"));
            QVERIFY(m1_->punch(part5));
            QVERIFY(m2_->punch(part7));
            QVERIFY(server_->wait_status("M1", "Waiting for Server Command"));
            QVERIFY(server_->wait_status("M2", "Waiting for Server Command"));
            const QString copy = QString("-%1.nc").arg(round, 2, 10, QChar('0'));
            QCOMPARE(file_bytes(path("M1/bak/PART5" + copy)), crlf_lines(part5));
            QCOMPARE(file_bytes(path("M2/bak/PART7" + copy)), crlf_lines(part7));
        }
        QCOMPARE(file_bytes(path("M1/save/PART5.nc")), crlf_lines(part5));
        QCOMPARE(file_bytes(path("M2/save/PART7.nc")), crlf_lines(part7));
        QCOMPARE(QDir(path("M1/bak")).entryList(QDir::Files).size(), 2);

        // The log names all four saves, newest first; both machines may ask for it.
        const QByteArray log = get({"M1", "M2"}, "(L*)");
        QVERIFY2(log.endsWith("%\r\n" + kDc4), log.constData());
        const QList<QByteArray> lines = log.chopped(1).split('\n');
        QCOMPARE(lines.size(), 4 + 4 + 1);  // header, four entries, "%", then the end
        QCOMPARE(lines[2], QByteArray("(SAVED FILES LOG)\r"));
        int part5_entries = 0;
        for (const QByteArray& l : lines)
            part5_entries += l.contains(path("M1/save/PART5.nc").toUpper().toLatin1()) ? 1 : 0;
        QCOMPARE(part5_entries, 2);
        QVERIFY(lines[3].endsWith("CHARS)\r"));
    }

    void auto_save_marker_names_the_program_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("marker_line");
        QTest::addColumn<QString>("saved");
        QTest::newRow("marker with prefix")
            << QStringList{"AutoSavePrefix=CELL_"} << "(A* PART6)" << "CELL_PART6.nc";
        QTest::newRow("O style") << QStringList{"AutoSaveCommand=O"} << "O12 (FLANGE)" << "0012.nc";
        QTest::newRow("colon style") << QStringList{"AutoSaveCommand=:"} << ":345" << "0345.nc";
    }
    void auto_save_marker_names_the_program()
    {
        QFETCH(QStringList, keys);
        QFETCH(QString, marker_line);
        QFETCH(QString, saved);
        QVERIFY(start(keys));
        const QStringList program = {"%", marker_line, "N1 G0 X1", "N2 M30", "%"};
        QVERIFY(m1_->punch(program));
        QVERIFY(m2_->punch(program));
        for (const QString m : {"M1", "M2"}) {
            QVERIFY(server_->wait_status(m, "Waiting for Server Command"));
            QCOMPARE(file_bytes(path(m + "/save/" + saved)), crlf_lines(program));
        }
        QStringList log;
        QVERIFY(file_bytes(path("log.nc")).contains(saved.toUpper().toLatin1()));
    }

    void save_into_a_missing_folder_leaves_a_deferred_message()
    {
        QVERIFY(start());
        QVERIFY(m1_->request("(S* NOPE/X1)"));
        QVERIFY(server_->wait_status("M1", "Waiting to Receive File"));
        QVERIFY(m1_->punch({"%", "O1", "M30", "%"}));
        // Nothing saved, nothing logged; the machine waits again and the next
        // Receive shows why (on the current machine, M1).
        QVERIFY(server_->wait_status("M1", "Save Path Does Not Exist"));
        QVERIFY(!QFileInfo::exists(path("M1/save/NOPE")));
        QVERIFY(!QFileInfo::exists(path("log.nc")));
        const QStringList program = {"%", "O9", "M30", "%"};
        QVERIFY(write_file(path("M1/read/O9.nc"), crlf_lines(program)));
        QCOMPARE(get({"M1"}, "(G* O9)"), crlf_lines(program) + kDc4);
    }

    void program_that_is_not_saved_then_a_request_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("request");   // empty: none before the program
        QTest::addColumn<QStringList>("program");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("rearmed");  // false: armed again by the reset request
        // The target is a folder: the write fails and is reported; the
        // reception goes to the recovery folder and the machine waits again.
        QTest::newRow("write fails") << QStringList{} << "(S* BUSY)"
                                     << QStringList{"%", "O1", "M30", "%"} << "Save Failed: " << true;
        // An O-style marker without a program-number line names nothing: the
        // reception stays in the editor until the reset request.
        QTest::newRow("marker without a name")
            << QStringList{"AutoSaveCommand=O"} << "" << QStringList{"%", "N5 O7", "M30", "%"}
            << "Receiving Data" << false;
    }
    void program_that_is_not_saved_then_a_request()
    {
        QFETCH(QStringList, keys);
        QFETCH(QString, request);
        QFETCH(QStringList, program);
        QFETCH(QString, status);
        QFETCH(bool, rearmed);
        QVERIFY(start(keys));
        QVERIFY(QDir().mkpath(path("M1/save/BUSY.nc")));
        if (!request.isEmpty()) {
            QVERIFY(m1_->request(request));
            QVERIFY(server_->wait_status("M1", "Waiting to Receive File"));
        }
        QVERIFY(m1_->punch(program));
        QVERIFY(server_->wait_status(
            "M1", status.endsWith(": ") ? status + path("M1/save/BUSY.nc") : status));
        if (rearmed) {
            QVERIFY(server_->wait_status("M1", "Waiting for Server Command"));
            const QStringList kept = QDir(path("recovery")).entryList(QDir::Files);
            QCOMPARE(kept.size(), 1);
            QCOMPARE(file_bytes(path("recovery/" + kept[0])), crlf_lines(program));
        } else {
            // The reception stays; no new wait is armed ...
            QVERIFY(!server_->wait_status("M1", "Waiting for Server Command", 1000));
            // ... until the machine's reset request.
            QVERIFY(m1_->punch_raw(crlf_lines({"(X*)"})));
            QVERIFY(server_->wait_status("M1", "Waiting for Server Command"));
        }
        const QStringList answer = {"%", "O9", "M30", "%"};
        QVERIFY(write_file(path("M1/read/O9.nc"), crlf_lines(answer)));
        QCOMPARE(get({"M1"}, "(G* O9)"), crlf_lines(answer) + kDc4);
    }

    void reset_in_the_middle_of_a_program_then_a_request()
    {
        QVERIFY(start());
        QVERIFY(m1_->request("(S* HALF)"));
        QVERIFY(m2_->request("(S* HALF)"));
        QVERIFY(server_->wait_status("M1", "Waiting to Receive File"));
        QVERIFY(server_->wait_status("M2", "Waiting to Receive File"));
        // Half a program, then the reset string: the part is dropped.
        QVERIFY(m1_->punch_raw(crlf_lines({"%", "N1 G0 X1", "(X*)", "N2 G0 X2"})));
        QVERIFY(m2_->punch_raw(crlf_lines({"%", "N1 G0 X1", "N2 (X*)"})));
        QVERIFY(server_->wait_status("M1", "Waiting for Server Command"));
        QVERIFY(server_->wait_status("M2", "Waiting for Server Command"));
        QVERIFY(!QFileInfo::exists(path("M1/save/HALF.nc")));
        QVERIFY(!QFileInfo::exists(path("M2/save/HALF.nc")));

        const QStringList program = {"%", "O9", "M30", "%"};
        QVERIFY(write_file(path("M1/read/O9.nc"), crlf_lines(program)));
        QVERIFY(write_file(path("M2/read/O9.nc"), crlf_lines(program)));
        QCOMPARE(get({"M1", "M2"}, "(G* O9)"), crlf_lines(program) + kDc4);
        QVERIFY(!QFileInfo::exists(path("M1/save/HALF.nc")));
    }
};

QTEST_GUILESS_MAIN(RequestCyclesTest)
#include "test_request_cycles.moc"
