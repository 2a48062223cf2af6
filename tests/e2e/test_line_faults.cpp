// Faults on the line that must never leave an auto-serve machine unable to
// answer its next request: bytes that trail a request, a start signal that
// comes with it, resets in the middle of a send or of its wait, and sends
// that an error ends. One machine, the test playing its control.

#include "support_e2e.h"

#include <QTest>

using namespace tolvane::e2e;

namespace {

const QByteArray kDc4(1, DC4);
const QStringList kProgram = {"%", "O0001", "N10 G0 X1", "N20 M30", "%"};

}  // namespace

class LineFaultsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Server> server_;
    std::unique_ptr<Control> control_;

    bool start(const QStringList& keys = {})
    {
        if (!server_)
            server_ = std::make_unique<Server>();
        control_ = std::make_unique<Control>();
        return server_->start({{"M1", 1, control_->device(), keys}});
    }
    QString path(const QString& name) const { return server_->path(name); }

    QByteArray get(const QString& name) { return get_program(*server_, *control_, "M1", "(G* " + name + ")"); }

private Q_SLOTS:
    void cleanup()
    {
        end_server(server_);
        control_.reset();
    }

    // The control ends its punch with "% CR LF DC4" at line speed: the end
    // condition comes before the line end and the DC4, which belong to the
    // punch that has ended and start no new reception.
    void trailing_bytes_belong_to_the_ended_punch_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("second percent") << QStringList{"EndSecondPercent=1"} << QByteArray("%\r\n(G* O1)\r\n%");
        QTest::newRow("end string") << QStringList{"EndOnString=1", "EndofReceiveString=M30"}
                                    << QByteArray("%\r\n(G* O1)\r\nM30\r\n");
    }
    void trailing_bytes_belong_to_the_ended_punch()
    {
        QFETCH(QStringList, keys);
        QFETCH(QByteArray, request);
        QVERIFY(start(keys));
        QVERIFY(write_file(path("M1/read/O1.nc"), crlf_lines(kProgram)));
        for (int round = 0; round < 3; ++round) {
            QVERIFY(control_->punch_raw(request));
            QVERIFY(server_->wait_status("M1", "Waiting For Remote Start"));
            QVERIFY(control_->punch_raw("\r\n" + kDc4));
            QTest::qWait(100);  // the trailer is taken before the start signal
            control_->start();
            QCOMPARE(control_->take_program(), crlf_lines(kProgram) + kDc4);
            QVERIFY(server_->wait_status("M1", "Waiting for Server Command"));
        }
    }

    // A Save whose request ends before its trailer: the program punched next
    // is saved whole, not the trailer as an empty reception.
    void save_after_a_trailing_dc4_keeps_the_program()
    {
        QVERIFY(start({"EndSecondPercent=1"}));
        const QByteArray trailer = "\r\n" + kDc4;
        QVERIFY(control_->punch_raw("%\r\n(S* P7)\r\n%"));
        QVERIFY(server_->wait_status("M1", "Waiting to Receive File"));
        QVERIFY(control_->punch_raw(trailer));
        QTest::qWait(100);
        const QByteArray program = crlf_lines(kProgram).chopped(2);  // ends with its second %
        QVERIFY(control_->punch_raw(program));
        QVERIFY(server_->wait_status("M1", "Waiting for Server Command"));
        server_->new_lines(0);
        QVERIFY(control_->punch_raw(trailer));
        QTRY_COMPARE(file_bytes(path("M1/save/P7.nc")), crlf_lines(kProgram));
        QTest::qWait(100);
        QCOMPARE(server_->new_lines(0).filter("Receiving").size(), 0);  // the trailer started nothing
    }

    // A DC1 in the same batch as the request's DC4 is the start signal.
    void dc1_with_the_request_starts_the_send()
    {
        QVERIFY(start());
        QVERIFY(write_file(path("M1/read/O1.nc"), crlf_lines(kProgram)));
        QVERIFY(control_->punch_raw("%\r\n(G* O1)\r\n%\r\n" + kDc4 + QByteArray(1, DC1)));
        QCOMPARE(control_->take_program(), crlf_lines(kProgram) + kDc4);
        QVERIFY(server_->wait_status("M1", "Waiting for Server Command"));
    }

    // A reset request while the program goes out: the machine answers the
    // next request every time. The race between the cancelled send's
    // hand-overs and the re-armed reception shows within a few rounds.
    void reset_during_a_send_leaves_the_machine_ready()
    {
        QVERIFY(start({"CommHandshake=0"}));
        QStringList big = {"%", "O0002"};
        for (int n = 1; n <= 3000; ++n)
            big << QStringLiteral("N%1 G1 X%2 Y%3 F500").arg(n * 10).arg(n % 97).arg(n % 89);
        big << "M30" << "%";
        QVERIFY(write_file(path("M1/read/O2.nc"), crlf_lines(big)));
        QVERIFY(write_file(path("M1/read/O1.nc"), crlf_lines(kProgram)));
        for (int round = 0; round < 10; ++round) {
            QVERIFY(control_->request("(G* O2)"));
            QVERIFY(server_->wait_status("M1", "Waiting For Remote Start"));
            control_->start();
            QByteArray begun;  // the send is under way
            QTRY_VERIFY_WITH_TIMEOUT(!(begun += control_->idle(20)).isEmpty(), 10000);
            QVERIFY(control_->request("(X*)"));
            QVERIFY(server_->wait_status("M1", "Waiting for Server Command"));
            control_->idle(100);  // what was still on its way
            QCOMPARE(get("O1"), crlf_lines(kProgram) + kDc4);
        }
    }

    // A reset request while the send waits for the control's DC1 ends that
    // wait: a later DC1 starts nothing, and the next request is answered.
    void reset_while_waiting_for_dc1_clears_the_wait()
    {
        QVERIFY(start());
        QVERIFY(write_file(path("M1/read/O1.nc"), crlf_lines(kProgram)));
        QVERIFY(control_->request("(G* O1)"));
        QVERIFY(server_->wait_status("M1", "Waiting For Remote Start"));
        QVERIFY(control_->request("(X*)"));
        QVERIFY(server_->wait_status("M1", "Waiting for Server Command"));
        control_->start();
        QCOMPARE(control_->idle(300), QByteArray());
        QCOMPARE(get("O1"), crlf_lines(kProgram) + kDc4);
    }

    // A send that an error ends is a cancelled send; the machine goes back
    // to its wait and answers the next request.
    void a_send_ended_by_an_error_rearms_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("bad");
        QTest::addColumn<QStringList>("answer");  // to the next request, for O0001
        QTest::newRow("failing output line script")
            << QStringList{} << "If InStr(GetIOLine, \"BAD\") > 0 Then x = 1 / 0\r\n"
            << QStringList{"%", "O0003", "N10 BAD", "M30", "%"} << kProgram;
        // With subprograms the line holding M30 ends the send.
        QTest::newRow("drip-feed error")
            << QStringList{"UseSubprograms=1"} << QString()
            << QStringList{"%", "O0003", "N10 M98 P9999", "M30", "%"} << kProgram.mid(0, 4);
    }
    void a_send_ended_by_an_error_rearms()
    {
        QFETCH(QStringList, keys);
        QFETCH(QString, script);
        QFETCH(QStringList, bad);
        QFETCH(QStringList, answer);
        server_ = std::make_unique<Server>();
        if (!script.isEmpty()) {
            QVERIFY(write_file(path("filter.bas"), script.toLatin1()));
            keys << "OutputFilter=" + path("filter.bas");
        }
        QVERIFY(start(keys));
        QVERIFY(write_file(path("M1/read/O3.nc"), crlf_lines(bad)));
        QVERIFY(write_file(path("M1/read/O1.nc"), crlf_lines(kProgram)));
        QVERIFY(control_->request("(G* O3)"));
        QVERIFY(server_->wait_status("M1", "Waiting For Remote Start"));
        control_->start();
        QVERIFY(server_->wait_status("M1", "Send Cancelled"));
        QVERIFY(server_->wait_status("M1", "Waiting for Server Command"));
        control_->idle(100);
        QCOMPARE(get("O1"), crlf_lines(answer) + kDc4);
    }
};

QTEST_GUILESS_MAIN(LineFaultsTest)
#include "test_line_faults.moc"
