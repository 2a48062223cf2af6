// Every kind of transfer over a pseudo-terminal with the virtual control
// (cncsim, also as a Mazak control) on the far end leaves one journal row:
// the bytes and the SHA-256 of what went over the line, checked against what
// the control received or punched, the file, the origin and how it ended. A
// journal that cannot be written never stops a transfer.

#include "actions/binary_actions.h"
#include "actions/direct_file_actions.h"
#include "actions/frame_actions.h"
#include "actions/receive_action.h"
#include "actions/send_action.h"
#include "core/machine_table.h"
#include "core/transfer_tally.h"
#include "journal/journal.h"
#include "journal/journal_store.h"
#include "serve/editor_file.h"
#include "support/cncsim_process.h"
#include "support/headless_system.h"
#include "support/test_files.h"
#include "support_journal.h"
// The Mazatrol blocks and files of the Mazatrol tests.
#include "mazatrol/support_mazatrol.cpp"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

using namespace tolvane;
using namespace tolvane::test;

namespace {

constexpr int kTimeoutMs = 120000;
const QByteArray kProgram("%\r\nO1000\r\nN10 G0 X1. Y2.\r\nN20 G1 Z-1. F100\r\nM30\r\n%\r\n");
constexpr char kDc4 = 20;

QString sha(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The system with one machine whose line ends in cncsim, which takes its
// actions from the test one by one.
class SimSystem {
public:
    ~SimSystem()
    {
        journal::stop();
        transfer_tally::remove_listener(listener_);
        sys.stop();
    }

    // A Mazak control when the machine's FileType is 2 (Mazatrol). The
    // control keeps a copy of the bytes it read and wrote (wire_in, wire_out).
    bool start(const QMap<QString, QString>& extra_keys, const QMap<QString, QString>& app_keys = {})
    {
        const QStringList common = {"--expect", "--settle", "0.1", "--wire-log", sys.path("wire")};
        const bool mazak = extra_keys.value("FileType") == "2";
        const QStringList control =
            mazak ? QStringList{"--mazak", "--type", "2", "--control", "M32", "--save-dir", sys.path("control"),
                                "--timeout", "10", "--end-quiet", "0.8"}
                  : QStringList{"--save-dir", sys.path("control"), "--timeout", "60", "--script", "-"};
        if (!sim.start(common + control))
            return false;
        QMap<QString, QString> keys = {
            {"CommPort", "1"},        {"CommBaudRate", "115200"}, {"CommHandshake", "0"},
            {"FileType", "0"},        {"PunchType", "1"},         {"AutoServe", "0"},
            {"WaitForSignal", "1"},   {"SendChar20", "0"},        {"EndChar20", "1"},
            {"AutoReceiveSeconds", "0"}, {"DefaultSaveDir", sys.data_dir()},
            {"DefaultDir", sys.data_dir()},
            // 8N1: a pseudo-terminal takes no parity.
            {"CommParity", "N"},      {"CommDataBits", "8"},      {"CommStopBits", "1"},
        };
        for (auto it = extra_keys.begin(); it != extra_keys.end(); ++it)
            keys.insert(it.key(), it.value());
        QMap<QString, QString> app = {{"MultiServer", "1"}, {"ComPort1", sim.device()}, {"SaveLastMachine", "0"}};
        for (auto it = app_keys.begin(); it != app_keys.end(); ++it)
            app.insert(it.key(), it.value());
        if (!sys.write_ini(app, {{"Mill", keys}}))
            return false;
        transfer_tally::drop(0);  // nothing of an earlier case
        listener_ = transfer_tally::add_listener([this](const TransferRecord& r) { ended << r; });
        if (!sys.start() || !sim.wait_event("connected"))
            return false;
        journal::start(sys.data_dir(), 365);
        return true;
    }

    bool wait_event(const QString& prefix, QString* line = nullptr) { return sim.wait_event(prefix, line); }
    void act(const QString& action) { sim.act(action); }

    bool wait_ended(int count = 1)
    {
        return QTest::qWaitFor([&] { return ended.size() >= count; }, kTimeoutMs);
    }

    QList<TransferRecord> rows()
    {
        journal::flush();
        journal::Store store(journal::journal_path(sys.data_dir()));
        QString error;
        if (!store.open(true, &error))
            return {};
        return store.query({}, &error);
    }

    QByteArray wire_in() { return file_bytes(sys.path("wire.in")); }
    QByteArray wire_out() { return file_bytes(sys.path("wire.out")); }

    HeadlessSystem sys;
    CncsimProcess sim;
    QList<TransferRecord> ended;

private:
    int listener_ = 0;
};

}  // namespace

class JournalTransfersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void each_kind_data();
    void each_kind();
    void mazatrol_ends_data();
    void mazatrol_ends();
    void unwritable_journal_data();
    void unwritable_journal();
};

void JournalTransfersTest::each_kind_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("keys");          // extra machine keys, "K=V;K=V"
    QTest::addColumn<QString>("control");       // the control's action (%1 the program, %2 a file)
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("line");          // what went over the line: "program", "program+dc4",
                                                // "wire" (every byte the control read or wrote)
    QTest::addColumn<QString>("file");          // the row's file: "program", "target", "none"

    QTest::newRow("send") << "send" << "" << "receive" << "send" << "program" << "button" << "program"
                          << "program";
    QTest::newRow("reception") << "receive" << "" << "punch %1" << "receive" << "program" << "button"
                               << "program+dc4" << "none";
    QTest::newRow("request cycle") << "none" << "AutoServe=1" << "request prog.nc" << "send" << "program"
                                   << "request" << "program" << "program";
    QTest::newRow("save request") << "none" << "AutoServe=1" << "save saved.nc %1" << "receive"
                                  << "program" << "request" << "program+dc4" << "saved";
    QTest::newRow("direct file send") << "direct-send" << "" << "receive" << "send" << "direct" << "button"
                                      << "program" << "program";
    QTest::newRow("direct file reception") << "direct-receive" << "" << "punch %1" << "receive" << "direct"
                                           << "button" << "program+dc4" << "target";
    QTest::newRow("binary send") << "send" << "FileType=1" << "receive-binary %2" << "send" << "binary"
                                 << "button" << "program" << "program";
    QTest::newRow("binary reception") << "receive" << "FileType=1;AutoReceiveSeconds=2"
                                      << "send-binary %1" << "receive" << "binary" << "button"
                                      << "program" << "target";
    // Mazatrol: the dialogue's texts go over the line with the blocks; the
    // row's lines are the data blocks.
    QTest::newRow("mazatrol send") << "send" << "FileType=2" << "read READ.maz" << "send" << "mazatrol"
                                   << "button" << "wire" << "program";
    QTest::newRow("mazatrol reception") << "receive" << "FileType=2" << "punch %1" << "receive"
                                        << "mazatrol" << "button" << "wire" << "target";
}

void JournalTransfersTest::each_kind()
{
    QFETCH(QString, trigger);
    QFETCH(QString, keys);
    QFETCH(QString, control);
    QFETCH(QString, direction);
    QFETCH(QString, kind);
    QFETCH(QString, origin);
    QFETCH(QString, line);
    QFETCH(QString, file);

    SimSystem s;
    QMap<QString, QString> extra;
    for (const QString& kv : keys.split(';', Qt::SkipEmptyParts))
        extra.insert(kv.section('=', 0, 0), kv.section('=', 1));
    QVERIFY(QDir().mkpath(s.sys.path("control")));
    const bool mazatrol = kind == "mazatrol";
    const QList<QByteArray> blocks = m32_program_list(1, 2);
    const QByteArray content = mazatrol ? cnclink_file(blocks) : kProgram;
    const QString program = s.sys.path(mazatrol ? "prog.maz" : "prog.nc");
    const QString target = s.sys.path("target.nc");
    const QString at_control = s.sys.path("control/binary.bin");
    QVERIFY(write_file(program, content));
    QVERIFY(s.start(extra));

    s.sys.app_view().selected_files_answer = {program};
    s.sys.app_view().save_file_answer = target;
    if (trigger == "send") {
        if (kind != "binary" && !mazatrol)
            QVERIFY(load_file_into_editor(0, program));
        SendButtonClick(0);
        // A Mazatrol send answers the control once its port is set up again.
        if (mazatrol)
            QVERIFY(QTest::qWaitFor([&] {
                return !s.sys.view(0)->statuses.filter("Waiting For Remote Start").isEmpty();
            }, kTimeoutMs));
    } else if (trigger == "receive") {
        ReceiveButtonClick(0);
    } else if (trigger == "direct-send") {
        QVERIFY(direct_file_send(0, program));
    } else if (trigger == "direct-receive") {
        CustomItem7Click();
    }
    s.act(QString(control).replace("%1", program).replace("%2", at_control));
    QVERIFY(s.wait_ended());
    QCOMPARE(s.ended.size(), 1);

    // What the control received or punched, byte for byte.
    QByteArray over_line = kProgram;
    if (line == "program+dc4")
        over_line += kDc4;
    if (direction == "send") {
        const QString received = kind == "binary" ? at_control
                                 : mazatrol       ? s.sys.path("control/READ.maz")
                                                  : s.sys.path("control/O1000.nc");
        QVERIFY(QTest::qWaitFor([&] { return file_bytes(received) == content; }, kTimeoutMs));
    }
    if (line == "wire") {
        // Everything the control read during the send, or wrote for the
        // reception (it writes nothing else): the dialogue and the blocks.
        over_line = direction == "send" ? s.wire_in() : s.wire_out();
        QVERIFY(over_line.contains(content.left(40)));
    }
    const QList<TransferRecord> rows = s.rows();
    QCOMPARE(rows.size(), 1);
    const TransferRecord& r = rows[0];
    QCOMPARE(r.machine, QStringLiteral("Mill"));
    QCOMPARE(r.direction, direction);
    QCOMPARE(r.kind, kind);
    QCOMPARE(r.origin, origin);
    QCOMPARE(r.outcome, QStringLiteral("finished"));
    QCOMPARE(r.error, QString());
    QCOMPARE(r.bytes, qint64(over_line.size()));
    QCOMPARE(r.line_sha256, sha(over_line));
    QCOMPARE(r.lines, qint64(kind == "binary" ? 0 : mazatrol ? blocks.size() : 6));
    const QString expected_file = file == "program" ? program
                                  : file == "target" ? target
                                  : file == "saved"  ? s.sys.path("saved.nc")
                                                     : QString();
    QCOMPARE(QFileInfo(r.file).absoluteFilePath(), expected_file.isEmpty() ? QString() : QFileInfo(expected_file).absoluteFilePath());
    QCOMPARE(r.file_sha256, expected_file.isEmpty() ? QString() : sha(file_bytes(expected_file)));
    QVERIFY(r.start.isValid() && r.start <= r.end);
    QCOMPARE(r.id, qint64(1));
    // What automation and the remote offer is the same transfer.
    const QList<TransferRecord> recent = journal::recent("MILL", 5);
    QCOMPARE(recent.size(), 1);
    QCOMPARE(recent[0].line_sha256, r.line_sha256);
}

// A Mazatrol transfer that a fault or the operator ends is recorded with how
// it ended and the bytes that did go over the line.
void JournalTransfersTest::mazatrol_ends_data()
{
    QTest::addColumn<bool>("receiving");
    QTest::addColumn<QString>("fault");     // the control's fault
    QTest::addColumn<QString>("played");    // its report of the fault
    QTest::addColumn<bool>("reset");        // the operator presses Reset then
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("error");     // a part of the row's error text
    QTest::addColumn<int>("blocks");        // data blocks over the line

    QTest::newRow("damaged block") << true << "bad-block=3" << "fault bad-block 3" << false << "error"
                                   << "Bad Block 3" << 2;
    QTest::newRow("control silent while sending") << false << "stop-after=2" << "fault stop-after" << false
                                                  << "error" << "Timed Out" << 2;
    QTest::newRow("reset during a reception") << true << "stop-after=2" << "fault stop-after" << true
                                              << "cancelled" << "" << 2;
}

void JournalTransfersTest::mazatrol_ends()
{
    QFETCH(bool, receiving);
    QFETCH(QString, fault);
    QFETCH(QString, played);
    QFETCH(bool, reset);
    QFETCH(QString, outcome);
    QFETCH(QString, error);
    QFETCH(int, blocks);

    SimSystem s;
    QVERIFY(QDir().mkpath(s.sys.path("control")));
    const QByteArray content = cnclink_file(m32_program_list(1, 3));
    const QString program = s.sys.path("prog.maz");
    const QString target = s.sys.path("target.maz");
    QVERIFY(write_file(program, content));
    // The quiet watch gives up after 2 s, or never when the operator resets.
    QVERIFY(s.start({{"FileType", "2"}}, {{"MazatrolTimeout", reset ? "0" : "2"}}));
    if (receiving) {
        s.sys.app_view().save_file_answer = target;
        ReceiveButtonClick(0);
        s.act("punch " + program + " --fault " + fault);
    } else {
        s.sys.app_view().selected_files_answer = {program};
        SendButtonClick(0);
        QVERIFY(QTest::qWaitFor([&] {
            return !s.sys.view(0)->statuses.filter("Waiting For Remote Start").isEmpty();
        }, kTimeoutMs));
        s.act("read --fault " + fault);
    }
    QVERIFY(s.wait_event(played));
    if (reset)
        reset_action(0);
    QVERIFY(s.wait_ended());
    QCOMPARE(s.ended.size(), 1);

    const QList<TransferRecord> rows = s.rows();
    QCOMPARE(rows.size(), 1);
    const TransferRecord& r = rows[0];
    QCOMPARE(r.kind, QStringLiteral("mazatrol"));
    QCOMPARE(r.direction, receiving ? QStringLiteral("receive") : QStringLiteral("send"));
    QCOMPARE(r.outcome, outcome);
    QVERIFY2(error.isEmpty() ? r.error.isEmpty() : r.error.contains(error), qPrintable(r.error));
    const QByteArray over_line = receiving ? s.wire_out() : s.wire_in();
    QCOMPARE(r.bytes, qint64(over_line.size()));
    QCOMPARE(r.line_sha256, sha(over_line));
    QCOMPARE(r.lines, qint64(blocks));
    // Nothing was stored under the reception's name.
    QVERIFY(!QFileInfo::exists(target));
}

// A journal that cannot be written leaves every transfer served, and says
// so once.
void JournalTransfersTest::unwritable_journal_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("a folder in its place") << "folder";
    QTest::newRow("read-only file") << "read-only";
}

void JournalTransfersTest::unwritable_journal()
{
    QFETCH(QString, fault);
    SimSystem s;
    QVERIFY(QDir().mkpath(s.sys.path("control")));
    const QString journal_file = s.sys.path("journal.sqlite");
    std::unique_ptr<ReadOnlyFile> read_only;  // made writable again before the folder goes
    if (fault == "folder") {
        QVERIFY(QDir().mkpath(journal_file));
    } else {
        // A journal that holds a transfer already, then turned read-only.
        {
            journal::Store store(journal_file);
            QString error;
            QVERIFY2(store.open(false, &error), qPrintable(error));
            TransferRecord earlier;
            earlier.machine = "Mill";
            earlier.direction = "send";
            earlier.kind = "program";
            earlier.start = earlier.end = QDateTime::currentDateTimeUtc();
            earlier.outcome = "finished";
            earlier.origin = "button";
            QVERIFY2(store.insert(earlier, &error), qPrintable(error));
        }
        read_only = std::make_unique<ReadOnlyFile>(journal_file);
        if (!read_only->ok())
            QSKIP(qPrintable(read_only->error()));
    }
    const QString program = s.sys.path("prog.nc");
    QVERIFY(write_file(program, kProgram));
    QVERIFY(s.start({}));
    for (int n = 1; n <= 2; ++n) {
        QVERIFY(load_file_into_editor(0, program));
        SendButtonClick(0);
        s.act("receive");
        QVERIFY(s.wait_event("end"));
        QVERIFY(s.wait_ended(n));
        // The control writes its file as it reports the end.
        QTRY_COMPARE_WITH_TIMEOUT(file_bytes(s.sys.path("control/O1000.nc")), kProgram, kTimeoutMs);
        QCOMPARE(s.ended.last().outcome, QStringLiteral("finished"));
        QVERIFY(QTest::qWaitFor([&] { return s.sys.view(0)->transfer_buttons_enabled(); }, kTimeoutMs));
        QFile::remove(s.sys.path("control/O1000.nc"));
    }
    journal::flush();
    QTest::qWait(50);
    QCoreApplication::processEvents();
    int notes = 0;
    for (const QString& status : s.sys.view(0)->statuses)
        notes += status.startsWith("Journal not written: ") ? 1 : 0;
    QCOMPARE(notes, 1);
    if (fault == "read-only")
        QCOMPARE(s.rows().size(), 1);  // the earlier transfer is still there, nothing was added
}

QTEST_GUILESS_MAIN(JournalTransfersTest)
#include "test_journal_transfers.moc"
