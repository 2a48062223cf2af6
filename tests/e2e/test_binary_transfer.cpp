// Binary transfers of a file type 1 machine: raw files both ways, byte for
// byte, between the headless system and the virtual control (cncsim) on a
// pseudo-terminal, or the test playing the control on the line itself. The
// line variants run the same cases over the UART-like line.

#include "actions/binary_actions.h"
#include "actions/frame_actions.h"
#include "actions/receive_action.h"
#include "actions/send_action.h"
#include "comm/binary_receive.h"
#include "comm/control_strings.h"
#include "core/app_state.h"
#include "core/machine_table.h"
#include "support/cncsim_process.h"
#include "support/headless_system.h"
#include "support/receive_fixture.h"
#include "support_e2e.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <atomic>
#include <thread>

using namespace tolvane;
using namespace tolvane::test;

namespace {

constexpr int kTimeoutMs = 120000;

QByteArray all_byte_values(int repeats = 1)
{
    QByteArray bytes;
    for (int r = 0; r < repeats; ++r)
        for (int b = 0; b < 256; ++b)
            bytes.append(char(b));
    return bytes;
}

QByteArray random_bytes(int size)
{
    QRandomGenerator random(20261213);
    QByteArray bytes(size, 0);
    for (char& c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

// The bytes as the machine's format puts them on the line.
QByteArray in_format(const QByteArray& bytes, int punch_format)
{
    QByteArray out = bytes;
    const TransArray identity{};
    for (char& c : out)
        c = char(tape::convert_char(char16_t(static_cast<unsigned char>(c)), punch_format, identity));
    return out;
}

// The progress notes of a send of `size` bytes: each time more than 500
// bytes went out since the last note.
QStringList sent_notes(qint64 size)
{
    QStringList notes;
    for (qint64 count = 501; count <= size; count += 501)
        notes << QStringLiteral("Binary-Sent %1 Bytes").arg(count);
    return notes;
}

QStringList starting_with(const QStringList& lines, const QString& prefix)
{
    QStringList out;
    for (const QString& line : lines)
        if (line.startsWith(prefix))
            out << line;
    return out;
}

// Files other than `keep` in a folder (temporary files left behind).
QStringList other_files(const QString& folder, const QStringList& keep)
{
    QStringList out;
    const QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names)
        if (!keep.contains(name))
            out << name;
    return out;
}

QByteArray recovery_bytes(const QString& data_dir, int* files)
{
    const QDir dir(data_dir + QStringLiteral("recovery"));
    const QStringList names = dir.entryList({QStringLiteral("*.bin")}, QDir::Files);
    *files = int(names.size());
    return names.isEmpty() ? QByteArray() : e2e::file_bytes(dir.filePath(names.first()));
}

// The headless system with one Binary machine whose line ends in cncsim.
class SimSystem {
public:
    ~SimSystem() { sys.stop(); }

    // Starts cncsim (report mode) with `actions`, then the system on its line.
    bool start(const QStringList& actions, const QMap<QString, QString>& extra_keys = {})
    {
        if (!sim.start(QStringList{"--expect", "--baud", QString::number(e2e::test_baud())} + actions))
            return false;
        QMap<QString, QString> keys = {
            {"CommPort", "1"},        {"CommBaudRate", QString::number(e2e::test_baud())},
            {"FileType", "1"},        {"PunchType", "1"},
            {"AutoServe", "0"},       {"WaitForSignal", "0"},
            {"AutoReceiveSeconds", "0"},
            {"DefaultSaveDir", sys.data_dir()}, {"DefaultDir", sys.data_dir()},
        };
        for (auto it = extra_keys.begin(); it != extra_keys.end(); ++it)
            keys.insert(it.key(), it.value());
        if (!sys.write_ini({{"MultiServer", "1"}, {"ComPort1", sim.device()}, {"SaveLastMachine", "0"}},
                           {{"Mill", keys}}))
            return false;
        return sys.start() && sim.wait_event("connected");
    }

    bool wait_event(const QString& prefix, QString* line = nullptr) { return sim.wait_event(prefix, line); }
    void act(const QString& action) { sim.act(action); }

    bool wait_status(const QString& text)
    {
        return QTest::qWaitFor([&] { return sys.view(0)->statuses.contains(text); }, kTimeoutMs);
    }

    HeadlessSystem sys;
    CncsimProcess sim;
};

// The system with one Binary machine; the test plays the control on the line.
class LineSystem : public ReceiveFixture {
public:
    bool start_binary(const QMap<QString, QString>& extra = {})
    {
        QMap<QString, QString> keys = {{"FileType", "1"}, {"AutoReceiveSeconds", "0"}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            keys.insert(it.key(), it.value());
        return start(keys);
    }
    bool wait_status(const QString& text)
    {
        return QTest::qWaitFor([&] { return view()->statuses.contains(text); }, kTimeoutMs);
    }
    bool wait_idle()
    {
        return QTest::qWaitFor([&] { return !rec().is_doing_binary && view()->transfer_buttons_enabled(); },
                               kTimeoutMs);
    }
};

}  // namespace

class TestBinaryTransfer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void send_to_control_data();
    void send_to_control();
    void receive_from_control_data();
    void receive_from_control();
    void broken_reception_data();
    void broken_reception();
    void send_choices_data();
    void send_choices();
    void stop_send_halfway();
};

void TestBinaryTransfer::send_to_control_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("punch_format");
    QTest::newRow("every byte value") << all_byte_values() << 1;
    QTest::newRow("every byte value five times") << all_byte_values(5) << 1;
    QTest::newRow("random 16 KiB") << random_bytes(16 * 1024) << 1;
    QTest::newRow("ISO format converts") << all_byte_values() << 3;
}

// The Send button of a Binary machine sends the file selected in the file
// list, every byte through the format's conversion, with a note every 501
// bytes and the finished note at the end.
void TestBinaryTransfer::send_to_control()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, punch_format);
    SimSystem s;
    const QString received = s.sys.path("at-control.bin");
    QVERIFY(s.start({"receive-binary", received, "--timeout", "60", "--quiet", "2"},
                    {{"PunchType", QString::number(punch_format)}}));
    const QString source = s.sys.path("part.bin");
    QVERIFY(e2e::write_file(source, bytes));
    s.sys.app_view().selected_files_answer = {source};

    SendButtonClick(0);
    QString line;
    QVERIFY(s.wait_event("received", &line));
    QCOMPARE(e2e::file_bytes(received), in_format(bytes, punch_format));
    QVERIFY(s.wait_status(QStringLiteral("Binary-Finished Sending %1 Bytes").arg(bytes.size())));
    QCOMPARE(starting_with(s.sys.view(0)->statuses, "Binary-Sent "), sent_notes(bytes.size()));
    const QStringList statuses = s.sys.view(0)->statuses;
    QVERIFY(statuses.indexOf("Binary-Sending File") >= 0);
    QVERIFY(!machine_record(0).is_doing_binary);
    QVERIFY(s.sys.view(0)->transfer_buttons_enabled());
}

void TestBinaryTransfer::receive_from_control_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("target_exists");
    QTest::addColumn<QString>("source");  // button: the save dialog's file; menu: Direct File > Receive Binary; remote: its file
    QTest::newRow("every byte value") << all_byte_values() << false << "button";
    QTest::newRow("random 16 KiB over an older file") << random_bytes(16 * 1024) << true << "button";
    QTest::newRow("every byte value, Direct File menu") << all_byte_values() << false << "menu";
    QTest::newRow("every byte value, for the remote") << all_byte_values() << true << "remote";
}

// The Receive button of a Binary machine takes every byte into the file the
// save dialog names, and the quiet time after the data ends the reception.
void TestBinaryTransfer::receive_from_control()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, target_exists);
    QFETCH(QString, source);
    SimSystem s;
    QVERIFY(s.start({"--script", "-"}));
    const QString punched = s.sys.path("punched.bin");
    QVERIFY(e2e::write_file(punched, bytes));
    const QString target = s.sys.path("in/received.bin");
    QVERIFY(QDir().mkpath(s.sys.path("in")));
    if (target_exists)
        QVERIFY(e2e::write_file(target, "an older program"));
    if (source == "remote") {
        app().remote_request_active = true;
        machine_record(0).global_filename = target;
    } else {
        s.sys.app_view().save_file_answer = target;
    }

    if (source == "menu")
        ReceiveBinary1Click();
    else
        ReceiveButtonClick(0);
    QVERIFY(s.wait_status("Binary-Waiting For Data"));
    QVERIFY(machine_record(0).is_doing_binary);
    QVERIFY(!app().remote_request_active);
    s.act("send-binary " + punched);
    QVERIFY(s.wait_event("sent"));
    QVERIFY(s.wait_status(QStringLiteral("Binary-Finished Receiving %1 Bytes").arg(bytes.size())));
    QCOMPARE(e2e::file_bytes(target), bytes);
    QCOMPARE(other_files(s.sys.path("in"), {"received.bin"}), QStringList());
    const QStringList statuses = s.sys.view(0)->statuses;
    QVERIFY(statuses.indexOf("Binary-Receiving Binary File") < statuses.indexOf("Binary-Start Receiving"));
    QVERIFY(!machine_record(0).is_doing_binary);
    QVERIFY(s.sys.view(0)->transfer_buttons_enabled());
}

void TestBinaryTransfer::broken_reception_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("sent");
    QTest::newRow("stopped after data") << "stop" << 3000;
    QTest::newRow("stopped before data") << "stop" << 0;
    QTest::newRow("line lost after data") << "unplug" << 3000;
}

// A reception that does not end by its quiet time never leaves a truncated
// file under the chosen name: an older file there stays as it was, and the
// bytes that came are kept in the recovery folder.
void TestBinaryTransfer::broken_reception()
{
    QFETCH(QString, how);
    QFETCH(int, sent);
    LineSystem s;
    // A quiet time long enough that the stop or the loss comes first.
    QVERIFY(s.start_binary({{"AutoReceiveSeconds", "60"}}));
    const QString folder = s.sys.path("in");
    QVERIFY(QDir().mkpath(folder));
    const QString target = folder + "/received.bin";
    const QByteArray older = "an older program";
    QVERIFY(e2e::write_file(target, older));
    s.sys.app_view().save_file_answer = target;

    ReceiveButtonClick(0);
    QVERIFY(s.wait_status("Binary-Waiting For Data"));
    const QByteArray bytes = random_bytes(sent);
    if (sent > 0) {
        QVERIFY(s.write(bytes));
        QVERIFY(QTest::qWaitFor([&] { return binary_reception_count(0) == sent; }, kTimeoutMs));
    }
    if (how == "stop")
        reset_action(0);
    else
        s.pty.close_master();
    QVERIFY(s.wait_idle());

    QCOMPARE(e2e::file_bytes(target), older);
    QCOMPARE(other_files(folder, {"received.bin"}), QStringList());
    int files = 0;
    QCOMPARE(recovery_bytes(s.sys.data_dir(), &files), sent > 0 ? bytes : QByteArray());
    QCOMPARE(files, sent > 0 ? 1 : 0);
    QVERIFY(starting_with(s.view()->statuses, "Binary-Finished Receiving").isEmpty());
}

void TestBinaryTransfer::send_choices_data()
{
    QTest::addColumn<QString>("source");  // menu: Direct File > Send Binary; remote: the remote's SEND
    QTest::addColumn<QString>("file");    // the file chosen, relative to the data folder
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("expected");  // the last status, or a message
    QTest::newRow("menu, selected file") << "menu" << "part.bin" << true << "Binary-Finished Sending 1280 Bytes";
    QTest::newRow("menu, nothing selected") << "menu" << "" << false << "Binary-No File Selected";
    QTest::newRow("menu, missing file") << "menu" << "gone.bin" << false << "message File Not Found";
    QTest::newRow("remote, inside the folders") << "remote" << "part.bin" << true
                                                << "Binary-Finished Sending 1280 Bytes";
    QTest::newRow("remote, outside the folders") << "remote" << "../outside.bin" << true
                                                 << "Binary-Outside Request Folders: ";
}

// Where the file of a binary send comes from, and what happens without one.
void TestBinaryTransfer::send_choices()
{
    QFETCH(QString, source);
    QFETCH(QString, file);
    QFETCH(bool, exists);
    QFETCH(QString, expected);
    LineSystem s;
    const QString folder = s.sys.path("nc/");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(s.start_binary({{"DefaultDir", folder}, {"DefaultSaveDir", folder}}));
    const QByteArray bytes = all_byte_values(5);
    const QString path = file.isEmpty() ? QString() : QDir::cleanPath(folder + file);
    if (exists)
        QVERIFY(e2e::write_file(path, bytes));

    QByteArray got;
    std::atomic<bool> reading{true};
    std::thread reader([&] {
        while (reading)
            got += s.pty.read_available(50, 200);
    });
    if (source == "menu") {
        s.sys.app_view().selected_files_answer = path.isEmpty() ? QStringList() : QStringList{path};
        SendBinary1Click();
    } else {
        app().remote_request_active = true;
        machine_record(0).global_filename = path;
        SendButtonClick(0);
    }
    const bool shown = QTest::qWaitFor([&] {
        if (expected.startsWith("message "))
            return s.sys.app_view().messages.join('\n').contains(expected.mid(8));
        return !starting_with(s.view()->statuses, expected).isEmpty();
    }, kTimeoutMs);
    QVERIFY(s.wait_idle());
    QTest::qWait(300);  // the reader takes what is still on the line
    reading = false;
    reader.join();
    QVERIFY2(shown, qPrintable(s.view()->statuses.join(" | ") + " / " + s.sys.app_view().messages.join(" | ")));
    QCOMPARE(got, expected.contains("Finished Sending") ? bytes : QByteArray());
    QVERIFY(!app().remote_request_active);
}

// A send that is stopped halfway ends without its finished note, and the
// machine is ready for the next transfer.
void TestBinaryTransfer::stop_send_halfway()
{
    LineSystem s;
    QVERIFY(s.start_binary({{"PunchWait", "5"}}));
    const QString path = s.sys.path("slow.bin");
    QVERIFY(e2e::write_file(path, all_byte_values(8)));
    s.sys.app_view().selected_files_answer = {path};
    std::atomic<bool> reading{true};
    std::thread reader([&] {
        while (reading)
            s.pty.read_available(50, 200);
    });
    SendButtonClick(0);
    QVERIFY(s.wait_status("Binary-Sent 501 Bytes"));
    stop_button(0);
    QVERIFY(s.wait_idle());
    QTest::qWait(100);
    reading = false;
    reader.join();
    QVERIFY(starting_with(s.view()->statuses, "Binary-Finished Sending").isEmpty());
    QVERIFY(!machine_record(0).punching);
}

QTEST_GUILESS_MAIN(TestBinaryTransfer)
#include "test_binary_transfer.moc"
