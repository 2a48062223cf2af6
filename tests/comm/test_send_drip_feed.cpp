// Drip feed in the send step: LOOP blocks, subprograms from files and from
// the editor with M99 returns, the nesting limit and the error messages.

#include "support/send_fixture.h"

#include "comm/send_start.h"
#include "comm/send_worker.h"
#include "core/machine_table.h"

#include <QFile>
#include <QtTest>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Checks drip feeding in the send step. program() sets UseLOOP, UseSubprograms and StripBlankLines
// on machine 0's record and may write SUB0012.nc into the fixture's data directory. It then loads
// the editor lines, starts the send, and waits for either "Finished Sending" or "Send Cancelled"
// with an idle worker. Finally it compares the bytes on the line with the expected lines, each
// ended by CR LF. SentBytes hides whether those bytes come from the scripted port or from a
// pseudo-terminal, so the test bodies are the same in both variants. kTimeout is the wait limit in
// milliseconds.
constexpr int kTimeout = 10000;

// Each line becomes Latin-1 followed by CR LF, the end of block these sends produce, which gives
// the expected bytes of a row.
QByteArray joined(const QStringList& lines)
{
    QByteArray out;
    for (const QString& l : lines)
        out += l.toLatin1() + "\r\n";
    return out;
}

// What the send put on the line. On the scripted port by default; with
// TOLVANE_TEST_BAUD set (the line variants of this test, see
// tests/CMakeLists.txt) on a pseudo-terminal at that speed, bare or through
// the UART-like line, whose far end the test reads.
class SentBytes {
public:
    // ok is set only when the variable exists and is numeric; a zero, negative or non-numeric
    // value keeps the scripted port.
    explicit SentBytes(SendFixture& f) : f_(f)
    {
        bool ok = false;
        const int baud = qEnvironmentVariableIntValue("TOLVANE_TEST_BAUD", &ok);
        if (ok && baud > 0)
            pty_ = &f.use_pty(0, baud);
    }
    // What has arrived so far.
    QByteArray now()
    {
        // Each call appends what the terminal yields to got_, because bytes once read are gone
        // from the terminal. now() and all() therefore return everything seen so far, not only the
        // new part.
        if (!pty_)
            return f_.scripted()->written();
        got_ += pty_->read_available(0, 1000);
        return got_;
    }
    // Everything, once the line has fallen quiet.
    QByteArray all()
    {
        if (!pty_)
            return f_.scripted()->written();
        got_ += pty_->read_available(300, 60000);
        return got_;
    }

private:
    SendFixture& f_;
    // Refers to the pair returned by the fixture's use_pty, so a SentBytes must not outlive its
    // fixture; null selects the scripted port.
    PtyPair* pty_ = nullptr;
    QByteArray got_;
};

}  // namespace

class TestSendDripFeed : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void program_data();
    void program();
    void loop_until_stopped();
    void select_start_sends_from_the_caret_line();
};

void TestSendDripFeed::program_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("use_loop");
    QTest::addColumn<bool>("use_subs");
    QTest::addColumn<bool>("strip_blank");
    QTest::addColumn<QString>("sub_file");  // contents of SUB0012.nc, empty: none
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("message");   // empty: the send finishes

    const QStringList block{"N10 G01 X1", "N20 G01 X2"};
    // "(LOOP 10,2)" jumps back to block N10 twice more, so the two-line block goes out three times
    // before M30, and the loop line itself is never sent.
    QTest::newRow("loop twice more")
        << QStringList{"N10 G01 X1", "N20 G01 X2", "(LOOP 10,2)", "M30"} << true << false << false
        << "" << block + block + block + QStringList{"M30"} << "";
    QTest::newRow("loop with a negative count jumps once")
        << QStringList{"N10 G01 X1", "N20 G01 X2", "(LOOP 10,-1)", "M30"} << true << false << false
        << "" << block + block + QStringList{"M30"} << "";
    QTest::newRow("loop line sent as text without UseLOOP")
        << QStringList{"N10", "(LOOP 10,2)"} << false << false << false << ""
        << QStringList{"N10", "(LOOP 10,2)"} << "";
    // StripBlankLines skips the empty line, and the loop still repeats N10 and N20 exactly once.
    QTest::newRow("a skipped blank line keeps the loop count")
        << QStringList{"N10 G01 X1", "", "N20 G01 X2", "(LOOP 10,1)", "M30"} << true << false << true
        << "" << block + block + QStringList{"M30"} << "";
    // In both rows block N30 stands after the loop line; the send stops after G00 with the message
    // naming block 30.
    QTest::newRow("loop block on the last line is not found")
        << QStringList{"G00", "(LOOP 30,1)", "N30 X1"} << true << false << false << ""
        << QStringList{"G00"} << "Block 30 not found in (LOOP 30,1)";
    QTest::newRow("loop block beyond M30 is not found")
        << QStringList{"G00", "(LOOP 30,1)", "M30", "N30 X1", "G04"} << true << true << false << ""
        << QStringList{"G00"} << "Block 30 not found in (LOOP 30,1)";
    // The file's '%' and "O0012" lines are not sent. Lines are sent up to M99, so "G01 X2" after
    // it never goes out, while "(CUT)" does because comments are not stripped. P12 is found as
    // SUB0012.nc, the file written below.
    QTest::newRow("subprogram from a file")
        << QStringList{"N10", "M98 P12", "N20", "M30"} << false << true << false
        << "%\nO0012\nG01 X1\n(CUT)\nM99\nG01 X2\n"
        << QStringList{"N10", "G01 X1", "(CUT)", "N20", "M30"} << "";
    // O0012 follows M30 in the editor; M99 returns to the line after the call, so N20 comes next.
    QTest::newRow("subprogram from the editor returns after the call")
        << QStringList{"N10", "M98 P12", "N20", "M30", "O0012", "G01 X5", "M99"} << false << true
        << false << "" << QStringList{"N10", "G01 X5", "N20", "M30"} << "";
    // P0012 finds " :12", so leading zeros, a leading space and the colon form of the program
    // number all match.
    QTest::newRow("colon program number")
        << QStringList{"M98 P0012", "M30", " :12", "G01 X6", "M99"} << false << true << false << ""
        << QStringList{"G01 X6", "M30"} << "";
    QTest::newRow("M30 ends the send")
        << QStringList{"N10", "M30", "N20"} << false << true << false << ""
        << QStringList{"N10", "M30"} << "";
    QTest::newRow("M99 in the main program")
        << QStringList{"N10", "M99", "N20"} << false << true << false << "" << QStringList{"N10"}
        << "Can't Return From Subprogram 0 in M99";
    QTest::newRow("missing subprogram")
        << QStringList{"N10", "M98 P7", "N20"} << false << true << false << ""
        << QStringList{"N10"} << "Subprogram 7 not found in M98 P7";
    QTest::newRow("subprogram number 0")
        << QStringList{"M98 P0"} << false << true << false << "" << QStringList{}
        << "Subprogram 0 not found in M98 P0";
    // Each O k calls O k+1 until O6. The call of P1 from the main program is the first level, so
    // the call of P6 from O5 is the sixth and is refused before anything is sent.
    QStringList nested{"M98 P1", "M30"};
    for (int k = 1; k <= 6; ++k)
        nested << QString("O%1").arg(k) << (k < 6 ? QString("M98 P%1").arg(k + 1) : "G01 X9")
               << "M99";
    QTest::newRow("five levels nest, a sixth call is refused")
        << nested << false << true << false << "" << QStringList{}
        << "Subprogram 6 nested deeper than 5 levels in M98 P6";
    // The chain stops at O5, which sends G01 X9; each M99 returns past its call, so only G01 X9
    // and M30 go out.
    QStringList five{"M98 P1", "M30"};
    for (int k = 1; k <= 5; ++k)
        five << QString("O%1").arg(k) << (k < 5 ? QString("M98 P%1").arg(k + 1) : "G01 X9")
             << "M99";
    QTest::newRow("five levels return in order")
        << five << false << true << false << "" << QStringList{"G01 X9", "M30"} << "";
}

void TestSendDripFeed::program()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, use_loop);
    QFETCH(bool, use_subs);
    QFETCH(bool, strip_blank);
    QFETCH(QString, sub_file);
    QFETCH(QStringList, sent);
    QFETCH(QString, message);

    SendFixture f;
    // Created before the send starts, so the pseudo-terminal is in place before any byte is
    // written.
    SentBytes sent_bytes(f);
    MachineSettingsRecord& r = f.rec();
    r.UseLOOP = use_loop;
    r.UseSubprograms = use_subs;
    r.StripBlankLines = strip_blank;
    r.sub_file_prefix = "SUB";
    if (!sub_file.isEmpty()) {
        QFile file(f.data_dir() + "SUB0012.nc");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(sub_file.toLatin1());
    }
    f.set_lines(lines);
    // The flag is set before start_send_after_port_setup, as the port set-up does.
    r.send_button_flag = true;
    start_send_after_port_setup(0);
    if (message.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(f.status() == "Finished Sending" && send_worker(0)->idle(),
                                 kTimeout);
    } else {
        // The error ends the send as a cancelled send: the machine is ready
        // again (nothing it receives is dropped any more).
        QTRY_VERIFY_WITH_TIMEOUT(send_worker(0)->idle() && f.status() == "Send Cancelled", kTimeout);
        // In this case the message is the only output of a failed call, return or loop search.
        QCOMPARE(f.app_view().last_message(), message);
        QVERIFY(!r.abort2);
    }
    // shown_bytes on both sides makes a mismatch readable; all() waits for the line to fall quiet,
    // so late bytes are included.
    QCOMPARE(shown_bytes(sent_bytes.all()), shown_bytes(joined(sent)));
}

void TestSendDripFeed::loop_until_stopped()
{
    // (LOOP 10,0) repeats its block until the send is stopped.
    SendFixture f;
    SentBytes sent_bytes(f);
    MachineSettingsRecord& r = f.rec();
    r.UseLOOP = true;
    f.set_lines({"N10 G01 X1", "(LOOP 10,0)", "M30"});
    r.send_button_flag = true;
    start_send_after_port_setup(0);
    const QByteArray pass("N10 G01 X1\r\n");
    // At least 50 passes have gone out before the stop, so the loop has clearly repeated many
    // times.
    QTRY_VERIFY_WITH_TIMEOUT(sent_bytes.now().size() >= 50 * pass.size(), kTimeout);
    // These are the Clear action's flags followed by reset_run_state, in the same order as
    // clear_during_wait in the engine tests.
    r.punching = false;
    r.exit_loops_flag = true;
    r.abort2 = true;
    reset_run_state(0);
    QTRY_VERIFY_WITH_TIMEOUT(send_worker(0)->idle(), kTimeout);
    const QByteArray out = sent_bytes.all();
    QVERIFY(!out.contains("M30"));
    QVERIFY(!out.contains("LOOP"));
    // The output starts with three whole passes, and no pass is cut into by M30 or the loop text.
    QCOMPARE(out.left(pass.size() * 3), pass + pass + pass);
}

void TestSendDripFeed::select_start_sends_from_the_caret_line()
{
    SendFixture f;
    SentBytes sent_bytes(f);
    f.rec().SelectStart = true;
    f.set_lines({"N10", "N20", "N30"});
    // With SelectStart the send begins at the caret's line and runs to the end, so N10 is skipped.
    f.view().move_caret_to_line(1);  // the second line
    f.rec().send_button_flag = true;
    start_send_after_port_setup(0);
    QTRY_VERIFY_WITH_TIMEOUT(f.status() == "Finished Sending" && send_worker(0)->idle(), kTimeout);
    QCOMPARE(sent_bytes.all(), QByteArray("N20\r\nN30\r\n"));
}

// The moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestSendDripFeed)
#include "test_send_drip_feed.moc"
