// Automation over a real (private) D-Bus bus: every member of /Tolvanex,
// /TolvaneE and /Control called through the bus on a headless system whose
// machines sit on pseudo-terminals, the introspection data, the signals in
// order during a real send and reception, and the errors.

#include "support/headless_system.h"
#include "support/pty_pair.h"
#include "support/private_bus.h"

#include "core/app_state.h"
#include "core/machine_table.h"
#include "editor/renumber.h"
#include "port/serial_port.h"
#include "remote/automation_names.h"
#include "remote/automation_service.h"
#include "remote/automation_status_board.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

using namespace tolvane;
using namespace tolvane::automation;
using namespace tolvane::test;

namespace {

// Milliseconds allowed for each D-Bus call and each QTRY wait.
constexpr int kWait = 15000;

QByteArray file_bytes(const QString& path)
{
    QFile f(path);
    // Gives an empty array both for a missing file and an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Does not create folders; callers write only into read/ and save/, which init makes.
bool write_file(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Collects the signals of the client's connection, in the order they came.
class SignalLog : public QObject {
    Q_OBJECT
public:
    QStringList entries;
public Q_SLOTS:
    void machine_changed(const QString& machine, const QString& mode, const QString& state,
                         const QString& status, const QString& file, double)
    {
        // Example: MachineChanged("Lathe",…,"idle","Finished Sending",…) gives "status Lathe:
        // Finished Sending [idle]". Mode, file and the number are ignored.
        entries << QStringLiteral("status %1: %2 [%3]").arg(machine, status, state);
    }
    void transfer_finished(const QString& machine, const QString& kind, bool ok, const QString& text)
    {
        // Example: ("Lathe","send",true,"Finished Sending") gives "send Lathe ok: Finished
        // Sending", the text control_send_and_receive_events looks for.
        entries << QStringLiteral("%1 %2 %3: %4").arg(kind, machine, ok ? "ok" : "failed", text);
    }
    void on_get_file() { entries << QStringLiteral("OnGetFile"); }
    void on_before_send_line(const QDBusVariant& line)
    {
        entries << QStringLiteral("OnBeforeSendLine ") + line.variant().toString();
    }
};

}  // namespace

// init builds a private bus, two pseudo-terminal pairs, a headless system, the service and a
// client connection before each test function and data row. cleanup tears them down, so no state
// carries over.
class TestAutomation : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateBus> bus_;
    std::unique_ptr<HeadlessSystem> sys_;
    std::unique_ptr<PtyPair> mill_;
    std::unique_ptr<PtyPair> lathe_;
    std::unique_ptr<AutomationService> service_;
    // Starts with an empty name and is replaced by a real connection in init.
    QDBusConnection client_{QString()};
    // Numbers the connection names so a service restarted within one test gets a new connection.
    int connections_ = 0;

    QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& args = {})
    {
        QDBusMessage m = QDBusMessage::createMethodCall(kService, path, interface, method);
        // The result is either a reply or an error message; reply_text tells them apart.
        m.setArguments(args);
        // The service runs on this thread: the wait serves its events.
        return client_.call(m, QDBus::BlockWithGui, kWait);
    }
    QDBusMessage x(const QString& method, const QVariantList& args = {})
    {
        return call(kTolvanexPath, kTolvanexInterface, method, args);
    }
    QDBusMessage control(const QString& method, const QVariantList& args = {})
    {
        return call(kControlPath, kControlInterface, method, args);
    }
    // Wraps a value as D-Bus type v, as Properties.Set and the variant-taking methods such as
    // LoadFile expect.
    static QVariant v(const QVariant& value) { return QVariant::fromValue(QDBusVariant(value)); }
    QVariant get(const QString& property)
    {
        const QDBusMessage r = call(kTolvanexPath, "org.freedesktop.DBus.Properties", "Get",
                                    {QString(kTolvanexInterface), property});
        // An error comes back as the text "error: …", so a failing QCOMPARE shows the bus's
        // message.
        if (r.type() != QDBusMessage::ReplyMessage)
            return QStringLiteral("error: ") + r.errorMessage();
        return r.arguments().value(0).value<QDBusVariant>().variant();
    }
    QDBusMessage set(const QString& property, const QVariant& value)
    {
        return call(kTolvanexPath, "org.freedesktop.DBus.Properties", "Set",
                    {QString(kTolvanexInterface), property, v(value)});
    }
    static QString reply_text(const QDBusMessage& m)
    {
        // Reduces a reply to "ok" or "Name: message" so a whole error compares as one string.
        return m.type() == QDBusMessage::ErrorMessage ? m.errorName() + ": " + m.errorMessage()
                                                      : QStringLiteral("ok");
    }
    // Status texts are handed to the frame through the main thread's queue.
    static void settle() { QTest::qWait(50); }

    bool listen(SignalLog& log)
    {
        // True only when both connects succeeded. The SLOT signatures must match the signals'
        // argument types or the connect fails.
        return client_.connect(kService, kControlPath, kControlInterface, "MachineChanged", &log,
                               SLOT(machine_changed(QString, QString, QString, QString, QString, double)))
               && client_.connect(kService, kControlPath, kControlInterface, "TransferFinished", &log,
                                  SLOT(transfer_finished(QString, QString, bool, QString)));
    }

private Q_SLOTS:
    void init()
    {
        bus_ = std::make_unique<PrivateBus>();
        QVERIFY2(bus_->ok(), qPrintable(bus_->error()));
        mill_ = std::make_unique<PtyPair>();
        lathe_ = std::make_unique<PtyPair>();
        QVERIFY(mill_->ok() && lathe_->ok());
        sys_ = std::make_unique<HeadlessSystem>();
        const QString data = sys_->data_dir();
        // The machines' DefaultDir and DefaultSaveDir point into these folders, so they must exist
        // before start.
        QVERIFY(QDir().mkpath(data + "read") && QDir().mkpath(data + "save"));
        auto machine = [&](const QString& name, int com) {
            return MachineSection{name, {{"CommPort", QString::number(com)}, {"CommBaudRate", "115200"},
                                         {"DefaultDir", data + "read/"}, {"DefaultSaveDir", data + "save/"},
                                         {"DefaultExt", ".nc"}, {"EndChar20", "1"},
                                         {"WaitForSignal", "0"}, {"CommParity", "N"},
                                         {"CommDataBits", "8"}, {"CommStopBits", "1"}}};
        };
        // ComPort1 and ComPort2 map CommPort 1 and 2 to the slave ends, so Mill talks to mill_ and
        // Lathe to lathe_.
        QVERIFY(sys_->write_ini({{"MultiServer", "1"}, {"MultiInstance", "1"}, {"SaveLastMachine", "0"},
                                 {"ComPort1", mill_->slave_path()}, {"ComPort2", lathe_->slave_path()}},
                                {machine("Mill", 1), machine("Lathe", 2)}));
        QVERIFY(sys_->start());
        AutomationOptions options;
        // Renumbering counts as done unless renumber refused it.
        options.renumber = [](int i) { return !renumber(i).refused; };
        service_ = std::make_unique<AutomationService>(options);
        // An empty string means the service started; otherwise it is the note shown in
        // no_bus_or_name_taken.
        QCOMPARE(service_->start(bus_->connect(QStringLiteral("server%1").arg(++connections_))), QString());
        client_ = bus_->connect(QStringLiteral("client%1").arg(++connections_));
        QVERIFY(client_.isConnected());
    }
    void cleanup()
    {
        // The client connection goes first and the system is stopped before the service and bus
        // are released.
        client_ = QDBusConnection(QString());
        sys_->stop();
        service_.reset();
        sys_.reset();
        mill_.reset();
        lathe_.reset();
        bus_.reset();
    }

    // gdbus and busctl show what introspection tells: every member with its type.
    void introspection_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("element");
        const QString x = kTolvanexPath, e = kEventsPath, c = kControlPath;
        // Each row checks only that the XML contains its fragment, not the whole document.
        for (const char* m : {"LoadFile", "SaveFile", "Send", "Receive", "Abort", "Renumber", "Clear",
                              "Close", "Save", "Note", "SendLine", "GetNumberOfLines", "GetLine",
                              "SetLine", "GetWindowHandle", "FinishedSending"})
            QTest::addRow("method %s", m) << x << QStringLiteral("<method name=\"%1\"").arg(m);
        const QList<std::pair<const char*, const char*>> properties = {
            {"CommentChar", "s"}, {"CurrentMachine", "s"}, {"Machines", "s"}, {"EditorText", "s"},
            {"BlockIncrement", "i"}, {"StartBlock", "i"}, {"DefaultSaveDir", "s"},
            {"DefaultReadDir", "s"}, {"Status", "s"}, {"CommPort", "i"}, {"StopBits", "i"},
            {"EndofLine", "i"}, {"Parity", "s"}, {"Handshake", "i"}, {"SkipComments", "b"},
            {"DataBits", "i"}, {"Format", "i"}, {"BaudRate", "i"}, {"AutoSaveString", "s"},
            {"ResetString", "s"}, {"SaveFileString", "s"}, {"GetFileString", "s"},
            {"SendCharAfter", "s"}, {"SendCharBefore", "s"}, {"DefaultFileExt", "s"},
            {"CharDelay", "i"}, {"FileName", "s"}};
        for (const auto& [name, type] : properties)
            QTest::addRow("property %s", name)
                << x << QStringLiteral("<property name=\"%1\" type=\"%2\" access=\"readwrite\"")
                            .arg(name, type);
        QTest::newRow("property SelectedFilename")
            << x << QStringLiteral("<property name=\"SelectedFilename\" type=\"s\" access=\"read\"");
        // Indentation and newline must match the introspection output exactly, because the check
        // is a substring match.
        QTest::newRow("LoadFile takes a variant")
            << x << QStringLiteral("<method name=\"LoadFile\">\n      <arg name=\"FileName\" type=\"v\" direction=\"in\"/>");
        QTest::newRow("interface ITolvaneE") << e << QStringLiteral("<interface name=\"org.quenby.Tolvane.ITolvaneE\">");
        QTest::newRow("interface ITolvaneEEvents") << e << QStringLiteral("<interface name=\"org.quenby.Tolvane.ITolvaneEEvents\">");
        for (const char* m : {"AfterReceive", "AfterSend", "OnGetFile", "OnBeforeSendLine"})
            QTest::addRow("TolvaneE method %s", m) << e << QStringLiteral("<method name=\"%1\"").arg(m);
        for (const char* s : {"OnGetFile", "OnBeforeSendLine"})
            QTest::addRow("TolvaneE event %s", s) << e << QStringLiteral("<signal name=\"%1\"").arg(s);
        for (const char* m : {"Send", "Receive", "Reset", "SetAutoServe", "Note"})
            QTest::addRow("Control method %s", m) << c << QStringLiteral("<method name=\"%1\"").arg(m);
        // The machine list is an array of (sssssd) structs, read back as MachineSummary in
        // control_send_and_receive_events.
        QTest::newRow("Control machine list")
            << c << QStringLiteral("<arg type=\"a(sssssd)\" direction=\"out\"/>");
        QTest::newRow("Control MachineChanged") << c << QStringLiteral("<signal name=\"MachineChanged\">");
        QTest::newRow("Control TransferFinished") << c << QStringLiteral("<signal name=\"TransferFinished\">");
    }
    void introspection()
    {
        QFETCH(QString, path);
        QFETCH(QString, element);
        const QDBusMessage r = call(path, "org.freedesktop.DBus.Introspectable", "Introspect");
        QCOMPARE(r.type(), QDBusMessage::ReplyMessage);
        const QString xml = r.arguments().value(0).toString();
        QVERIFY2(xml.contains(element), qPrintable(xml));
    }

    // Each property reads and writes its own field of the current machine.
    void properties_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("put");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("CommentChar") << "CommentChar" << QVariant("[") << QVariant("[");
        QTest::newRow("BlockIncrement") << "BlockIncrement" << QVariant(7) << QVariant(7);
        QTest::newRow("StartBlock") << "StartBlock" << QVariant(30) << QVariant(30);
        QTest::newRow("DefaultSaveDir") << "DefaultSaveDir" << QVariant("/srv/in/") << QVariant("/srv/in/");
        QTest::newRow("DefaultReadDir returns what was put") << "DefaultReadDir" << QVariant("/srv/x") << QVariant("/srv/x");
        QTest::newRow("CommPort") << "CommPort" << QVariant(9) << QVariant(9);
        QTest::newRow("StopBits") << "StopBits" << QVariant(2) << QVariant(2);
        QTest::newRow("EndofLine") << "EndofLine" << QVariant(3) << QVariant(3);
        QTest::newRow("Parity E") << "Parity" << QVariant("E") << QVariant("E");
        // Only the first character is kept: "Odd" stores 'O'.
        QTest::newRow("Parity takes the first character") << "Parity" << QVariant("Odd") << QVariant("O");
        // An empty value leaves the 'N' set by properties before the write.
        QTest::newRow("Parity empty changes nothing") << "Parity" << QVariant("") << QVariant("N");
        QTest::newRow("Handshake") << "Handshake" << QVariant(4) << QVariant(4);
        QTest::newRow("SkipComments") << "SkipComments" << QVariant(true) << QVariant(true);
        QTest::newRow("DataBits") << "DataBits" << QVariant(7) << QVariant(7);
        QTest::newRow("Format") << "Format" << QVariant(3) << QVariant(3);
        QTest::newRow("BaudRate") << "BaudRate" << QVariant(4800) << QVariant(4800);
        QTest::newRow("AutoSaveString") << "AutoSaveString" << QVariant("(A#") << QVariant("(A#");
        QTest::newRow("ResetString") << "ResetString" << QVariant("(R#") << QVariant("(R#");
        QTest::newRow("SaveFileString") << "SaveFileString" << QVariant("(S#") << QVariant("(S#");
        QTest::newRow("GetFileString") << "GetFileString" << QVariant("(G#") << QVariant("(G#");
        QTest::newRow("SendCharAfter") << "SendCharAfter" << QVariant("<20>") << QVariant("<20>");
        QTest::newRow("SendCharBefore") << "SendCharBefore" << QVariant("<18>") << QVariant("<18>");
        QTest::newRow("DefaultFileExt") << "DefaultFileExt" << QVariant(".tap") << QVariant(".tap");
        QTest::newRow("CharDelay") << "CharDelay" << QVariant(5) << QVariant(5);
        QTest::newRow("FileName") << "FileName" << QVariant("/srv/O1.nc") << QVariant("/srv/O1.nc");
        QTest::newRow("Status") << "Status" << QVariant("Tool change") << QVariant("Tool change");
    }
    void properties()
    {
        QFETCH(QString, property);
        QFETCH(QVariant, put);
        QFETCH(QVariant, expected);
        // Gives the empty-parity row a known previous value.
        machine_record(0).comm_parity = 'N';
        // A snapshot taken before the write, to show that Set changes memory only.
        const QByteArray ini = file_bytes(dnc_ini_path());
        QCOMPARE(reply_text(set(property, put)), QString("ok"));
        // Lets queued updates land before reading back.
        settle();
        QCOMPARE(get(property), expected);
        // The field behind it, read from the machine itself.
        const MachineSettingsRecord& r = machine_record(0);
        const QMap<QString, QVariant> fields = {
            {"CommentChar", r.StartCommentChar}, {"BlockIncrement", r.RenumberIncrement},
            {"StartBlock", r.RenumberStart}, {"DefaultSaveDir", r.DefaultSaveDirectory},
            {"DefaultReadDir", r.DefaultReadDirectory}, {"CommPort", r.comm_port},
            {"StopBits", r.comm_stop_bits}, {"EndofLine", r.EOB_type},
            {"Parity", QString(r.comm_parity)}, {"Handshake", r.comm_handshake},
            {"SkipComments", r.StripComments}, {"DataBits", r.comm_data_bits},
            {"Format", r.punch_format}, {"BaudRate", r.comm_baud_rate},
            {"AutoSaveString", r.AutoSaveCommand}, {"ResetString", r.ResetCommand},
            {"SaveFileString", r.SaveCommand}, {"GetFileString", r.GetCommand},
            {"SendCharAfter", r.AfterString}, {"SendCharBefore", r.BeforeString},
            {"DefaultFileExt", r.DefaultExtension}, {"CharDelay", r.punch_wait},
            {"FileName", r.nc_filename}};
        // Status has no field in the map, so for it only the round trip through the bus is
        // checked.
        if (fields.contains(property))
            QCOMPARE(fields[property], expected);
        // In memory only: dnc.ini keeps its text.
        QCOMPARE(file_bytes(dnc_ini_path()), ini);
    }

    void current_machine_and_list()
    {
        QCOMPARE(get("CurrentMachine"), QVariant("Mill"));
        // Names are joined with CR LF, including after the last one.
        QCOMPARE(get("Machines"), QVariant("Mill\r\nLathe\r\n"));
        QCOMPARE(reply_text(set("CurrentMachine", "Lathe")), QString("ok"));
        QCOMPARE(app().selected_machine, 1);
        QCOMPARE(get("CurrentMachine"), QVariant("Lathe"));
        // Every member now acts on the Lathe.
        QCOMPARE(reply_text(set("StartBlock", 77)), QString("ok"));
        QCOMPARE(machine_record(1).RenumberStart, 77);
        // An unknown name is answered "ok" but ignored, so Lathe stays current.
        QCOMPARE(reply_text(set("CurrentMachine", "Drill")), QString("ok"));
        QCOMPARE(get("CurrentMachine"), QVariant("Lathe"));
        QCOMPARE(reply_text(set("Machines", "Mill\nLathe\nSpare\n")), QString("ok"));
        // An LF-separated list is stored and read back with CR LF ends. The current machine keeps
        // its name.
        QCOMPARE(get("Machines"), QVariant("Mill\r\nLathe\r\nSpare\r\n"));
        QCOMPARE(get("CurrentMachine"), QVariant("Lathe"));
    }

    void editor_lines()
    {
        QCOMPARE(reply_text(set("EditorText", "%\r\nN10 G01 X5\nN20 M30\n%")), QString("ok"));
        // Mixed CR LF and LF endings give 4 lines.
        QCOMPARE(x("GetNumberOfLines").arguments().value(0), QVariant(4));
        QCOMPARE(x("GetLine", {0}).arguments().value(0), QVariant("%"));
        // Lines count from 1, and index 0 gives the same line as index 1.
        QCOMPARE(x("GetLine", {1}).arguments().value(0), QVariant("%"));
        QCOMPARE(x("GetLine", {2}).arguments().value(0), QVariant("N10 G01 X5"));
        // Reading past the end gives an empty string, while SetLine past the end is an error.
        QCOMPARE(x("GetLine", {5}).arguments().value(0), QVariant(""));
        QCOMPARE(reply_text(x("SetLine", {3, QString("N20 M02")})), QString("ok"));
        // After an edit the text is rejoined with CR LF and no trailing line end.
        QCOMPARE(get("EditorText"), QVariant("%\r\nN10 G01 X5\r\nN20 M02\r\n%"));
        QVERIFY(machine_view(0)->modified());
        QCOMPARE(reply_text(x("SetLine", {9, QString("X")})),
                 QString("org.quenby.Tolvane.Error.InvalidArgs: Line 9 does not exist: the editor holds 4 lines"));
        QCOMPARE(reply_text(set("FileName", "/srv/O1.nc")), QString("ok"));
        QCOMPARE(reply_text(x("Clear")), QString("ok"));
        settle();
        // Clear empties the editor and also clears FileName, set just before.
        QCOMPARE(x("GetNumberOfLines").arguments().value(0), QVariant(0));
        QCOMPARE(get("FileName"), QVariant(""));
    }

    void load_and_save_files_data()
    {
        QTest::addColumn<QVariant>("name");
        QTest::addColumn<QString>("error");
        // Swapped in load_and_save_files for the full path under the data folder.
        QTest::newRow("absolute") << QVariant(QString("read/O100.nc")) << QString();
        QTest::newRow("relative to the read folder") << QVariant(QString("O100.nc")) << QString();
        // The number becomes the text "100", found as the file "100" in the read folder.
        QTest::newRow("a number, converted to text") << QVariant(100) << QString();
        QTest::newRow("missing")
            << QVariant(QString("O999.nc"))
            << QString("org.quenby.Tolvane.Error.FileNotFound: Can't find Filename O999.nc");
    }
    void load_and_save_files()
    {
        QFETCH(QVariant, name);
        QFETCH(QString, error);
        const QString read = sys_->path("read/");
        QVERIFY(write_file(read + "O100.nc", "%\nN1 G0 X1\n%\n"));
        // Both files hold three lines, so every successful row expects 3.
        QVERIFY(write_file(read + "100", "%\r\nN7\r\n%\r\n"));
        QVariant arg = name;
        if (name.toString() == "read/O100.nc")
            arg = sys_->path("read/O100.nc");
        const QDBusMessage r = x("LoadFile", {v(arg)});
        if (!error.isEmpty()) {
            QCOMPARE(reply_text(r), error);
            // A missing file also sets Status to the error's text.
            QTRY_COMPARE_WITH_TIMEOUT(get("Status"), QVariant("Can't find Filename O999.nc"), kWait);
            return;
        }
        QCOMPARE(reply_text(r), QString("ok"));
        settle();
        QVERIFY(x("GetNumberOfLines").arguments().value(0).toInt() == 3);
        QVERIFY(get("FileName").toString().startsWith(read));
        // Saved with CR LF line ends, relative names in the save folder.
        QCOMPARE(reply_text(x("SaveFile", {v(QString("OUT.nc"))})), QString("ok"));
        // A relative name lands in the save folder. All three lines end in CR LF, including the
        // last one that was LF in the source.
        QCOMPARE(file_bytes(sys_->path("save/OUT.nc")).count("\r\n"), 3);
        // A folder that does not exist gives Error.Failed; only the error name is compared.
        QCOMPARE(reply_text(x("SaveFile", {v(sys_->path("nofolder/OUT.nc"))})).section(':', 0, 0),
                 QString("org.quenby.Tolvane.Error.Failed"));
    }

    void note_status_renumber_and_more()
    {
        QCOMPARE(reply_text(x("Note", {v(QString("Hello"))})), QString("ok"));
        QTRY_COMPARE_WITH_TIMEOUT(get("Status"), QVariant("Hello"), kWait);
        QCOMPARE(reply_text(set("EditorText", "G01 X1\nG01 X2")), QString("ok"));
        QCOMPARE(reply_text(set("StartBlock", 10)), QString("ok"));
        QCOMPARE(reply_text(set("BlockIncrement", 5)), QString("ok"));
        QCOMPARE(reply_text(x("Renumber")), QString("ok"));
        // Start 10 and increment 5 number the lines N10 and N15, with the spaces removed.
        QCOMPARE(get("EditorText"), QVariant("N10G01X1\r\nN15G01X2"));
        // Without a window_handle option the handle is 0.
        QCOMPARE(x("GetWindowHandle").arguments().value(0), QVariant(0));
        QCOMPARE(get("SelectedFilename"), QVariant(""));
        // AfterSend belongs to the events object, so /Tolvanex does not know it.
        QCOMPARE(reply_text(x("AfterSend")).section(':', 0, 0),
                 QString("org.freedesktop.DBus.Error.UnknownMethod"));
    }

    // Send and SendLine put the exact bytes on the line; a line waiting for
    // the control's XON holds no other call.
    void send_and_send_line()
    {
        QCOMPARE(reply_text(set("EditorText", "%\nN10 G01 X5\n%")), QString("ok"));
        QCOMPARE(reply_text(x("Send")), QString("ok"));
        // Editor lines go out with CR LF ends.
        const QByteArray program("%\r\nN10 G01 X5\r\n%\r\n");
        QByteArray got;
        // The pty may deliver the program in pieces, so reads are appended until it appears.
        // contains allows other bytes around it.
        QTRY_VERIFY_WITH_TIMEOUT((got += mill_->read_available(20, 100)).contains(program), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(get("Status"), QVariant("Finished Sending"), kWait);

        QDBusMessage m = QDBusMessage::createMethodCall(kService, kTolvanexPath, kTolvanexInterface, "SendLine");
        m.setArguments({v(QString("G00 X1"))});
        // Asynchronous, because the service runs on this thread and must keep processing events
        // while the test waits.
        QDBusPendingCall pending = client_.asyncCall(m, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(pending.isFinished(), kWait);
        QVERIFY2(!pending.isError(), qPrintable(pending.error().message()));
        // SendLine replies with an empty string once the bytes are out.
        QCOMPARE(QDBusPendingReply<QDBusVariant>(pending).value().variant(), QVariant(""));
        QCOMPARE(mill_->read_available(50, 2000), QByteArray("G00 X1\r\n"));

        // The control holds the line with XOFF: SendLine waits, other calls go on.
        QVERIFY(mill_->write(QByteArray("\x13")));
        // Waits until the service has seen XOFF; otherwise the next line could go out before the
        // hold.
        QTRY_VERIFY_WITH_TIMEOUT(!machine_record(0).xon, kWait);
        m.setArguments({v(QString("G00 X2"))});
        pending = client_.asyncCall(m, kWait);
        // Still unfinished after 200 ms shows the line is held, and the get below shows the
        // service keeps answering meanwhile.
        QTest::qWait(200);
        QVERIFY(!pending.isFinished());
        QCOMPARE(get("CurrentMachine"), QVariant("Mill"));
        QVERIFY(mill_->write(QByteArray("\x11")));
        QTRY_VERIFY_WITH_TIMEOUT(pending.isFinished(), kWait);
        QVERIFY(!pending.isError());
        QCOMPARE(mill_->read_available(50, 2000), QByteArray("G00 X2\r\n"));
    }

    // Abort ends a send that waits for the control's start and leaves the
    // machine ready with its port open.
    void abort_a_waiting_send()
    {
        // Makes the send wait for the control's start, which shows as waiting_for_xon_to_punch.
        machine_record(0).WaitForSignalChecked = true;
        QCOMPARE(reply_text(set("EditorText", "%\nN1\n%")), QString("ok"));
        QCOMPARE(reply_text(x("Send")), QString("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(machine_record(0).waiting_for_xon_to_punch, kWait);
        QCOMPARE(reply_text(x("Abort")), QString("ok"));
        QVERIFY(machine(0).port && machine(0).port->is_open());
        QVERIFY(machine_view(0)->transfer_buttons_enabled());
        // Nothing of the program may reach the terminal after Abort.
        QVERIFY(mill_->read_available(50, 300).isEmpty());
        machine_record(0).WaitForSignalChecked = false;
        // A send right after the abort proves the machine still works.
        QCOMPARE(reply_text(x("Send")), QString("ok"));
        QByteArray got;
        QTRY_VERIFY_WITH_TIMEOUT((got += mill_->read_available(20, 100)).contains("%\r\nN1\r\n%\r\n"), kWait);
    }

    void events_object()
    {
        SignalLog log;
        // The signals are connected before the calls so no emission is missed.
        QVERIFY(client_.connect(kService, kEventsPath, kEventsInterface, "OnGetFile", &log, SLOT(on_get_file())));
        QVERIFY(client_.connect(kService, kEventsPath, kEventsInterface, "OnBeforeSendLine", &log,
                                SLOT(on_before_send_line(QDBusVariant))));
        QCOMPARE(reply_text(call(kEventsPath, kEventsMethodsInterface, "AfterSend")), QString("ok"));
        QCOMPARE(reply_text(call(kEventsPath, kEventsMethodsInterface, "AfterReceive")), QString("ok"));
        QCOMPARE(reply_text(call(kEventsPath, kEventsMethodsInterface, "OnGetFile")), QString("ok"));
        const QDBusMessage r = call(kEventsPath, kEventsMethodsInterface, "OnBeforeSendLine", {v(QString("N10 X1"))});
        QCOMPARE(reply_text(r), QString("ok"));
        // OnBeforeSendLine returns its argument unchanged.
        QCOMPARE(r.arguments().value(0).value<QDBusVariant>().variant(), QVariant("N10 X1"));
        // AfterSend and AfterReceive add no entries, so only the two connected signals appear, in
        // call order.
        QTRY_COMPARE_WITH_TIMEOUT(log.entries, (QStringList{"OnGetFile", "OnBeforeSendLine N10 X1"}), kWait);
    }

    // The control's signals follow a real send and a real reception in order.
    void control_send_and_receive_events()
    {
        SignalLog log;
        QVERIFY(listen(log));
        const QString file = sys_->path("read/O200.nc");
        QVERIFY(write_file(file, "%\nN10 G00 X0\nN20 M30\n%\n"));
        // The lower-case "lathe" finds the machine logged as Lathe.
        QCOMPARE(reply_text(control("Send", {"lathe", file})), QString("ok"));
        const QByteArray program("%\r\nN10 G00 X0\r\nN20 M30\r\n%\r\n");
        QByteArray got;
        QTRY_VERIFY_WITH_TIMEOUT((got += lathe_->read_available(20, 100)).contains(program), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(log.entries.contains("send Lathe ok: Finished Sending"), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(log.entries.contains("status Lathe: Finished Sending [idle]"), kWait);
        // At least one [sending] status must come before the finished entry, to check the signals'
        // order.
        const qsizetype sending = log.entries.indexOf(QRegularExpression("status Lathe: .* \\[sending\\]"));
        QVERIFY2(sending >= 0, qPrintable(log.entries.join('\n')));
        QVERIFY(sending < log.entries.indexOf("send Lathe ok: Finished Sending"));

        // Clearing the log lets the reception's order be checked on its own.
        log.entries.clear();
        QCOMPARE(reply_text(control("Receive", {"Lathe", QString("IN1.nc")})), QString("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(log.entries.filter("[receiving]").size() > 0, kWait);
        QVERIFY(lathe_->write("%\nN1 G01 X2\n%\n\x14"));
        const QString saved = sys_->path("save/IN1.nc");
        QTRY_VERIFY_WITH_TIMEOUT(log.entries.contains("receive Lathe ok: Saved " + saved), kWait);
        // The control's LF program is saved with CR LF ends.
        QCOMPARE(file_bytes(saved), QByteArray("%\r\nN1 G01 X2\r\n%\r\n"));
        QVERIFY(log.entries.indexOf(QRegularExpression("\\[receiving\\]"))
                < log.entries.indexOf("receive Lathe ok: Saved " + saved));

        const QDBusMessage list = control("ListMachines");
        QList<MachineSummary> machines;
        // The reply is demarshalled from QDBusArgument. After the reception, the Lathe's file is
        // the saved path.
        list.arguments().value(0).value<QDBusArgument>() >> machines;
        QCOMPARE(machines.size(), 2);
        QCOMPARE(machines[1].name, QString("Lathe"));
        QCOMPARE(machines[1].mode, QString("manual"));
        QCOMPARE(machines[1].state, QString("idle"));
        QCOMPARE(machines[1].file, saved);
    }

    void control_errors_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown machine") << "Send" << QVariantList{"Drill", "x.nc"}
                                         << "org.quenby.Tolvane.Error.NoSuchMachine: No machine named \"Drill\"";
        QTest::newRow("missing file") << "Send" << QVariantList{"Mill", "/nonexistent/x.nc"}
                                      << "org.quenby.Tolvane.Error.FileNotFound: Can't find Filename /nonexistent/x.nc";
        // %1 is filled in with the full path of EMPTY.nc in control_errors.
        QTest::newRow("empty file") << "Send" << QVariantList{"Mill", "EMPTY.nc"}
                                    << "org.quenby.Tolvane.Error.Failed: Nothing to send: %1 is empty";
        // "busy" is a marker handled separately in control_errors; the Reset call is expected to
        // succeed there.
        QTest::newRow("busy") << "Reset" << QVariantList{"Mill"} << "busy";
        QTest::newRow("auto serve of an unknown machine") << "SetAutoServe" << QVariantList{"", true}
                                          << "org.quenby.Tolvane.Error.NoSuchMachine: No machine named \"\"";
    }
    void control_errors()
    {
        QFETCH(QString, method);
        QFETCH(QVariantList, args);
        QFETCH(QString, error);
        QVERIFY(write_file(sys_->path("read/EMPTY.nc"), ""));
        if (error == "busy") {
            // A reception that has brought data refuses a send.
            QCOMPARE(reply_text(control("Receive", {"Mill", QString()})), QString("ok"));
            QVERIFY(mill_->write("%\nN1\n"));
            QTRY_COMPARE_WITH_TIMEOUT(machine_view(0)->line_count(), 2, kWait);
            QCOMPARE(reply_text(control("Send", {"Mill", sys_->path("read/EMPTY.nc")})),
                     QString("org.quenby.Tolvane.Error.Busy: Mill is busy (receiving)"));
            // Reset is accepted during the reception that refused the Send.
            QCOMPARE(reply_text(control(method, args)), QString("ok"));
            return;
        }
        if (error.contains("%1"))
            error = error.arg(sys_->path("read/EMPTY.nc"));
        QCOMPARE(reply_text(control(method, args)), error);
    }

    void auto_serve_and_note()
    {
        // Auto serve sets the flag and leaves the machine receiving; ListMachines still answers
        // meanwhile.
        QCOMPARE(reply_text(control("SetAutoServe", {"Mill", true})), QString("ok"));
        QVERIFY(machine_record(0).auto_dnc_flag);
        QTRY_VERIFY_WITH_TIMEOUT(machine_record(0).receiving_flag, kWait);
        QCOMPARE(control("ListMachines").type(), QDBusMessage::ReplyMessage);
        QCOMPARE(reply_text(control("SetAutoServe", {"Mill", false})), QString("ok"));
        QVERIFY(!machine_record(0).auto_dnc_flag);
        QCOMPARE(reply_text(control("Note", {"Mill", "Tool 4 broken"})), QString("ok"));
        QTRY_COMPARE_WITH_TIMEOUT(get("Status"), QVariant("Tool 4 broken"), kWait);
    }

    // Callers on the system bus are other users: the files they name must
    // lie inside the machine's request folders.
    void confined_file_names_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        QTest::newRow("load inside") << "LoadFile" << "O100.nc" << QString();
        QTest::newRow("load outside") << "LoadFile" << "../dnc.ini"
                                      << "org.quenby.Tolvane.Error.OutsideRequestFolders: Outside Request Folders: ../dnc.ini";
        QTest::newRow("save inside") << "SaveFile" << "NEW.nc" << QString();
        QTest::newRow("save outside") << "SaveFile" << "/tmp/NEW.nc"
                                      << "org.quenby.Tolvane.Error.OutsideRequestFolders: Outside Request Folders: /tmp/NEW.nc";
    }
    void confined_file_names()
    {
        QFETCH(QString, method);
        QFETCH(QString, name);
        QFETCH(QString, error);
        // The service from init is released first so the new one can take the name.
        service_.reset();
        AutomationOptions options;
        options.confine_paths = true;
        service_ = std::make_unique<AutomationService>(options);
        QCOMPARE(service_->start(bus_->connect(QStringLiteral("server%1").arg(++connections_))), QString());
        QVERIFY(write_file(sys_->path("read/O100.nc"), "%\nN1\n%\n"));
        QCOMPARE(reply_text(set("EditorText", "N5")), QString("ok"));
        const QDBusMessage r = x(method, {v(name)});
        QCOMPARE(reply_text(r), error.isEmpty() ? QString("ok") : error);
        if (method == "SaveFile" && error.isEmpty())
            QCOMPARE(file_bytes(sys_->path("save/NEW.nc")), QByteArray("N5\r\n"));
        // For the /tmp row the file must not exist afterwards; for rows whose error does not name
        // /tmp/NEW.nc the check holds regardless.
        QVERIFY(!QFile::exists("/tmp/NEW.nc") || !error.contains("/tmp/NEW.nc"));
    }

    // Close hands the face's close to the main thread after the reply.
    void close_runs_the_faces_close()
    {
        service_.reset();
        bool closed = false;
        AutomationOptions options;
        // The callback writes a local by reference; QTRY keeps events running until it is called.
        options.close = [&closed] { closed = true; };
        options.window_handle = [] { return 4711; };
        service_ = std::make_unique<AutomationService>(options);
        QCOMPARE(service_->start(bus_->connect(QStringLiteral("server%1").arg(++connections_))), QString());
        QCOMPARE(x("GetWindowHandle").arguments().value(0), QVariant(4711));
        QCOMPARE(reply_text(x("Close")), QString("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(closed, kWait);
    }

    // The system bus's policy file is one dbus-daemon accepts.
    void bus_policy_file_is_accepted()
    {
        QTemporaryDir dir;
        const QString policy = QStringLiteral(TEST_SOURCE_DIR) + "/../packaging/dbus/org.quenby.Tolvane.conf";
        QVERIFY(QFile::exists(policy));
        // A minimal session-bus config with a permissive default policy that includes the packaged
        // policy file.
        const QByteArray config =
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:tmpdir=" + dir.path().toUtf8() + "</listen>"
            "<policy context=\"default\"><allow send_destination=\"*\"/><allow own=\"*\"/></policy>"
            "<include>" + policy.toUtf8() + "</include></busconfig>\n";
        QVERIFY(write_file(dir.filePath("bus.conf"), config));
        QProcess daemon;
        daemon.start("dbus-daemon", {"--config-file=" + dir.filePath("bus.conf"), "--nofork",
                                     "--nopidfile", "--print-address=1"});
        QVERIFY(daemon.waitForStarted());
        QByteArray out;
        // --print-address=1 writes the address to stdout once the daemon has accepted its config.
        QTRY_VERIFY2_WITH_TIMEOUT((out += daemon.readAllStandardOutput()).startsWith("unix:"),
                                  daemon.readAllStandardError().constData(), kWait);
        daemon.terminate();
        daemon.waitForFinished();
    }

    // Without a bus, or with the name taken, automation is off with one
    // note and nothing else changes.
    void no_bus_or_name_taken()
    {
        AutomationService without;
        // A connection name that was never connected gives the "no D-Bus" note.
        QVERIFY(without.start(QDBusConnection(QStringLiteral("never connected")))
                    .startsWith("Automation is off: no D-Bus"));
        AutomationService second;
        // The name is still held by the service from init, so this second start is refused.
        QCOMPARE(second.start(bus_->connect(QStringLiteral("server%1").arg(++connections_))),
                 QString("Automation is off: cannot take org.quenby.Tolvane on the session bus "
                         "(another program owns the name)"));
        // The first service keeps answering.
        QCOMPARE(get("CurrentMachine"), QVariant("Mill"));
    }
};

// Runs every private slot; init and cleanup bracket each test function and each data row.
QTEST_MAIN(TestAutomation)
#include "test_automation.moc"
