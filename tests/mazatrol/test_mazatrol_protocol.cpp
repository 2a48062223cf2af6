// The Mazatrol dialogue byte for byte, with the test as the control on a
// pseudo-terminal: noise in front of blocks and requests, a text of exactly
// 100 characters taken as a request, skipping a program, and the end of a
// send at a block request after the last block.

#include "actions/receive_action.h"
#include "actions/send_action.h"
#include "core/machine_table.h"
#include "support/headless_system.h"
#include "support/pty_pair.h"
#include "support_mazatrol.h"

#include <QFile>
#include <QTest>

using namespace tolvane;
using namespace tolvane::test;

namespace {

const QByteArray kP08Eot("p08\x04", 4);

}  // namespace

class MazatrolProtocolTest : public QObject {
    Q_OBJECT

    std::unique_ptr<HeadlessSystem> system_;
    std::unique_ptr<PtyPair> pty_;

    TestAppView& face() { return system_->app_view(); }

    void start()
    {
        system_ = std::make_unique<HeadlessSystem>();
        pty_ = std::make_unique<PtyPair>();
        QVERIFY(system_->write_ini({{"ComPort1", pty_->slave_path()}, {"MazatrolTimeout", "0"}},
                                   {{"Lathe",
                                     {{"CommPort", "1"},
                                      {"FileType", "2"},
                                      {"CommBaudRate", "115200"},
                                      {"CommDataBits", "8"},
                                      {"CommParity", "N"},
                                      {"CommStopBits", "1"}}}}));
        QVERIFY(system_->start());
    }

    // The control sends text and takes the server's answer (up to its EOT),
    // running the event loop meanwhile; empty when none comes within `ms`.
    QByteArray ask(const QByteArray& text, int ms = 2000)
    {
        if (!text.isEmpty())
            pty_->write(text);
        QByteArray got;
        QDeadlineTimer deadline(ms);
        while (!got.endsWith('\x04') && !deadline.hasExpired()) {
            QTest::qWait(10);
            got += pty_->read_available(5, 20);
        }
        return got;
    }

    bool status_seen(const QString& text) const
    {
        for (const QString& s : system_->view(0)->statuses)
            if (s.contains(text))
                return true;
        return false;
    }

private Q_SLOTS:
    void cleanup()
    {
        system_.reset();
        pty_.reset();
    }

    void reception_drops_noise_and_short_texts()
    {
        start();
        face().save_file_answer = system_->path("IN.maz");
        ReceiveButtonClick(0);
        const QByteArray block = data_block(1);
        QCOMPARE(ask("pA\x04"), kP08Eot);
        // Line noise before the block's STX is not written.
        QCOMPARE(ask("#!" + block), kP08Eot);
        // A text of exactly 100 characters with its EOT is a request: answered, not written.
        QCOMPARE(ask(QByteArray(99, 'A') + '\x04'), kP08Eot);
        QCOMPARE(ask("q\x04"), QByteArray("q08\x04"));
        QVERIFY(!QFile::exists(system_->path("IN.maz")));  // not before the transfer is closed
        QCOMPARE(ask("pA\x04"), kP08Eot);
        QCOMPARE(ask(QByteArray()), kP08Eot);  // the second acknowledgement, 1.1 s later
        QTRY_VERIFY(status_seen("Finished Receiving"));
        QFile in(system_->path("IN.maz"));
        QVERIFY(in.open(QIODevice::ReadOnly));
        QCOMPARE(in.readAll(), block);
        // Finished: the control's next texts are not answered as if stored.
        QCOMPARE(ask("pA\x04", 600), QByteArray());
    }

    void send_skips_a_program_and_ends_after_the_last_block()
    {
        start();
        const QList<QByteArray> list = m32_program_list(2, 2);  // header, P1, 2 data, P2, 2 data, parameters
        QFile out(system_->path("OUT.maz"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(cnclink_file(list));
        out.close();
        face().selected_files_answer = {system_->path("OUT.maz")};
        SendButtonClick(0);
        QTRY_VERIFY(machine_record(0).punching);
        // Noise in front of "pA": everything before the first "p" goes.
        QCOMPARE(ask("zz" "pA\x04"), kP08Eot);
        QCOMPARE(ask("p4\x04"), "p08" + list[0]);
        QCOMPARE(ask("p4\x04"), "p08" + list[1]);
        // Skip the rest of program 1: the next block request gets program 2.
        QCOMPARE(ask("pD\x04"), kP08Eot);
        QCOMPARE(ask("p4\x04"), "p08" + list[4]);
        for (int k = 5; k < list.size(); ++k)
            QCOMPARE(ask("p4\x04"), "p08" + list[k]);
        // After the last block: no answer, the send is over and the frame usable.
        QCOMPARE(ask("p4\x04", 600), QByteArray());
        QTRY_VERIFY(status_seen("Finished Sending"));
        QTRY_VERIFY(system_->view(0)->transfer_buttons_enabled());
        QCOMPARE(machine_record(0).mazak_send_block_count, 2);  // the "100" data blocks sent
    }
};

QTEST_GUILESS_MAIN(MazatrolProtocolTest)
#include "test_mazatrol_protocol.moc"
