// The Vexaro link against a stand-in Vexaro on a private bus: Load From,
// Send To, and DNC From Vexaro feeding a machine on a pseudo-terminal, whose
// bytes are checked exactly; and the messages when Vexaro is missing.

#include "support/headless_system.h"
#include "support/pty_pair.h"
#include "support/private_bus.h"
#include "support_vexaro_double.h"

#include "comm/send_engine.h"
#include "core/machine_table.h"
#include "remote/vexaro_actions.h"

#include <QElapsedTimer>
#include <QTest>

#include <memory>

using namespace tolvane;
using tolvane::test::HeadlessSystem;
using tolvane::test::PrivateBus;
using tolvane::test::PtyPair;
using tolvane::test::VexaroOnBus;

namespace {

// 17 is the ASCII DC1 (XON) code, which the control sends as its start signal in the XON/XOFF
// case.
constexpr char DC1 = 17;

// What arrives on the control's side until `size` bytes are there; the
// system's hand-overs keep running meanwhile.
QByteArray collect(PtyPair& pty, qsizetype size, int timeout_ms = 15000)
{
    // Reads in small pieces until at least size bytes are there or timeout_ms has passed. On a
    // timeout the short result makes the caller's comparison show what did arrive.
    QByteArray bytes;
    QElapsedTimer clock;
    clock.start();
    while (bytes.size() < size && clock.elapsed() < timeout_ms) {
        bytes += pty.read_available(10, 30);
        // The system sends from this same thread, so events are processed between reads or no
        // bytes would ever come.
        QCoreApplication::processEvents();
    }
    return bytes;
}

QByteArray crlf(const QStringList& lines)
{
    // Each line is converted to Latin-1 and ends in CR LF. For example {"O1", "M30"} gives
    // "O1\r\nM30\r\n".
    QByteArray out;
    for (const QString& l : lines)
        out += l.toLatin1() + "\r\n";
    return out;
}

}  // namespace

class TestVexaro : public QObject {
    Q_OBJECT

private:
    // The bus lives for the whole test case, while the pseudo-terminal and the system are made per
    // test function and dropped in cleanup.
    std::unique_ptr<PrivateBus> bus_;
    std::unique_ptr<PtyPair> pty_;
    std::unique_ptr<HeadlessSystem> sys_;

    // One machine, "Mill", on a pseudo-terminal; `keys` add to its section.
    void start_system(const QMap<QString, QString>& keys = {})
    {
        // The pseudo-terminal comes first because its slave path is written into the ini as
        // ComPort1, the port that CommPort "1" selects.
        pty_ = std::make_unique<PtyPair>();
        QVERIFY2(pty_->ok(), qPrintable(pty_->error()));
        sys_ = std::make_unique<HeadlessSystem>();
        QMap<QString, QString> section{{"CommPort", "1"},       {"CommBaudRate", "115200"},
                                       {"CommDataBits", "8"},   {"CommParity", "NONE"},
                                       {"CommStopBits", "1"},   {"CommHandshake", "1"},
                                       {"WaitForSignal", "0"},  {"AfterString", "%"}};
        // Keys replace the defaults above. For example, dnc_feed passes its own CommHandshake and
        // WaitForSignal.
        for (auto it = keys.begin(); it != keys.end(); ++it)
            section[it.key()] = it.value();
        QVERIFY(sys_->write_ini({{"ComPort1", pty_->slave_path()}, {"SaveLastMachine", "0"}},
                                {{"Mill", section}}));
        QVERIFY(sys_->start());
        // The hooks are installed only after the system has started.
        vexaro::install_vexaro_hooks();
    }

private Q_SLOTS:
    void initTestCase()
    {
        bus_ = std::make_unique<PrivateBus>();
        QVERIFY2(bus_->ok(), qPrintable(bus_->error()));
        bus_->export_address();
    }

    void cleanup()
    {
        // The feed is stopped while the system still exists, and the system is dropped before the
        // pseudo-terminal it was given.
        vexaro::stop_vexaro_feed();
        sys_.reset();
        pty_.reset();
    }

    void load_and_send()
    {
        start_system();
        VexaroOnBus vexaro(bus_->address());
        QVERIFY(vexaro.ok());
        // The text mixes CR LF and bare LF, and both split into the same three lines.
        vexaro.vexaro().setProgramText("O1000\r\nG0 X0\nM30\r\n");
        vexaro.vexaro().setFileName("/nc/PART.NC");

        vexaro::load_from_vexaro(0);
        QCOMPARE(machine_view(0)->lines(), QStringList({"O1000", "G0 X0", "M30"}));
        QCOMPARE(machine_record(0).nc_filename, QString("/nc/PART.NC"));
        QTRY_VERIFY(sys_->view(0)->statuses.contains("Loaded from Vexaro"));

        machine_view(0)->set_lines({"O2000", "G1 X5"});
        machine_record(0).nc_filename = "/nc/OTHER.NC";
        // Sending joins the view's lines with CR LF after each one, the last included, and passes
        // along the record's file name.
        vexaro::send_to_vexaro(0);
        QCOMPARE(vexaro.vexaro().ProgramText(), QString("O2000\r\nG1 X5\r\n"));
        QCOMPARE(vexaro.vexaro().FileName(), QString("/nc/OTHER.NC"));
        // A successful load and send leave no application message.
        QVERIFY(sys_->app_view().messages.isEmpty());
    }

    // kind decides which subprogram words stay out: kind 2 drops the CALL and RTS lines, kind 0
    // drops M98 and the commented M99. handshake and wait set CommHandshake and WaitForSignal, and
    // the row names say which setting means no handshake.
    void dnc_feed_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("handshake");
        QTest::addColumn<bool>("wait");
        QTest::addColumn<QStringList>("sent");
        // The same program each time: subprogram words of the kind are left
        // out, empty lines are passed over.
        QTest::newRow("CALL and RTS control, no handshake")
            << 2 << 1 << false << QStringList{"O1000", "G0 X0", "M98 P1000", "(M99 NOTE)", "M30"};
        QTest::newRow("M98 and M99 control, no handshake")
            << 0 << 1 << false << QStringList{"O1000", "G0 X0", "CALL OSUB1", "RTS", "M30"};
        QTest::newRow("XON/XOFF, waits for the control's DC1")
            << 0 << 0 << true << QStringList{"O1000", "G0 X0", "CALL OSUB1", "RTS", "M30"};
    }

    void dnc_feed()
    {
        QFETCH(int, kind);
        QFETCH(int, handshake);
        QFETCH(bool, wait);
        QFETCH(QStringList, sent);
        start_system({{"CommHandshake", QString::number(handshake)},
                      {"WaitForSignal", wait ? "1" : "0"}});
        VexaroOnBus vexaro(bus_->address());
        QVERIFY(vexaro.ok());
        // One program carries both kinds of subprogram words and an empty line, so every row
        // checks both the dropping and the skipping.
        vexaro.vexaro().set_program(
            {"O1000", "G0 X0", "CALL OSUB1", "", "M98 P1000", "(M99 NOTE)", "RTS", "M30"}, kind);

        vexaro::dnc_from_vexaro(0);
        // The DNC-active flag is already set right after the start, before any byte is checked.
        QVERIFY(vexaro_dnc_active());
        // With WaitForSignal on, the status shows the wait and nothing arrives within 400 ms. Then
        // the test writes DC1 from the control's side to start the feed.
        if (wait) {
            QTRY_VERIFY(sys_->view(0)->statuses.contains("Vexaro DNC Waiting for Start"));
            QCOMPARE(collect(*pty_, 1, 400), QByteArray());  // nothing before the start signal
            QVERIFY(pty_->write(QByteArray(1, DC1)));
        }
        // The control gets each kept line with CR LF, then the section's AfterString "%" with no
        // line end. For kind 2 that is "O1000\r\nG0 X0\r\nM98 P1000\r\n(M99 NOTE)\r\nM30\r\n%".
        const QByteArray expected = crlf(sent) + "%";
        QCOMPARE(collect(*pty_, expected.size()), expected);
        // When the last byte is out, the flag clears by itself.
        QTRY_VERIFY(!vexaro_dnc_active());
        QVERIFY(sys_->view(0)->statuses.contains("Finished Sending"));
        QCOMPARE(sys_->view(0)->statuses.filter("M30").size(), 1);  // each sent line is shown
        // The editor object records the writes made to it, and the feed makes exactly these two,
        // in this order.
        QCOMPARE(vexaro.vexaro().calls(), QStringList({"CurrentLine=", "LinePosition=0"}));
        // After the end mark, nothing more arrives within 300 ms.
        QCOMPARE(pty_->read_available(100, 300), QByteArray());
    }

    // service false means no editor on the bus at all. service true registers the name without an
    // object, which is what the false argument to VexaroOnBus asks for. Loading and sending
    // without an installed editor show two messages, while DNC shows one.
    void missing_vexaro_data()
    {
        QTest::addColumn<bool>("service");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("messages");
        const QString missing = "This Feature Requires Vexaro Editor to be Installed";
        const QString unable = "Unable to Link to Vexaro";
        QTest::newRow("load, not installed") << false << "load" << QStringList{missing, unable};
        QTest::newRow("send, not installed") << false << "send" << QStringList{missing, unable};
        QTest::newRow("dnc, not installed") << false << "dnc" << QStringList{missing};
        QTest::newRow("load, no object") << true << "load" << QStringList{unable};
        QTest::newRow("dnc, no object") << true << "dnc" << QStringList{unable};
    }

    void missing_vexaro()
    {
        QFETCH(bool, service);
        QFETCH(QString, action);
        QFETCH(QStringList, messages);
        start_system();
        std::unique_ptr<VexaroOnBus> name_only;
        if (service) {
            name_only = std::make_unique<VexaroOnBus>(bus_->address(), false);
            QVERIFY(name_only->ok());
        }
        // A known line shows that a failed action leaves the view alone.
        machine_view(0)->set_lines({"KEEP"});
        if (action == "load")
            vexaro::load_from_vexaro(0);
        else if (action == "send")
            vexaro::send_to_vexaro(0);
        else
            vexaro::dnc_from_vexaro(0);
        QStringList shown;
        // Messages are trimmed before comparing, so blanks around them do not count.
        for (const QString& m : sys_->app_view().messages)
            shown << m.trimmed();
        QCOMPARE(shown, messages);
        QCOMPARE(machine_view(0)->lines(), QStringList({"KEEP"}));
        // A DNC start that found no Vexaro waits for the operator's Reset.
        QCOMPARE(vexaro_dnc_active(), action == "dnc");
        // The flag stays set after a failed DNC start, and cleanup only stops the feed, so it is
        // cleared here to keep it out of the next test.
        set_vexaro_dnc_active(false);
    }

    // The cases give these results. CALL is dropped for kind 2 but kept for kind 0, and an M98
    // behind an N word is dropped for kind 1 but kept for kind 2. A commented "(M99 NOTE)" is
    // dropped for kind 0, a lower-case m99 is kept, and an empty line is never sent.
    void line_rule_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("sent");
        QTest::newRow("call, kind 2") << "CALL OSUB1" << 2 << false;
        QTest::newRow("call, kind 0") << "CALL OSUB1" << 0 << true;
        QTest::newRow("M98, kind 1") << "N10 M98 P1000" << 1 << false;
        QTest::newRow("M99 in a comment") << "(M99 NOTE)" << 0 << false;
        QTest::newRow("lower case m99") << "m99" << 0 << true;
        QTest::newRow("M98, kind 2") << "M98 P1" << 2 << true;
        QTest::newRow("empty") << "" << 0 << false;
    }

    void line_rule()
    {
        QFETCH(QString, line);
        QFETCH(int, kind);
        QFETCH(bool, sent);
        QCOMPARE(vexaro::line_is_sent(line, kind), sent);
    }
};

QTEST_MAIN(TestVexaro)
#include "test_vexaro.moc"
