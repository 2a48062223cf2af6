// Receive events batch by batch, through the scripted port: what one batch
// does as a whole (XOFF before and XON after a large batch, the rest of a
// batch after an end character or a DC1 under RTS/CTS), the flow-control
// characters, and read errors.

#include "actions/receive_action.h"
#include "support/receive_fixture.h"

#include <QFileInfo>

using namespace tolvane;
using namespace tolvane::test;

namespace {

constexpr int kWait = 10000;

}  // namespace

class ReceiveBatchesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ReceiveFixture> f_;

    bool start(const QString& keys)
    {
        f_ = std::make_unique<ReceiveFixture>();
        if (!f_->start(parse_keys(keys), ReceiveFixture::Port::Scripted))
            return false;
        ReceiveButtonClick(0);
        f_->scripted->take_written();
        return f_->rec().receiving_flag;
    }

    // Injects one batch and waits until its event has been handled.
    bool inject(const QByteArray& bytes)
    {
        f_->scripted->inject_received(bytes);
        return QTest::qWaitFor([&] { return f_->scripted->wait_events_handled(0); }, kWait);
    }

private Q_SLOTS:
    void cleanup() { f_.reset(); }

    void batch_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QByteArray>("batch");
        QTest::addColumn<QStringList>("lines");

        QTest::newRow("LF after the second % in the same batch adds an empty line")
            << "EndSecondPercent=1" << QByteArray("%\nN1\n%\n") << QStringList{"%", "N1", "%", ""};
        QTest::newRow("... but not with StripBlankLines")
            << "EndSecondPercent=1;StripBlankLines=1" << QByteArray("%\nN1\n%\n")
            << QStringList{"%", "N1", "%"};
        QTest::newRow("DC1 under RTS/CTS drops the rest of the batch")
            << "CommHandshake=4" << QByteArray("N1\nN2\x11N3\nN4\n") << QStringList{"N1"};
        QTest::newRow("DC1 under XON/XOFF is not stored")
            << "CommHandshake=0" << QByteArray("N1\nN2\x11N3\nN4\n")
            << QStringList{"N1", "N2N3", "N4"};
        QTest::newRow("DC3 under RTS/CTS drops the rest of the batch")
            << "CommHandshake=4" << QByteArray("N1\n\x13N2\n") << QStringList{"N1"};
    }
    void batch()
    {
        QFETCH(QString, keys);
        QFETCH(QByteArray, batch);
        QFETCH(QStringList, lines);
        QVERIFY(start(keys));
        QVERIFY(inject(batch));
        QTRY_COMPARE_WITH_TIMEOUT(f_->view()->lines(), lines, kWait);
    }

    void pause_for_large_batch_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("sending");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("4096 bytes: no pause") << 4096 << false << QByteArray();
        QTest::newRow("5000 bytes: one XOFF before, one XON after")
            << 5000 << false << QByteArray("\x13\x11");
        QTest::newRow("5000 bytes while sending: neither") << 5000 << true << QByteArray();
    }
    void pause_for_large_batch()
    {
        QFETCH(int, size);
        QFETCH(bool, sending);
        QFETCH(QByteArray, written);
        QVERIFY(start(""));
        f_->rec().punching = sending;
        QByteArray batch;
        while (batch.size() < size)
            batch += "N1234 G01 X1.5\n";
        batch.truncate(size - 1);
        batch += '\n';
        QVERIFY(inject(batch));
        QCOMPARE(f_->scripted->written(), written);
        if (!sending)
            QCOMPARE(f_->view()->line_count(), batch.count('\n'));
    }

    // The XOFF of a large batch is answered by its XON even when the batch
    // is cut short, so the machine is not left paused.
    void xon_after_a_cut_batch()
    {
        QVERIFY(start("CommHandshake=4"));
        QByteArray batch = "N1\n\x11";
        batch += QByteArray(5000, 'X');
        QVERIFY(inject(batch));
        QCOMPARE(f_->scripted->written(), QByteArray("\x13\x11"));
        QCOMPARE(f_->view()->lines(), QStringList{"N1"});
    }

    void flow_control_data()
    {
        QTest::addColumn<int>("handshake");
        QTest::addColumn<QByteArray>("batch");
        QTest::addColumn<bool>("xon");
        QTest::newRow("DC3 under XON/XOFF clears xon") << 0 << QByteArray("\x13") << false;
        QTest::newRow("DC1 after DC3 sets it") << 0 << QByteArray("\x13\x11") << true;
        QTest::newRow("DC3 under Drip XON clears xon") << 2 << QByteArray("\x13") << false;
        QTest::newRow("DC3 without handshake is dropped") << 1 << QByteArray("\x13") << true;
    }
    void flow_control()
    {
        QFETCH(int, handshake);
        QFETCH(QByteArray, batch);
        QFETCH(bool, xon);
        QVERIFY(start(QString("CommHandshake=%1").arg(handshake)));
        QVERIFY(f_->rec().xon);
        QVERIFY(inject(batch + "N1\n"));
        QCOMPARE(bool(f_->rec().xon), xon);
        QTRY_COMPARE_WITH_TIMEOUT(f_->view()->xon_lamp(), xon, kWait);
        QCOMPARE(f_->view()->lines(), QStringList{"N1"});
    }

    void dc1_starts_a_waiting_send()
    {
        QVERIFY(start(""));
        f_->rec().waiting_for_xon_to_punch = true;
        f_->rec().xon = false;
        QVERIFY(inject("\x11"));
        QVERIFY(!f_->rec().waiting_for_xon_to_punch);
        QVERIFY(f_->rec().xon);
        QTRY_VERIFY_WITH_TIMEOUT(f_->view()->statuses.contains("Sending Data"), kWait);
    }

    void read_error_is_noted_and_reception_goes_on()
    {
        QVERIFY(start(""));
        f_->scripted->inject_error("Framing or parity error", false);
        QTRY_COMPARE_WITH_TIMEOUT(f_->view()->status(), QString("Error reading buffer"), kWait);
        QVERIFY(inject("N1\n"));
        QTRY_COMPARE_WITH_TIMEOUT(f_->view()->lines(), QStringList{"N1"}, kWait);
    }

    // The reset string in the middle of a program: the reception so far is
    // dropped, so is the rest of the batch, and the machine waits again.
    void reset_request_in_the_middle_of_a_program()
    {
        QVERIFY(start("AutoServe=1"));
        QVERIFY(inject("%\nN1\n(X*)\nN3\n"));
        QTRY_COMPARE_WITH_TIMEOUT(f_->view()->status(), QString("Waiting for Server Command"),
                                  kWait);
        QCOMPARE(f_->view()->line_count(), 0);
        QVERIFY(f_->rec().receiving_flag);
        QVERIFY(!f_->rec().abort2);
        QVERIFY(inject("N4\n"));
        QTRY_COMPARE_WITH_TIMEOUT(f_->view()->lines(), QStringList{"N4"}, kWait);
    }

    // An auto-save marker among the first lines names the reception, also
    // without auto serve.
    void auto_save_marker_names_the_reception()
    {
        QVERIFY(start(""));
        QVERIFY(inject("%\n(A*PART6)\nN1\n"));
        QTRY_VERIFY_WITH_TIMEOUT(!f_->rec().nc_filename.isEmpty(), kWait);
        QCOMPARE(QFileInfo(f_->rec().global_filename).baseName(), QString("PART6"));
        QVERIFY(!f_->rec().auto_receive_flag);
    }

    // A stopped machine drops what arrives; the next Receive takes it again.
    void stopped_machine_drops_bytes()
    {
        QVERIFY(start(""));
        f_->rec().abort2 = true;
        QVERIFY(inject("N1\n"));
        QCOMPARE(f_->view()->line_count(), 0);
        ReceiveButtonClick(0);
        QVERIFY(inject("N2\n"));
        QTRY_COMPARE_WITH_TIMEOUT(f_->view()->lines(), QStringList{"N2"}, kWait);
    }
};

QTEST_GUILESS_MAIN(ReceiveBatchesTest)
#include "test_receive_batches.moc"
