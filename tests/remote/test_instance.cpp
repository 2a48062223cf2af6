// One running copy per data folder: a second start hands its file to the
// running copy (headless and window faces), other programs load files and
// ask for the current machine over the instance socket, a socket left by a
// crashed copy is taken over, and MultiInstance=1 lets copies run side by
// side. The message texts are checked on their own first.

#include "support/private_bus.h"

#include "remote/instance_message.h"
#include "remote/single_instance.h"
#include "support/test_files.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace tolvane;
using tolvane::test::write_file;
using namespace tolvane::instance;
using tolvane::test::PrivateBus;

namespace {


// A data folder with two machines and a program file.
struct DataFolder {
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.path() + '/' + name; }
    bool write(const QByteArray& app_keys = {})
    {
        // The text passed as app_keys is inserted into the [Tolvane] section right after
        // SaveLastMachine=0, so callers pass whole "Key=value\r\n" lines. The function returns
        // false if either file could not be written. Mill is the first machine section, and the
        // tests expect it to be current when a copy starts.
        return write_file(path("dnc.ini"), "[Tolvane]\r\nSaveLastMachine=0\r\n" + app_keys +
                                               "[Mill]\r\nCommPort=7\r\n[LATHE 1]\r\nCommPort=8\r\n") &&
               write_file(path("PART.NC"), "O1\r\nM30\r\n");
    }
};

// A tolvane process on the data folder.
std::unique_ptr<QProcess> start_copy(const DataFolder& data, const QStringList& arguments,
                                     bool window = false)
{
    // The process is returned as soon as it is started and is not waited on. Callers wait through
    // query_name, waitForStarted or waitForFinished.
    auto p = std::make_unique<QProcess>();
    // The working folder is the data folder, so a relative argument such as "PART.NC" resolves to
    // the file written by DataFolder.
    p->setWorkingDirectory(data.dir.path());
    QStringList args{"--data", data.dir.path()};
    // The window face is selected only by leaving out --headless.
    if (!window)
        args.prepend("--headless");
    p->start(QStringLiteral(TOLVANE_EXE), args + arguments);
    return p;
}

// The socket answers the machine-name query: the copy has started.
QString query_name(const QString& socket, int timeout_ms = 30000)
{
    QElapsedTimer clock;
    clock.start();
    // Each exchange may itself wait up to 5000 ms, so the loop can run past timeout_ms by about
    // one exchange.
    while (clock.elapsed() < timeout_ms) {
        QString error;
        const std::vector<Frame> frames = exchange(socket, {KindQuery, QueryMachineName, {}}, 5000, &error);
        // A valid answer is exactly two frames, the first a data frame with the answer code that
        // carries the machine name. No listener yet, an error or any other shape is retried after
        // 100 ms.
        if (frames.size() == 2 && frames[0].kind == KindData && frames[0].code == CodeAnswer)
            return record_text(frames[0].bytes);
        QTest::qWait(100);
    }
    // The marker text makes a failed QCOMPARE show that nothing answered, rather than an empty
    // name.
    return "(no answer)";
}

// A file name of the copy's machine through its automation: the current
// machine's, or the named machine's (which then becomes current).
QString automation_file_name(const QString& machine = {})
{
    // The automation object is reached through the standard D-Bus Properties Get and Set calls on
    // the session bus.
    const QString properties = "org.freedesktop.DBus.Properties";
    const QString iface = "org.quenby.Tolvane.ITolvanex";
    if (!machine.isEmpty()) {
        QDBusMessage set = QDBusMessage::createMethodCall("org.quenby.Tolvane", "/Tolvanex", properties, "Set");
        set << iface << QString("CurrentMachine") << QVariant::fromValue(QDBusVariant(machine));
        // The reply to Set is not checked. A failed switch shows up as Get returning the previous
        // machine's file name.
        QDBusConnection::sessionBus().call(set);
    }
    QDBusMessage call = QDBusMessage::createMethodCall("org.quenby.Tolvane", "/Tolvanex", properties, "Get");
    call << iface << QString("FileName");
    const QDBusReply<QDBusVariant> reply = QDBusConnection::sessionBus().call(call);
    // Errors come back as text, so a comparison fails with a readable value instead of an empty
    // string.
    return reply.isValid() ? reply.value().variant().toString() : "(error) " + reply.error().message();
}

// Everything the process wrote to standard output so far.
QByteArray output_of(QProcess& p)
{
    // readAllStandardOutput drains Qt's buffer, so earlier output is kept in the "seen" property
    // and prepended. Repeated calls, as made by QTRY_VERIFY, therefore see everything written so
    // far.
    QByteArray all = p.property("seen").toByteArray() + p.readAllStandardOutput();
    p.setProperty("seen", all);
    return all;
}

void stop(QProcess& p)
{
    // A process that has already ended is left alone.
    if (p.state() == QProcess::NotRunning)
        return;
    // terminate asks the copy to close normally, which is what lets the hand-over test check that
    // the socket file is gone. kill is used only after 30 s without an exit.
    p.terminate();
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(5000);
    }
}

}  // namespace

class TestInstance : public QObject {
    Q_OBJECT

private:
    // One private bus lives for the whole test case, so every copy and every automation call in
    // every test shares it.
    std::unique_ptr<PrivateBus> bus_;

private Q_SLOTS:
    void initTestCase()
    {
        bus_ = std::make_unique<PrivateBus>();
        // Without the bus every automation check would fail, so the whole case stops here.
        QVERIFY2(bus_->ok(), qPrintable(bus_->error()));
        bus_->export_address();
    }

    void load_texts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("file");
        // Rows cover surrounding quotes and blanks, including an opening quote with no closing
        // one, which is still dropped.
        QTest::newRow("plain") << "/nc/A.NC" << "/nc/A.NC";
        QTest::newRow("quoted, trailing blanks") << "\"/nc/A B.NC\"   " << "/nc/A B.NC";
        QTest::newRow("one quote") << "  \"/nc/A.NC  " << "/nc/A.NC";
        QTest::newRow("blanks around") << "  /nc/A.NC \t" << "/nc/A.NC";
    }

    void load_texts()
    {
        QFETCH(QString, text);
        QFETCH(QString, file);
        QCOMPARE(load_file_name(text), file);
    }

    void machine_texts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("machine");
        QTest::newRow("usual") << "\"C:\\NC\\PART1.NC\" <LATHE 1>" << "C:\\NC\\PART1.NC" << "LATHE 1";
        // Without a leading quote, the whole text stays the file name, yet the machine is still
        // taken from between the angle brackets.
        QTest::newRow("no quotes") << "/nc/A.NC <MILL>" << "/nc/A.NC <MILL>" << "MILL";
        QTest::newRow("no closing marks") << "\" /nc/A.NC <MILL" << " /nc/A.NC <MILL" << "MILL";
        // Without angle brackets, the machine field holds the whole input unchanged.
        QTest::newRow("no machine") << "\"/nc/A.NC\"" << "/nc/A.NC" << "\"/nc/A.NC\"";
    }

    void machine_texts()
    {
        QFETCH(QString, text);
        QFETCH(QString, file);
        QFETCH(QString, machine);
        const FileForMachine parts = file_for_machine(text);
        QCOMPARE(parts.file, file);
        QCOMPARE(parts.machine, machine);
    }

    void frames()
    {
        // The record counts 2 x characters + 1 bytes; the text survives the
        // trip, characters beyond Latin-1 included.
        const QString name = QString::fromUtf8("/nc/Ölwanne €.NC");
        // The name has 16 characters, Ö and € each being one, so the frame is 12 + 32 + 1 = 45
        // bytes.
        QByteArray wire = encode_frame(data_frame(CodeLoadFile, name));
        QCOMPARE(wire.size(), 12 + 2 * name.size() + 1);
        bool bad = true;
        // A frame cut short after 20 bytes yields nothing and leaves bad false, so the reader
        // keeps waiting for more bytes.
        QByteArray half = wire.left(20);
        QVERIFY(!take_frame(half, &bad) && !bad);  // not whole yet
        std::optional<Frame> f = take_frame(wire, &bad);
        // take_frame consumes the whole frame from the buffer, leaving it empty.
        QVERIFY(f && !bad && wire.isEmpty());
        QCOMPARE(f->code, quint32(CodeLoadFile));
        QCOMPARE(record_text(f->bytes), name);
        // A frame that announces too much, or a kind nobody sends, is refused.
        QByteArray huge = encode_frame({KindData, 3, {}});
        huge[8] = '\xff';
        huge[9] = '\xff';
        huge[10] = '\xff';
        // Unlike the half frame, these inputs set bad, which tells an invalid frame apart from an
        // incomplete one.
        QVERIFY(!take_frame(huge, &bad) && bad);
        QByteArray unknown = encode_frame({9, 3, {}});
        QVERIFY(!take_frame(unknown, &bad) && bad);
    }

    void second_start_hands_file_over_data()
    {
        QTest::addColumn<bool>("window");
        // Both faces run the same steps. Only the headless one prints the "File Loaded" line
        // checked below.
        QTest::newRow("headless") << false;
        QTest::newRow("window") << true;
    }

    void second_start_hands_file_over()
    {
        QFETCH(bool, window);
        DataFolder data;
        QVERIFY(data.write());
        // The socket path is derived from each test's temporary data folder, so tests never meet
        // each other's sockets.
        const QString socket = socket_path(data.dir.path() + '/');
        auto first = start_copy(data, {}, window);
        // The query doubles as the wait for the first copy to come up.
        QCOMPARE(query_name(socket), QString("Mill"));

        // A relative name is taken from the second start's working folder.
        auto second = start_copy(data, {"PART.NC"}, window);
        // The second start ends on its own once the file is handed over.
        QVERIFY(second->waitForFinished(60000));
        QCOMPARE(second->exitCode(), 0);
        QVERIFY2(second->readAllStandardError().contains("handed"), "no hand-over line");
        const QString file = QFileInfo(data.path("PART.NC")).absoluteFilePath();
        // The load in the first copy can land after the second start has exited, so this retries
        // for up to 20 s.
        QTRY_COMPARE_WITH_TIMEOUT(automation_file_name(), file, 20000);
        if (!window)
            QTRY_VERIFY(output_of(*first).contains("Mill: File Loaded"));

        // Without a file the second start only brings the copy forward.
        auto third = start_copy(data, {}, window);
        QVERIFY(third->waitForFinished(60000));
        QCOMPARE(third->exitCode(), 0);
        QVERIFY(third->readAllStandardError().contains("brought forward"));
        // Bringing the copy forward must not end it.
        QCOMPARE(first->state(), QProcess::Running);
        stop(*first);
        QVERIFY(!QFileInfo::exists(socket));  // the close removes the socket
    }

    void messages_of_other_programs_data()
    {
        QTest::addColumn<quint32>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("machine");  // current afterwards
        QTest::addColumn<bool>("loaded");      // Mill's file is PART.NC afterwards
        QTest::newRow("load for a machine") << quint32(4) << "\"%1\" <LATHE 1>" << "LATHE 1" << true;
        QTest::newRow("unknown machine") << quint32(4) << "\"%1\" <NOPE>" << "Mill" << true;
        QTest::newRow("load, quoted with blanks") << quint32(3) << "\"%1\"   " << "Mill" << true;
        QTest::newRow("missing file") << quint32(3) << "%1.GONE" << "Mill" << false;
        QTest::newRow("other code") << quint32(7) << "%1" << "Mill" << false;
    }

    void messages_of_other_programs()
    {
        QFETCH(quint32, code);
        QFETCH(QString, text);
        QFETCH(QString, machine);
        QFETCH(bool, loaded);
        DataFolder data;
        // Every row runs against a copy started with MultiServer=1.
        QVERIFY(data.write("MultiServer=1\r\n"));
        const QString socket = socket_path(data.dir.path() + '/');
        auto copy = start_copy(data, {});
        QCOMPARE(query_name(socket), QString("Mill"));

        QString error;
        const std::vector<Frame> frames =
            exchange(socket, data_frame(code, text.arg(data.path("PART.NC"))), 30000, &error);
        QVERIFY2(frames.size() == 1, qPrintable(error));
        QCOMPARE(frames[0].kind, quint32(KindResult));
        // Every row expects one result frame with code 0, including the rows where nothing is
        // loaded.
        QCOMPARE(frames[0].code, quint32(0));
        // The "unknown machine" row leaves Mill current, while the LATHE 1 row switches to LATHE
        // 1.
        QCOMPARE(query_name(socket), machine);
        // The file went to the machine that was current when the message came.
        const QString file = QFileInfo(data.path("PART.NC")).absoluteFilePath();
        // Naming "Mill" makes it current before reading, so the check is always on Mill's file,
        // whichever machine the message switched to.
        QCOMPARE(automation_file_name("Mill") == file, loaded);
        stop(*copy);
        // Only code 3 rows that load a file expect the line. Code 4 rows load Mill's file but are
        // not expected to print it.
        QCOMPARE(output_of(*copy).contains("Mill: File Loaded"), loaded && code == 3);
    }

    void stale_socket_is_taken_over()
    {
        DataFolder data;
        QVERIFY(data.write());
        const QString socket = socket_path(data.dir.path() + '/');
        // The socket's parent folder must exist before bind can create the socket file.
        QDir().mkpath(QFileInfo(socket).path());
        // A socket file nobody listens on, as a crashed copy leaves it.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(socket);
        // No terminator is copied. The zero-initialised address supplies one as long as the name
        // is shorter than sun_path.
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
        QVERIFY(QFileInfo::exists(socket));

        auto first = start_copy(data, {});
        QCOMPARE(query_name(socket), QString("Mill"));
        // The socket created by the copy that took over has no read or write permission for group
        // or others.
        QCOMPARE(QFile::permissions(socket) & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther |
                                               QFile::WriteOther),
                 QFile::Permissions());
        auto second = start_copy(data, {data.path("PART.NC")});
        QVERIFY(second->waitForFinished(60000));
        // A zero exit from a start with a file shows that the new listener received the hand-over.
        QCOMPARE(second->exitCode(), 0);
        stop(*first);
    }

    void multi_instance_runs_side_by_side()
    {
        DataFolder data;
        QVERIFY(data.write("MultiInstance=1\r\n"));
        const QString socket = socket_path(data.dir.path() + '/');
        auto first = start_copy(data, {});
        auto second = start_copy(data, {data.path("PART.NC")});
        for (QProcess* p : {first.get(), second.get()}) {
            QVERIFY(p->waitForStarted(30000));
            QByteArray out;
            QElapsedTimer clock;
            clock.start();
            // Reading stops on the "running with" marker, after 30 s, or when the process ends,
            // polling in 200 ms steps.
            while (!out.contains("running with") && clock.elapsed() < 30000 &&
                   p->state() == QProcess::Running) {
                p->waitForReadyRead(200);
                out += p->readAllStandardOutput();
            }
            QVERIFY2(out.contains("running with"), out.constData());
        }
        // With MultiInstance=1, neither copy creates the instance socket.
        QVERIFY(!QFileInfo::exists(socket));
        stop(*first);
        stop(*second);
    }
};

// QTEST_MAIN supplies main(). The .moc include is needed because the Q_OBJECT class is defined in
// this .cpp file.
QTEST_MAIN(TestInstance)
#include "test_instance.moc"
