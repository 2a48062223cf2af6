// Receptions over a pseudo-terminal: how received bytes become editor lines
// and where a program ends.

#include "actions/receive_action.h"
#include "comm/receive_finish.h"
#include "support/receive_fixture.h"

#include <QRandomGenerator>
#include <QSignalSpy>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Drives receptions through a ReceiveFixture. Each test builds a fresh fixture from a key string,
// presses Receive for machine 0, writes raw bytes to the pseudo-terminal, and then polls the
// recording view and the machine record until the lines, counters or finish count settle. The
// data-driven lines test pairs settings and byte writes with the editor lines they must produce,
// and says whether the reception must end. The other slots cover line counting, the name taken
// from the first line, the quiet-time timer, and random or very large input. kWait is the polling
// limit in milliseconds for every QTRY wait.
constexpr int kWait = 10000;

// Builds a byte array from integer codes, so bytes above 127 such as 0xCE can be written without
// narrowing char literals; each code keeps only its low byte through char(c).
QByteArray bytes_of(std::initializer_list<int> codes)
{
    QByteArray b;
    for (int c : codes)
        b.append(char(c));
    return b;
}

}  // namespace

// Holds one fixture per test, so no terminal or engine state passes from one row to the next.
class ReceiveLinesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ReceiveFixture> f_;

    // Replaces any earlier fixture and starts it with the parsed keys, written as "Name=value"
    // pairs joined by ';' in the rows. It then presses Receive for machine 0. It returns true only
    // when the start succeeded and receiving_flag is set afterwards, so a failed start fails the
    // QVERIFY at the call site.
    bool start(const QString& keys)
    {
        f_ = std::make_unique<ReceiveFixture>();
        if (!f_->start(parse_keys(keys)))
            return false;
        ReceiveButtonClick(0);
        return f_->rec().receiving_flag;
    }

private Q_SLOTS:
    // QtTest calls cleanup after every test function and after every data row, so each row starts
    // with no fixture left over.
    void cleanup() { f_.reset(); }

    // keys are the settings, writes are separate writes to the terminal, lines are the expected
    // editor lines, and ends says whether the reception must finish.
    void lines_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QByteArrayList>("writes");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("ends");

        // "G01" is split across two writes, so the receiver must hold the partial "N10 G0" until
        // the newline arrives; the CR before the LF never reaches the stored line.
        QTest::newRow("line split over two writes, CR dropped")
            << "" << QByteArrayList{"N10 G0", "1 X5\r\n"} << QStringList{"N10 G01 X5"} << false;
        QTest::newRow("DC4 ends, not stored")
            << "EndChar20=1" << QByteArrayList{"%\nN10 G01 X5\r\nM30\n\x14"}
            << QStringList{"%", "N10 G01 X5", "M30"} << true;
        QTest::newRow("DC4 dropped when off")
            << "EndChar20=0" << QByteArrayList{"N10\n\x14N20\n"} << QStringList{"N10", "N20"}
            << false;
        QTest::newRow("second % ends and is the last line")
            << "EndSecondPercent=1" << QByteArrayList{"%\nN10\nM30\n%"}
            << QStringList{"%", "N10", "M30", "%"} << true;
        QTest::newRow("every % stored when second % is off")
            << "EndSecondPercent=0" << QByteArrayList{"%\nN10\n%\nN20\n"}
            << QStringList{"%", "N10", "%", "N20"} << false;
        QTest::newRow("ETX ends") << "EndChar34=1" << QByteArrayList{"N10\nM30\n\x03"}
                                  << QStringList{"N10", "M30"} << true;
        QTest::newRow("EOT ends") << "EndChar34=1" << QByteArrayList{"N10\nM30\n\x04"}
                                  << QStringList{"N10", "M30"} << true;
        QTest::newRow("ETX and EOT dropped when off")
            << "EndChar34=0" << QByteArrayList{"N1\x03\x04 X\nN2\n"} << QStringList{"N1 X", "N2"}
            << false;
        QTest::newRow("end on a string, its line stored")
            << "EndOnString=1;EndofReceiveString=M30" << QByteArrayList{"N10\nM30 (END)\n"}
            << QStringList{"N10", "M30 (END)"} << true;
        QTest::newRow("an empty end string never ends")
            << "EndOnString=1;EndofReceiveString=" << QByteArrayList{"N10\nM30\n"}
            << QStringList{"N10", "M30"} << false;
        QTest::newRow("/// lines are not shown")
            << "" << QByteArrayList{"N1\n///HIDDEN\nN2\n"} << QStringList{"N1", "N2"} << false;
        QTest::newRow("StripBlankLines trims and drops empty lines")
            << "StripBlankLines=1" << QByteArrayList{"  N20 X1 \t\n\n   \n   ///X\nN30\n"}
            << QStringList{"N20 X1", "N30"} << false;
        QTest::newRow("blank lines kept without StripBlankLines")
            << "" << QByteArrayList{" N20 X1 \n\nN30\n"} << QStringList{" N20 X1 ", "", "N30"}
            << false;
        // With PunchType=3, 0xCE loses its top bit and becomes 0x4E, 'N', and 0x8A ends the line
        // the way LF does. 0x8D is dropped, while 0x80 is kept as the character 128 rather than
        // becoming NUL.
        QTest::newRow("ISO: 0xCE is N, 0x8D dropped, 0x80 stays 128")
            << "PunchType=3" << QByteArrayList{bytes_of({0xCE, '1', 0x8D, 0x8A, 0x80, 0x8A})}
            << QStringList{"N1", QString(QChar(128))} << false;
        // The literal is split after "\x1b" because a hex escape would otherwise swallow the '1'.
        // The 3000 NULs, the ESC and the DC2 all leave nothing in the stored line.
        QTest::newRow("NUL and ESC dropped, DC2 only a note")
            << "" << QByteArrayList{QByteArray(3000, '\0') + "N\x1b" "1\x12\n"}
            << QStringList{"N1"} << false;
    }
    // Writes every chunk, then branches on ends. An ending row waits for exactly one finish and
    // checks that the editor is writable again and the transfer buttons are back. Any other row
    // waits until the line count matches. A reception that ended wrongly would then show up as a
    // running finished_receiving_timer, a nonzero finish count or a cleared receiving_flag.
    void lines()
    {
        QFETCH(QString, keys);
        QFETCH(QByteArrayList, writes);
        QFETCH(QStringList, lines);
        QFETCH(bool, ends);
        QVERIFY(start(keys));
        RecordingMachineView* v = f_->view();
        for (const QByteArray& w : writes)
            QVERIFY(f_->write(w));
        if (ends) {
            QTRY_COMPARE_WITH_TIMEOUT(f_->finished_count(), 1, kWait);
            QCOMPARE(v->lines(), lines);
            QVERIFY(v->transfer_buttons_enabled());
            QVERIFY(!v->read_only());
            // Bytes after the end are dropped until the next Receive.
            QVERIFY(f_->rec().abort2);
        } else {
            // Waiting on the count rather than the contents lets the bytes arrive over several
            // reads before the comparison.
            QTRY_COMPARE_WITH_TIMEOUT(v->line_count(), lines.size(), kWait);
            QCOMPARE(v->lines(), lines);
            // Had an end been seen, its finishing step would be pending or done.
            QVERIFY(!f_->engine()->finished_receiving_timer.isActive());
            QCOMPARE(f_->finished_count(), 0);
            QVERIFY(f_->rec().receiving_flag);
        }
    }

    // Four received lines, two of them starting with "///", leave global_input_line_number at 5
    // while the view shows only 2, so hidden lines still advance the counter.
    void hidden_lines_still_count()
    {
        QVERIFY(start(""));
        QVERIFY(f_->write("N1\n///A\n///B\nN2\n"));
        QTRY_COMPARE_WITH_TIMEOUT(f_->view()->line_count(), 2, kWait);
        QCOMPARE(f_->rec().global_input_line_number, 5);
    }

    // A first line of the form "$PART7%" names the reception "PART7" in both the record and the
    // view; the status becomes "Receiving Data", and the line itself is still stored.
    void first_line_names_the_reception()
    {
        QVERIFY(start(""));
        QVERIFY(f_->write("$PART7%\nN1\n"));
        QTRY_COMPARE_WITH_TIMEOUT(f_->rec().nc_filename, QString("PART7"), kWait);
        QCOMPARE(f_->view()->filename(), QString("PART7"));
        QTRY_VERIFY_WITH_TIMEOUT(f_->view()->statuses.contains("Receiving Data"), kWait);
        QCOMPARE(f_->view()->lines(), QStringList({"$PART7%", "N1"}));
    }

    // The quiet time ends a reception; its unfinished last line is stored,
    // and bytes that come later still reach the editor.
    void quiet_time_ends()
    {
        QVERIFY(start("AfterReceiveTimer=1;AutoReceiveSeconds=1"));
        // AutoReceiveSeconds is turned into milliseconds: 1 second gives an interval of 1000.
        QCOMPARE(f_->engine()->end_of_file_timer.interval(), 1000);
        // "N2" has no newline, so only the quiet timer can complete and store it.
        QVERIFY(f_->write("N1\nN2"));
        QTRY_COMPARE_WITH_TIMEOUT(f_->finished_count(), 1, kWait);
        QCOMPARE(f_->view()->lines(), QStringList({"N1", "N2"}));
        // Unlike an end character, the quiet-time end leaves abort2 false, which is why the later
        // "N3" still arrives as a third line.
        QVERIFY(!f_->rec().abort2);
        QVERIFY(f_->write("N3\n"));
        QTRY_COMPARE_WITH_TIMEOUT(f_->view()->line_count(), 3, kWait);
    }

    void quiet_time_of_zero_never_ends()
    {
        // A quiet time of zero leaves end_of_file_timer stopped even with AfterReceiveTimer on.
        QVERIFY(start("AfterReceiveTimer=1;AutoReceiveSeconds=0"));
        QVERIFY(f_->write("N1\n"));
        QTRY_COMPARE_WITH_TIMEOUT(f_->view()->line_count(), 1, kWait);
        QVERIFY(!f_->engine()->end_of_file_timer.isActive());
    }

    // An end character with an unfinished line and a quiet time both set:
    // the reception finishes once, and the quiet time does not finish it
    // again later.
    void end_character_cancels_the_quiet_time()
    {
        QVERIFY(start("EndChar20=1;AfterReceiveTimer=1;AutoReceiveSeconds=1"));
        // The spy counts every timeout of the quiet timer during the test; the "%" line before DC4
        // has no newline of its own.
        QSignalSpy quiet(&f_->engine()->end_of_file_timer, &QTimer::timeout);
        QVERIFY(f_->write("N1\nM30\n%\x14"));
        QTRY_COMPARE_WITH_TIMEOUT(f_->finished_count(), 1, kWait);
        QCOMPARE(f_->view()->lines(), QStringList({"N1", "M30", "%"}));
        QVERIFY(!f_->engine()->end_of_file_timer.isActive());
        QCOMPARE(quiet.count(), 0);
    }

    // Bytes of any kind: memory stays with what was sent, nothing crashes,
    // and the next program still ends as it should.
    void garbage_then_a_program()
    {
        // 64 KiB of bytes come from a generator with fixed seed 7, so every run sends the same
        // noise. Each byte 20 is replaced so the reception cannot end inside the noise.
        QVERIFY(start("EndChar20=1"));
        QByteArray noise(64 * 1024, '\0');
        QRandomGenerator rng(7);
        for (char& c : noise) {
            c = char(rng.bounded(256));
            if (c == 20)
                c = 'x';  // no end before the program
        }
        QVERIFY(f_->write(noise));
        // The leading "\n" closes whatever partial line the noise left, so the last two stored
        // lines must be exactly N1 and M30.
        QVERIFY(f_->write("\nN1\nM30\n\x14"));
        QTRY_COMPARE_WITH_TIMEOUT(f_->finished_count(), 1, kWait);
        const QStringList lines = f_->view()->lines();
        QVERIFY(lines.size() >= 2);
        QCOMPARE(lines.mid(lines.size() - 2), QStringList({"N1", "M30"}));
    }

    // A 2 MiB line with no newline must come through whole: both the write and the finish wait get
    // 30 seconds, and the first stored line must have exactly 2097152 characters.
    void a_line_of_megabytes()
    {
        QVERIFY(start("EndChar20=1"));
        const QByteArray big(2 * 1024 * 1024, 'X');
        QVERIFY(f_->write(big, 30000));
        QVERIFY(f_->write("\nN1\n\x14"));
        QTRY_COMPARE_WITH_TIMEOUT(f_->finished_count(), 1, 30000);
        const QStringList lines = f_->view()->lines();
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].size(), big.size());
        QCOMPARE(lines[1], QString("N1"));
    }
};

// The moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(ReceiveLinesTest)
#include "test_receive_lines.moc"
