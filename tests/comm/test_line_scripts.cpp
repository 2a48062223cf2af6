// A machine's scripts around real transfers over a pseudo-terminal: the send
// and output line scripts of a Send, the receive and input line scripts of a
// Receive, their globals, and scripts that are missing or fail.

#include "actions/receive_action.h"
#include "actions/send_action.h"
#include "comm/send_engine.h"
#include "comm/send_worker.h"
#include "support/receive_fixture.h"
#include "support/send_fixture.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Upper limit in milliseconds for each wait on a send or a receive.
constexpr int kWait = 10000;

// Scripts as "name=source" items; the first "=" ends the name.
using ScriptFiles = QStringList;

}  // namespace

class TestLineScripts : public QObject {
    Q_OBJECT

    std::unique_ptr<ReceiveFixture> f_;

    QString data_dir() const { return f_->sys.data_dir(); }
    // Replaces each "%D" with the user data folder; it is used on both the keys and the expected
    // messages.
    QString placed(QString text) const { return text.replace("%D", data_dir()); }

    // Writes the scripts into the user data folder and starts the machine
    // with `keys` ("%D" stands for the user data folder).
    bool start(const QString& keys, const ScriptFiles& scripts)
    {
        // Each call creates a new fixture, so every data row runs against a fresh machine and data
        // folder.
        f_ = std::make_unique<ReceiveFixture>();
        for (const QString& item : scripts) {
            // Only the first '=' ends the name, so a script's source may contain '=' freely.
            const qsizetype eq = item.indexOf('=');
            // The QFile is closed when it goes out of scope at the end of each iteration, so the
            // script is on disk before the machine starts.
            QFile file(f_->sys.path(item.left(eq)));
            if (!file.open(QIODevice::WriteOnly))
                return false;
            file.write(item.mid(eq + 1).toUtf8());
        }
        return f_->start(parse_keys(placed(keys)));
    }

    // Every box shown starts with its expected text, in order.
    void compare_messages(const QStringList& expected)
    {
        // Every message box shown since the start is kept, and the counts must match, so an
        // unexpected extra message fails the test.
        const QStringList got = f_->sys.app_view().messages;
        QCOMPARE(got.size(), expected.size());
        for (int k = 0; k < got.size(); ++k)
            QVERIFY2(got[k].startsWith(placed(expected[k])), qPrintable(got[k]));
    }

    // Sends the lines with the Send action and returns what the control
    // received by the time the send has finished or stopped.
    QByteArray send(const QStringList& lines)
    {
        f_->view()->set_lines(lines);
        SendButtonClick(0);
        QByteArray got;
        QElapsedTimer t;
        t.start();
        // The send counts as over once the worker is idle and either the status says it finished
        // or the machine is stopped.
        auto over = [&] {
            return send_worker(0)->idle()
                   && (f_->view()->status() == "Finished Sending" || f_->rec().abort2);
        };
        // Reading while waiting drains the pseudo-terminal as the send goes on, with kWait as the
        // overall limit.
        while (!over() && t.elapsed() < kWait) {
            got += f_->pty.read_available(5, 20);
            QCoreApplication::processEvents();
        }
        // One last, longer read picks up bytes still in transit when the loop ends.
        return got + f_->pty.read_available(50, 500);
    }

private Q_SLOTS:
    void cleanup() { f_.reset(); }

    void send_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<ScriptFiles>("scripts");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<bool>("finishes");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("note");  // a status text shown during the send

        const QString drop = "out.bas=If InStr(GetIOLine, \"DROP\") > 0 Then SetIOLine \"\"\n";
        const QString upper = "out.bas=SetIOLine UCase(GetIOLine)\n";
        QTest::newRow("no scripts") << "" << ScriptFiles{} << QStringList{"N1 X1", "N2"}
                                    << QByteArray("N1 X1\r\nN2\r\n") << true << QStringList{} << "";
        QTest::newRow("output script changes every line")
            << "OutputFilter=%Dout.bas" << ScriptFiles{upper} << QStringList{"n1 x1", "n2"}
            << QByteArray("N1 X1\r\nN2\r\n") << true << QStringList{} << "";
        // The script sees each line with its end of block: replacing CR with ';' turns "N1\r\n"
        // into "N1;\n".
        QTest::newRow("output script sees the end of block")
            << "OutputFilter=%Dout.bas"
            << ScriptFiles{"out.bas=SetIOLine Replace(GetIOLine, Chr(13), \";\")\n"}
            << QStringList{"N1"} << QByteArray("N1;\n") << true << QStringList{} << "";
        // With StripBlankLines set to 1 here, and to 0 in the next row, the emptied DROP line puts
        // no bytes on the wire.
        QTest::newRow("emptied line skipped with StripBlankLines")
            << "OutputFilter=%Dout.bas;StripBlankLines=1" << ScriptFiles{drop}
            << QStringList{"N1", "DROP", "N2"} << QByteArray("N1\r\nN2\r\n") << true
            << QStringList{} << "";
        QTest::newRow("emptied line goes on without StripBlankLines")
            << "OutputFilter=%Dout.bas;StripBlankLines=0" << ScriptFiles{drop}
            << QStringList{"N1", "DROP", "N2"} << QByteArray("N1\r\nN2\r\n") << true
            << QStringList{} << "";
        // IsFirstLine is true only for N1 and IsLastLine only for N3, so N2 passes unchanged.
        QTest::newRow("first and last line")
            << "OutputFilter=%Dout.bas"
            << ScriptFiles{"out.bas=If IsFirstLine Then SetIOLine \"F\" & GetIOLine\n"
                           "If IsLastLine Then SetIOLine \"L\" & GetIOLine\n"}
            << QStringList{"N1", "N2", "N3"} << QByteArray("FN1\r\nN2\r\nLN3\r\n") << true
            << QStringList{} << "";
        // The line script sees Global1 as 0 and Global2 counting 1, 2 from 0: values set by the
        // send script do not carry over, but the line script's own globals last from one line to
        // the next.
        QTest::newRow("send script globals do not reach the line script")
            << "OutputFilter=%Dout.bas;SendEvent=send.bas"
            << ScriptFiles{"send.bas=Global1 = 5\nGlobal2 = 100\nNote \"send script ran\"\n",
                           "out.bas=Global2 = Global2 + 1\n"
                           "SetIOLine Global1 & \",\" & Global2 & \":\" & GetIOLine\n"}
            << QStringList{"N1", "N2"} << QByteArray("0,1:N1\r\n0,2:N2\r\n") << true
            << QStringList{} << "send script ran";
        // A send script that cannot be loaded is reported, and the send still runs, with the
        // output script turning n1 into N1.
        QTest::newRow("missing send script: the send and its line script go on")
            << "OutputFilter=%Dout.bas;SendEvent=gone.bas" << ScriptFiles{upper}
            << QStringList{"n1"} << QByteArray("N1\r\n") << true
            << QStringList{"Script Error Cannot Load %Dgone.bas -Cannot open"} << "";
        // Dividing by zero on the BAD line raises a script error: N1 has already been sent, BAD
        // and N2 are not sent, and the status becomes Send Cancelled.
        QTest::newRow("output script error stops the send at that line")
            << "OutputFilter=%Dout.bas"
            << ScriptFiles{"out.bas=If InStr(GetIOLine, \"BAD\") > 0 Then x = 1 / 0\n"}
            << QStringList{"N1", "BAD", "N2"} << QByteArray("N1\r\n") << false
            << QStringList{"Script Error %Dout.bas (line 1, column"} << "";
    }
    void send()
    {
        QFETCH(QString, keys);
        QFETCH(ScriptFiles, scripts);
        QFETCH(QStringList, lines);
        QFETCH(QByteArray, sent);
        QFETCH(bool, finishes);
        QFETCH(QStringList, messages);
        QFETCH(QString, note);
        QVERIFY(start("SendChar20=0;" + keys, scripts));
        QCOMPARE(shown_bytes(send(lines)), shown_bytes(sent));
        // A send that its line script stops ends as a cancelled send, with
        // the machine ready again.
        QTRY_COMPARE(f_->view()->status(), finishes ? QString("Finished Sending") : QString("Send Cancelled"));
        // abort2 is clear at the end whether the send finished or was cancelled.
        QVERIFY(!f_->rec().abort2);
        compare_messages(messages);
        if (!note.isEmpty())
            QVERIFY(f_->view()->statuses.contains(note));
    }

    // The shop scripts of examples/scripts/ as a machine's output line
    // script in a real send: what the control receives.
    void example_scripts_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QByteArray>("sent");
        // The header written by clean_with_header.bas carries the current date, so the expected
        // text is built from today's date.
        const QByteArray today = QDate::currentDate().toString("yyyy-MM-dd").toLatin1();
        // X words become U outside parentheses, and "(X FINISH)" stays as written.
        QTest::newRow("lathe: X becomes U, not in comments")
            << "lathe_x_to_u.bas" << QStringList{"G0 X20. Z1.", "G1 X18.5 (X FINISH)"}
            << QByteArray("G0 U20. Z1.\r\nG1 U18.5 (X FINISH)\r\n");
        QTest::newRow("comments dropped, header with the date")
            << "clean_with_header.bas"
            << QStringList{"%", "O1000 (PART 7)", "(ROUGH CUT)", "G0 X10.", "M30", "%"}
            << "(SENT " + today + ")\r\n%\r\nO1000\r\nG0 X10.\r\nM30\r\n%\r\n";
        // Coordinates are halved and written with a decimal point (X4 becomes X2., I-1. becomes
        // I-0.5), while F200 and the comment stay as they are.
        QTest::newRow("program scaled by a factor")
            << "scale_program.bas" << QStringList{"G1 X10. Y-2.5 F200", "G2 X4 Y0 I-1. J0 (R5)"}
            << QByteArray("G1 X5. Y-1.25 F200\r\nG2 X2. Y0. I-0.5 J0. (R5)\r\n");
    }
    void example_scripts()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, lines);
        QFETCH(QByteArray, sent);
        // The example scripts are read where they lie in the source tree, and nothing is copied
        // into the data folder.
        const QString file = QStringLiteral(TEST_SOURCE_DIR "/../examples/scripts/") + script;
        // StripBlankLines=1 keeps lines the script empties, such as dropped comment lines, out of
        // the output.
        QVERIFY(start("SendChar20=0;StripBlankLines=1;OutputFilter=" + file, ScriptFiles{}));
        QCOMPARE(shown_bytes(send(lines)), shown_bytes(sent));
        QTRY_COMPARE(f_->view()->status(), QString("Finished Sending"));
        compare_messages({});
    }

    void receive_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<ScriptFiles>("scripts");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("io_line");  // global_basic_line at the end
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("note");

        const QString drop = "in.bas=If GetIOLine = \"DROP\" Then SetIOLine \"\"\n";
        // Without an input script, global_basic_line ends up holding the last line received, here
        // N2.
        QTest::newRow("no scripts: the IO line still gets every line")
            << "" << ScriptFiles{} << QByteArray("N1\r\nN2\r\n\x14") << QStringList{"N1", "N2"}
            << "N2" << QStringList{} << "";
        // A line set to "///" is left out of the result, and reception goes on with N2.
        QTest::newRow("/// hides a line, the reception goes on")
            << "InputFilter=%Din.bas"
            << ScriptFiles{"in.bas=If Left(GetIOLine, 1) = \"(\" Then SetIOLine \"///\"\n"}
            << QByteArray("N1\n(NOTE)\nN2\n\x14") << QStringList{"N1", "N2"} << "" << QStringList{}
            << "";
        QTest::newRow("emptied line dropped with StripBlankLines")
            << "InputFilter=%Din.bas;StripBlankLines=1" << ScriptFiles{drop}
            << QByteArray("N1\nDROP\nN2\n\x14") << QStringList{"N1", "N2"} << "" << QStringList{}
            << "";
        QTest::newRow("emptied line kept without StripBlankLines")
            << "InputFilter=%Din.bas;StripBlankLines=0" << ScriptFiles{drop}
            << QByteArray("N1\nDROP\nN2\n\x14") << QStringList{"N1", "", "N2"} << ""
            << QStringList{} << "";
        // After the last line the script is called once more, with an empty line and IsLastLine
        // true; Global1 has counted the two earlier calls, so the note reads "last [] after 2".
        QTest::newRow("one more call with an empty line and IsLastLine")
            << "InputFilter=%Din.bas"
            << ScriptFiles{"in.bas=If IsLastLine Then\n"
                           "  Note \"last [\" & GetIOLine & \"] after \" & Global1\n"
                           "Else\n  Global1 = Global1 + 1\n  SetIOLine GetIOLine & \"*\"\nEnd If\n"}
            << QByteArray("N1\nN2\n\x14") << QStringList{"N1*", "N2*"} << "" << QStringList{}
            << "last [] after 2";
        // The extra last call explains io_line too: "" & "/" & 0 gives "/0", because the line
        // script does not see the Global1 set by the receive script.
        QTest::newRow("receive script globals do not reach the line script")
            << "InputFilter=%Din.bas;ReceiveEvent=rx.bas"
            << ScriptFiles{"rx.bas=Global1 = 7\nNote \"receive script ran\"\n",
                           "in.bas=SetIOLine GetIOLine & \"/\" & Global1\n"}
            << QByteArray("N1\nN2\n\x14") << QStringList{"N1/0", "N2/0"} << "/0" << QStringList{}
            << "receive script ran";
        QTest::newRow("missing input script: lines arrive unchanged")
            << "InputFilter=%Dgone.bas" << ScriptFiles{} << QByteArray("N1\nN2\n\x14")
            << QStringList{"N1", "N2"} << ""
            << QStringList{"Script Error Cannot Load %Dgone.bas -Cannot open"} << "";
        // Only the receive script is missing here, so the lines still arrive and global_basic_line
        // holds N1.
        QTest::newRow("missing receive script")
            << "ReceiveEvent=gone.bas" << ScriptFiles{} << QByteArray("N1\n\x14")
            << QStringList{"N1"} << "N1"
            << QStringList{"Script Error Cannot load %Dgone.bas -Cannot open"} << "";
    }
    void receive()
    {
        QFETCH(QString, keys);
        QFETCH(ScriptFiles, scripts);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        QFETCH(QString, io_line);
        QFETCH(QStringList, messages);
        QFETCH(QString, note);
        // Each row's bytes end with \x14, and the test waits for exactly one finished reception
        // after writing them.
        QVERIFY(start("EndChar20=1;" + keys, scripts));
        ReceiveButtonClick(0);
        // Reception must be on before any byte is written to the pseudo-terminal.
        QVERIFY(f_->rec().receiving_flag);
        QVERIFY(f_->write(bytes));
        QTRY_COMPARE_WITH_TIMEOUT(f_->finished_count(), 1, kWait);
        QCOMPARE(f_->view()->lines(), lines);
        // io_line checks what the final script call left behind, beyond the lines shown.
        QCOMPARE(f_->rec().global_basic_line, io_line);
        compare_messages(messages);
        if (!note.isEmpty())
            QVERIFY2(f_->view()->statuses.contains(note), qPrintable(f_->view()->statuses.join('|')));
    }
};

QTEST_GUILESS_MAIN(TestLineScripts)
#include "test_line_scripts.moc"
