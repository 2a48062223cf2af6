// The remote app's whole command table against the real headless system
// over loopback: answers byte for byte, the browse roots, transfers started
// from the remote, two clients at once, TLS and the access token.

#include "support/pty_pair.h"
#include "support_remote.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

#include <sys/stat.h>

using namespace tolvane::remote_test;
using tolvane::test::PtyPair;

namespace {

// Adds CR LF after every line, the last one included. For example {"%", "M30"} becomes
// "%\r\nM30\r\n".
QByteArray crlf(const QStringList& lines)
{
    QByteArray out;
    for (const QString& l : lines)
        out += l.toLatin1() + "\r\n";
    return out;
}

// Percent-encodes '/' and spaces as well, so a whole path travels as one query value. For example
// "/a b/" becomes "%2Fa%20b%2F".
QString url_encoded(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

// What the machine's line brings until `until` arrives; the control keeps
// saying it is ready (DC1), as a control that waits for a program does.
QByteArray read_sent(PtyPair& line, const QByteArray& until)
{
    QByteArray got;
    QTest::qWait(300);  // the Send action has set the line up
    // At most 20 reads. DC1 is written only while nothing has arrived yet, so once the program
    // starts flowing no further request bytes are sent. What was read is returned even if `until`
    // never came, so the caller's check shows it.
    for (int k = 0; k < 20 && !got.contains(until); ++k) {
        if (got.isEmpty())
            line.write(QByteArray(1, 17));
        got += line.read_available(300, 1000);
    }
    return got;
}

// The file is opened read-write because setFileTime needs an open file. The given time is local
// time.
bool set_mtime(const QString& path, const QDateTime& local)
{
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.setFileTime(local, QFileDevice::FileModificationTime);
}

}  // namespace

class TestRemoteHttp : public QObject {
    Q_OBJECT

private:
    // One system runs for the whole class, so the selected machine and the files one test writes
    // remain for the tests after it.
    RemoteSystem sys_;
    PtyPair mill_line_;
    PtyPair lathe_line_;
    // A free port picked at start and written into the ini as TlsPort.
    int tls_port_ = 0;
    // Folder paths end with '/' because the server echoes them that way in Path= lines.
    QString mill_, mill_in_, lathe_, outside_;

    // Sends a GET to the plain HTTP port of the running system.
    Reply ask(const QString& target) { return get(sys_.port(), target); }
    QStringList lines(const QString& target) { return answer_lines(ask(target).body); }

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase() { sys_.stop(); }

    void no_parameters_answer_connected();
    void status_selects_and_lists_machines();
    void notify_log_and_unknown_commands();
    void folders_list_subfolders_and_files();
    void root_list_shows_the_roots();
    void uplevel_and_downlevel();
    void search_uses_the_mask();
    void file_times_on_a_12_hour_clock_data();
    void file_times_on_a_12_hour_clock();
    void listings_stop_at_151_entries();
    void view_file_data();
    void view_file();
    void hostile_paths_stay_inside_the_roots_data();
    void hostile_paths_stay_inside_the_roots();
    void send_puts_the_file_on_the_line();
    void send_of_a_missing_file_is_noted();
    void send_while_sending_answers_busy_and_reset_stops();
    void receive_saves_under_the_given_name();
    void two_clients_at_once();
    void tls_with_the_generated_certificate();
    void tls_1_1_is_refused();
    void token_required_when_set();
    void address_in_use_is_reported();
};

void TestRemoteHttp::initTestCase()
{
    QVERIFY(mill_line_.ok() && lathe_line_.ok());
    mill_ = sys_.path("nc/mill/");
    mill_in_ = sys_.path("nc/mill/in/");
    lathe_ = sys_.path("nc/lathe/");
    outside_ = sys_.path("outside/");
    // Creates every folder before the files are written. nc/times and nc/many are used by later
    // tests.
    for (const QString& f : {mill_ + "OLD/", mill_in_, lathe_, outside_, sys_.path("nc/times/"),
                             sys_.path("nc/many/")})
        QVERIFY(QDir().mkpath(f));
    QVERIFY(write_file(mill_ + "A1.nc", crlf({"%", "O0001 (A1)", "G0 X1", "M30", "%"})));
    QVERIFY(write_file(mill_ + "OLD/B2.nc", crlf({"%", "O0002", "%"})));
    QVERIFY(write_file(mill_ + "notes.txt", "not a program\r\n"));
    QVERIFY(write_file(outside_ + "secret.nc", "SECRET\r\n"));
    // A folder link and a file link inside Mill's folder that lead outside the roots. They let the
    // tests check that listings and views do not follow them out.
    QVERIFY(QFile::link(outside_, mill_ + "escape"));
    QVERIFY(QFile::link(outside_ + "secret.nc", mill_ + "LINK.nc"));
    tls_port_ = free_port();
    // RequestRoots=nc/ makes nc/ the only browse root, which leaves outside/ beyond it. Mill's
    // save folder is mill_in_, where bare names are looked up. Lathe has AutoServe=1 and Punch has
    // FileType=1; the tests expect these as Mode=1 and Mode=2.
    QVERIFY(sys_.write_ini(
        {QStringLiteral("TlsPort=%1").arg(tls_port_), "ComPort1=" + mill_line_.slave_path(),
         "ComPort2=" + lathe_line_.slave_path(), "RequestRoots=nc/"},
        {"[Mill]\r\nCommPort=1\r\nCommBaudRate=115200\r\nCommDataBits=8\r\nCommParity=NONE\r\nAutoServe=0\r\nWaitForSignal=0\r\n"
         "DefaultExt=.nc\r\nFilterFiles=1\r\nDefaultDir=" + mill_ + "\r\nDefaultSaveDir=" + mill_in_,
         "[Lathe]\r\nCommPort=2\r\nCommBaudRate=115200\r\nCommDataBits=8\r\nCommParity=NONE\r\nAutoServe=1\r\nDefaultExt=.tap\r\n"
         "DefaultDir=" + lathe_ + "\r\nDefaultSaveDir=" + lathe_,
         "[Punch]\r\nCommPort=3\r\nFileType=1\r\nDefaultExt=.bin\r\nDefaultDir=" + lathe_}));
    QVERIFY2(sys_.start(), qPrintable(sys_.output()));
    // The fingerprint line is awaited because tls_with_the_generated_certificate reads it from the
    // output.
    QVERIFY2(sys_.wait_line("fingerprint"), qPrintable(sys_.output()));
}

void TestRemoteHttp::no_parameters_answer_connected()
{
    const Reply r = ask("/");
    QCOMPARE(r.status, 200);
    QCOMPARE(r.type, QStringLiteral("text/plain; charset=utf-8"));
    const QStringList l = answer_lines(r.body);
    QVERIFY(r.body.endsWith("\r\n"));
    // Exactly eight lines in a fixed order, ending with CR LF. Without a command there is no
    // machine list.
    QCOMPARE(l.size(), 8);
    QCOMPARE(l[0], QStringLiteral("[Tolvane]"));
    QVERIFY(l[1].startsWith("DefaultExt="));
    QVERIFY(l[2].startsWith("Mask="));
    QVERIFY(l[3].startsWith("Mode="));
    QCOMPARE(l[4], QStringLiteral("Status=Connected"));
    QCOMPARE(l[5], QStringLiteral("Version=3"));
    QVERIFY(l[6].startsWith("CurrentFilename="));
    QVERIFY(l[7].startsWith("Path="));
    // Any path works.
    QCOMPARE(answer_lines(ask("/any/where").body).value(4), QStringLiteral("Status=Connected"));
}

void TestRemoteHttp::status_selects_and_lists_machines()
{
    // The lower-case name still selects Lathe. CurrentMachine echoes it as given here, while the
    // request below shows the configured name.
    QStringList l = lines("/?command=status&machine=lathe");
    QCOMPARE(l.value(0), QStringLiteral("[Tolvane]"));
    QCOMPARE(l.value(1), QStringLiteral("DefaultExt=.tap"));
    QCOMPARE(l.value(3), QStringLiteral("Mode=1"));
    QCOMPARE(l.value(7), "Path=" + lathe_);
    // After the eight fixed lines come the count, the names in ini order and the selection.
    QCOMPARE(l.mid(8), (QStringList{"MachineCount=3", "Machine0=Mill", "Machine1=Lathe",
                                     "Machine2=Punch", "CurrentMachine=lathe"}));
    // The selection stays with the machine named last: a request without a
    // machine works on it.
    l = lines("/?command=status");
    QCOMPARE(l.value(1), QStringLiteral("DefaultExt=.tap"));
    QCOMPARE(l.last(), QStringLiteral("CurrentMachine=Lathe"));

    l = lines("/?command=status&machine=Punch");
    QCOMPARE(l.value(3), QStringLiteral("Mode=2"));
    l = lines("/?command=status&machine=Mill");
    QCOMPARE(l.value(2), QStringLiteral("Mask=*.nc"));  // FilterFiles with DefaultExt
    QCOMPARE(l.value(3), QStringLiteral("Mode=0"));
    // COM1 follows from Mill's CommPort=1.
    QCOMPARE(l.value(4), QStringLiteral("Status=COM1 Ready"));
}

void TestRemoteHttp::notify_log_and_unknown_commands()
{
    // notify answers with only the header, Mode and Status, and has no trailing CR LF.
    Reply r = ask("/?command=notify&machine=Lathe");
    QCOMPARE(r.body, QByteArray("[Tolvane]\r\nMode=1\r\nStatus=Waiting for Server Command"));
    // LOG answers 200 with an empty body.
    r = ask("/?command=LOG&machine=Mill");
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body, QByteArray());
    // An unknown command echoes its path trimmed: " echo me " becomes "echo me".
    r = ask("/?command=whatever&path=%20echo%20me%20");
    QCOMPARE(r.body, QByteArray("echo me"));
    // MACHINE answers with the status lines plus a listing of the given path.
    r = ask("/?command=MACHINE&machine=Mill&path=" + url_encoded(mill_));
    const QStringList l = answer_lines(r.body);
    QCOMPARE(l.value(4), QStringLiteral("Status=COM1 Ready"));
    QVERIFY(l.contains("Path=" + mill_));
    // OLD's position among the folders is not fixed, because in/ is listed too.
    QVERIFY(l.contains("Folder0=OLD") || l.contains("Folder1=OLD"));
    QCOMPARE(l.last(), QStringLiteral("CurrentMachine=Mill"));
}

void TestRemoteHttp::folders_list_subfolders_and_files()
{
    // The answer carries the Path= line twice, at index 7 and again at index 8.
    const QStringList l = lines("/?command=folders&machine=Mill&mask=*&path=" + url_encoded(mill_));
    QCOMPARE(l.value(4), QStringLiteral("Status=Folders Loaded"));
    QCOMPARE(l.value(7), "Path=" + mill_);
    QCOMPARE(l.value(8), "Path=" + mill_);
    // OLD and in; the link that leads out of the roots is not shown.
    QCOMPARE(l.filter(QRegularExpression("^Folder\\d+=")).size(), 2);
    QVERIFY(l.contains("FolderCount=2"));
    QVERIFY(l.filter("escape").isEmpty());
    const QStringList files = l.filter(QRegularExpression("^File\\d+="));
    QCOMPARE(files.size(), 2);  // A1.nc and notes.txt, not LINK.nc
    QVERIFY(l.contains("FileCount=2"));
    const QFileInfo a1(mill_ + "A1.nc");
    const QString a1_line = files.filter("=A1.nc;").value(0);
    // A1.nc is 3+12+7+5+3 = 30 bytes, so its line reads like "File0=A1.nc;(30) M/D/YYYY;H:MMAM".
    // The pattern also lets month, day and hour have one or two digits.
    QVERIFY2(QRegularExpression(QStringLiteral("^File\\d=A1\\.nc;\\(%1\\) \\d{1,2}/\\d{1,2}/\\d{4};\\d{1,2}:\\d\\d[AP]M$")
                                    .arg(a1.size()))
                 .match(a1_line)
                 .hasMatch(),
             qPrintable(a1_line));
}

void TestRemoteHttp::root_list_shows_the_roots()
{
    // %5C is a backslash. A backslash, a slash and a drive-style path all give the list of roots.
    for (const QString& path : {"%5C", "/", "C:%5C"}) {
        const QStringList l = lines("/?command=folders&machine=Mill&path=" + path);
        QCOMPARE(l.value(7), QStringLiteral("Path=/"));
        // The one root, nc/, is listed as a folder by its full path.
        QCOMPARE(l.value(9), "Folder0=" + sys_.path("nc/"));
        QVERIFY(l.contains("FolderCount=1"));
        QVERIFY(l.contains("FileCount=0"));
    }
}

void TestRemoteHttp::uplevel_and_downlevel()
{
    // DOWNLEVEL appends the named folder and a slash to the path.
    QStringList l = lines("/?command=downlevel&machine=Mill&path=" + url_encoded(mill_) + "&downfolder=OLD");
    QCOMPARE(l.value(7), "Path=" + mill_ + "OLD/");
    // B2.nc is 3+7+3 = 13 bytes. The date and time part is taken from the answer itself, so only
    // the name and the size are checked.
    QVERIFY(l.contains("File0=B2.nc;(" + QString::number(QFileInfo(mill_ + "OLD/B2.nc").size()) + ") "
                       + l.filter("File0=").value(0).section(") ", 1)));
    // A subfolder that does not exist gives an empty body.
    QCOMPARE(ask("/?command=downlevel&path=" + url_encoded(mill_) + "&downfolder=NOPE").body, QByteArray());

    l = lines("/?command=uplevel&path=" + url_encoded(mill_ + "OLD/"));
    QCOMPARE(l.value(7), "Path=" + mill_);
    // The root itself goes up to the list of roots, not above it.
    l = lines("/?command=uplevel&path=" + url_encoded(sys_.path("nc/")));
    QCOMPARE(l.value(7), QStringLiteral("Path=/"));
    l = lines("/?command=uplevel&path=%2F");
    QCOMPARE(l.value(7), QStringLiteral("Path=/"));
    // From the root list, DOWNLEVEL takes a root's whole folder.
    l = lines("/?command=downlevel&path=%2F&downfolder=" + url_encoded(sys_.path("nc/")));
    QCOMPARE(l.value(7), "Path=" + sys_.path("nc/"));
}

void TestRemoteHttp::search_uses_the_mask()
{
    // The upper-case mask matches notes.txt, so the match ignores case. The mask is echoed back as
    // it was given.
    const QStringList l = lines("/?command=search&machine=Mill&mask=*.TXT&path=" + url_encoded(mill_));
    QCOMPARE(l.value(2), QStringLiteral("Mask=*.TXT"));
    QCOMPARE(l.value(4), QStringLiteral("Status=Search: *.TXT"));
    QCOMPARE(l.filter(QRegularExpression("^File\\d+=")).size(), 1);
    QVERIFY(l.filter(QRegularExpression("^File0=notes\\.txt;")).size() == 1);
    // "**" is taken as "*"; a request without a path resets the mask.
    QCOMPARE(lines("/?command=search&mask=**.nc&path=" + url_encoded(mill_)).value(2),
             QStringLiteral("Mask=*.nc"));
    // Without a path the mask goes back to Mill's *.nc, even though *.txt was asked for.
    QCOMPARE(lines("/?command=search&mask=*.txt").value(2), QStringLiteral("Mask=*.nc"));
}

void TestRemoteHttp::file_times_on_a_12_hour_clock_data()
{
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<QString>("shown");
    QTest::newRow("midnight") << 0 << 5 << "12:05AM";
    QTest::newRow("morning") << 9 << 30 << "9:30AM";
    QTest::newRow("noon") << 12 << 5 << "12:05PM";
    QTest::newRow("afternoon") << 13 << 5 << "1:05PM";
    QTest::newRow("late") << 23 << 59 << "11:59PM";
}

void TestRemoteHttp::file_times_on_a_12_hour_clock()
{
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(QString, shown);
    const QString folder = sys_.path("nc/times/");
    const QString file = folder + "T.nc";
    QVERIFY(write_file(file, "%\r\n"));
    // Only the hour and the minute vary. They are set in local time, which is how the listing
    // shows them.
    QVERIFY(set_mtime(file, QDateTime(QDate(2024, 3, 7), QTime(hour, minute))));
    const QStringList l = lines("/?command=folders&mask=T.nc&path=" + url_encoded(folder));
    // The size 3 is "%\r\n". Hour 0 is shown as 12 AM and hour 13 as 1 PM; the hour has no leading
    // zero and the minutes keep two digits.
    QCOMPARE(l.filter("File0=").value(0), "File0=T.nc;(3) 3/7/2024;" + shown);
}

void TestRemoteHttp::listings_stop_at_151_entries()
{
    const QString folder = sys_.path("nc/many/");
    // 160 files and 160 folders, more than the listing shows.
    for (int n = 0; n < 160; ++n) {
        QVERIFY(write_file(folder + QStringLiteral("P%1.nc").arg(n), "%\r\n"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("D%1").arg(n)));
    }
    const QStringList l = lines("/?command=folders&mask=*&path=" + url_encoded(folder));
    // Both counts stop at 151, so the entries run from index 0 to index 150.
    QVERIFY(l.contains("FolderCount=151"));
    QVERIFY(l.contains("FileCount=151"));
    QCOMPARE(l.filter(QRegularExpression("^Folder\\d+=")).size(), 151);
    QCOMPARE(l.filter(QRegularExpression("^File\\d+=")).size(), 151);
    QCOMPARE(l.filter(QRegularExpression("^File150=")).size(), 1);
}

void TestRemoteHttp::view_file_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("cut");
    QTest::newRow("small") << 40 << false;
    // The limit is 50000 bytes: exactly 50000 is shown whole, 50001 is cut.
    QTest::newRow("exactly 50000") << 50000 << false;
    QTest::newRow("50001") << 50001 << true;
}

void TestRemoteHttp::view_file()
{
    QFETCH(int, size);
    QFETCH(bool, cut);
    // Lines of 9 characters and CR LF, cut to the size.
    QByteArray bytes;
    // Each line is 9 digits plus CR LF, 11 bytes in all. A size of 40 gives three whole lines (33
    // bytes) and 7 digits with no line end.
    for (int n = 0; bytes.size() < size; ++n)
        bytes += QByteArray::number(100000000 + n) + "\r\n";
    bytes.truncate(size);
    const QString file = mill_ + QStringLiteral("V%1.nc").arg(size);
    QVERIFY(write_file(file, bytes));
    const Reply r = ask("/?command=viewfile&machine=Mill&filename=" + url_encoded(file));
    // The view starts with the status, a <br>, CR LF, then the full file name and CR LF.
    const QByteArray head = "Status:COM1 Ready<br>\r\n" + file.toUtf8() + "\r\n";
    QVERIFY2(r.body.startsWith(head), r.body.left(200).constData());
    if (cut) {
        // A cut view holds the first 50000 bytes followed by CR LF and the note.
        QCOMPARE(r.body.mid(head.size()), bytes.left(50000) + "\r\nFile over 50000 Chars");
    } else {
        QByteArray expected = bytes;
        // An uncut view ends in CR LF. If the content ends with a lone CR, only LF is added; the
        // 40-byte case ends in digits and gets the whole CR LF.
        if (!expected.endsWith("\r\n"))
            expected += expected.endsWith('\r') ? "\n" : "\r\n";
        QCOMPARE(r.body.mid(head.size()), expected);
    }
    // A missing file answers with the bare text, without the status head.
    QCOMPARE(ask("/?command=viewfile&filename=" + url_encoded(mill_ + "NONE.nc")).body,
             QByteArray("File not found"));
    // A name without a folder is taken from the save folder, with the default extension.
    QVERIFY(write_file(mill_in_ + "S1.nc", "S1\r\n"));
    // The lower-case bare name s1 reaches S1.nc in Mill's save folder.
    QVERIFY(ask("/?command=viewfile&machine=Mill&filename=s1").body.endsWith("\r\nS1\r\n"));
}

void TestRemoteHttp::hostile_paths_stay_inside_the_roots_data()
{
    // A request, and what its answer must hold; nothing of the outside
    // folder (its name or content) may show in any answer.
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("expected");
    // Encoded once here and reused by the rows below.
    const QString mill = url_encoded(mill_);
    const QString out = url_encoded(outside_);
    QTest::newRow("folders outside") << "/?command=folders&path=" + out << "Path=" + mill_;
    QTest::newRow("folders dot-dot") << "/?command=folders&path=" + mill + "..%2F..%2Foutside" << "Path=" + mill_;
    QTest::newRow("folders backslash dot-dot") << "/?command=folders&path=" + mill + "..%5C..%5Coutside" << "Path=" + mill_;
    QTest::newRow("folders relative") << "/?command=folders&path=outside" << "Path=" + mill_;
    QTest::newRow("folders etc") << "/?command=folders&path=%2Fetc" << "Path=" + mill_;
    QTest::newRow("search etc") << "/?command=search&mask=*&path=%2Fetc" << "FileCount=0";
    QTest::newRow("machine etc") << "/?command=machine&mask=*&path=%2Fetc" << "FolderCount=0";
    // The DOWNLEVEL rows expect an empty body.
    QTest::newRow("downlevel dot-dot") << "/?command=downlevel&path=" + mill + "&downfolder=..%2F..%2Foutside" << "";
    QTest::newRow("downlevel link") << "/?command=downlevel&path=" + mill + "&downfolder=escape" << "";
    QTest::newRow("downlevel absolute") << "/?command=downlevel&path=%2F&downfolder=" + out << "";
    QTest::newRow("downlevel root") << "/?command=downlevel&path=%2F&downfolder=%2F" << "";
    QTest::newRow("uplevel past root") << "/?command=uplevel&path=" + url_encoded(sys_.path("nc/")) << "Path=/";
    QTest::newRow("view absolute") << "/?command=viewfile&filename=" + url_encoded(outside_ + "secret.nc") << "File not found";
    QTest::newRow("view dot-dot") << "/?command=viewfile&filename=..%2F..%2Foutside%2Fsecret.nc" << "File not found";
    // %252F decodes once to the text %2F. It must not be decoded a second time into '/'.
    QTest::newRow("view double encoded") << "/?command=viewfile&filename=" + mill + "..%252F..%252Foutside%252Fsecret.nc" << "File not found";
    QTest::newRow("view link") << "/?command=viewfile&filename=" + url_encoded(mill_ + "LINK.nc") << "File not found";
    QTest::newRow("view passwd") << "/?command=viewfile&filename=%2Fetc%2Fpasswd" << "File not found";
    // %00 puts a NUL byte inside the file name.
    QTest::newRow("view nul") << "/?command=viewfile&filename=" + mill + "A1.nc%00.txt" << "File not found";
    // A mask that climbs with ../ must find nothing.
    QTest::newRow("mask climbs") << "/?command=search&mask=..%2F..%2Fo*%2F*&path=" + mill << "FileCount=0";
}

void TestRemoteHttp::hostile_paths_stay_inside_the_roots()
{
    QFETCH(QString, target);
    QFETCH(QString, expected);
    // machine=Mill is added to every row, so relative paths resolve against Mill's folders, and a
    // refused path falls back to Mill's path.
    const Reply r = ask(target + "&machine=Mill");
    QCOMPARE(r.status, 200);
    const QString body = QString::fromUtf8(r.body);
    QVERIFY2(!body.contains("SECRET") && !body.contains("secret") && !body.contains("outside"),
             qPrintable(body));
    // An empty expected value means the body must be empty. Otherwise the whole body, or one of
    // its CR LF lines, must equal it.
    if (expected.isEmpty())
        QCOMPARE(body, QString());
    else
        QVERIFY2(body == expected || body.split("\r\n").contains(expected), qPrintable(body));
}

void TestRemoteHttp::send_puts_the_file_on_the_line()
{
    // Drains bytes left on the line by earlier tests.
    mill_line_.read_available(50, 300);
    const QString a1 = mill_ + "A1.nc";
    const Reply r = ask("/?command=send&machine=Mill&filename=" + url_encoded(a1));
    // The answer comes at once, before the program is on the line, and has no trailing CR LF.
    QVERIFY(r.body.startsWith("[Tolvane]\r\nMode=0\r\nStatus="));
    QVERIFY(!r.body.endsWith("\r\n"));
    QByteArray got = read_sent(mill_line_, "M30\r\n%\r\n");
    QVERIFY2(got.contains(crlf({"%", "O0001 (A1)", "G0 X1", "M30", "%"})),
             qPrintable(QString::fromLatin1(got) + "\n" + sys_.output()));
    // A name without folder or extension comes from the save folder.
    QVERIFY(write_file(mill_in_ + "C3.nc", crlf({"%", "O0003 (C3)", "%"})));
    // The first send must finish before the next one is asked for.
    QVERIFY(sys_.wait_line("Mill: Finished Sending"));
    ask("/?command=send&machine=Mill&filename=c3");
    got = read_sent(mill_line_, "(C3)\r\n%\r\n");
    QVERIFY2(got.contains("O0003 (C3)"), got.constData());
}

void TestRemoteHttp::send_of_a_missing_file_is_noted()
{
    // A bare name is looked for in the save folder with .nc added, and the miss is reported in the
    // output under that full name.
    const Reply r = ask("/?command=send&machine=Mill&filename=A9");
    QVERIFY(r.body.startsWith("[Tolvane]\r\nMode=0\r\n"));
    QVERIFY2(sys_.wait_line("Mill: File not found:" + mill_in_ + "A9.nc"), qPrintable(sys_.output()));
    // A file outside the roots is missing too, and nothing goes out.
    mill_line_.read_available(50, 300);
    ask("/?command=send&machine=Mill&filename=" + url_encoded(outside_ + "secret.nc"));
    QVERIFY(sys_.wait_line("Mill: File not found:" + outside_ + "secret.nc"));
    // Nothing may reach the line for the refused file.
    QCOMPARE(mill_line_.read_available(100, 600), QByteArray());
}

void TestRemoteHttp::send_while_sending_answers_busy_and_reset_stops()
{
    // A program larger than the line's buffers, on a line that holds its
    // output until the control says it is ready (DC1): the send stays busy.
    QByteArray big;
    for (int n = 0; big.size() < 400000; ++n)
        big += "N" + QByteArray::number(n) + " G1 X1 Y1 Z1 F100\r\n";
    QVERIFY(write_file(mill_ + "BIG.nc", "%\r\n" + big + "%\r\n"));
    mill_line_.read_available(50, 300);
    ask("/?command=send&machine=Mill&filename=" + url_encoded(mill_ + "BIG.nc"));
    Reply busy;
    // Asks up to 50 times, 100 ms apart, because the big send may not be running yet when the
    // first request arrives.
    for (int k = 0; k < 50; ++k) {
        busy = ask("/?command=send&machine=Mill&filename=" + url_encoded(mill_ + "A1.nc"));
        if (busy.body.startsWith("Status: Sending"))
            break;
        QTest::qWait(100);
    }
    QCOMPARE(busy.body, "Status: Sending in progress<br>File:" + (mill_ + "BIG.nc").toUtf8() + "</td>");
    // A receive asked for during the send gets the same busy answer.
    QCOMPARE(ask("/?command=receive&machine=Mill&filename=X").body, busy.body);

    // The reset's answer carries Mask=* rather than the requested *.nc.
    const QStringList l = lines("/?command=reset&machine=Mill&mask=*.nc&path=" + url_encoded(mill_));
    QCOMPARE(l.value(0), QStringLiteral("[Tolvane]"));
    QCOMPARE(l.value(2), QStringLiteral("Mask=*"));
    QCOMPARE(l.value(4), QStringLiteral("Status=COM1 Ready"));
    // The reset stops the send: the machine takes the next request.
    Reply after;
    // Each round drains what the line holds, then asks until Mill reports ready again.
    for (int k = 0; k < 50; ++k) {
        mill_line_.read_available(20, 100);
        after = ask("/?command=notify&machine=Mill");
        if (after.body.endsWith("Status=COM1 Ready"))
            break;
    }
    QCOMPARE(after.body, QByteArray("[Tolvane]\r\nMode=0\r\nStatus=COM1 Ready"));
    QVERIFY(!ask("/?command=send&machine=Mill&filename=" + url_encoded(mill_ + "A1.nc"))
                 .body.startsWith("Status: Sending"));
    // A new send is accepted and reaches the line.
    QVERIFY(read_sent(mill_line_, "M30\r\n%\r\n").contains("O0001 (A1)"));
}

void TestRemoteHttp::receive_saves_under_the_given_name()
{
    // Removes any earlier copy, so the existence check below only sees this reception.
    QFile::remove(mill_in_ + "R7.nc");
    const Reply r = ask("/?command=receive&machine=Mill&filename=R7");
    QVERIFY(r.body.startsWith("[Tolvane]\r\nMode=0\r\nStatus="));
    // Waits for any Mill line in the output and a short pause before the control starts writing.
    QVERIFY2(sys_.wait_line("Mill: "), qPrintable(sys_.output()));
    QTest::qWait(300);
    const QByteArray program = crlf({"%", "O0007 (R7)", "G1 X7", "M30", "%"});
    // Byte 20 (0x14) ends the program. The saved file must equal the program without it.
    QVERIFY(mill_line_.write(program + QByteArray(1, 20)));
    // Polls up to 15 seconds for the saved file.
    QDeadlineTimer deadline(15000);
    while (!QFileInfo::exists(mill_in_ + "R7.nc") && !deadline.hasExpired())
        QTest::qWait(100);
    QFile saved(mill_in_ + "R7.nc");
    QVERIFY2(saved.open(QIODevice::ReadOnly), qPrintable(sys_.output()));
    QCOMPARE(saved.readAll(), program);
}

void TestRemoteHttp::two_clients_at_once()
{
    // Each client names its machine in every request; every answer must be
    // wholly of that machine, whatever the other client did in between.
    const QString mill = "/?command=status&machine=Mill&path=" + url_encoded(mill_);
    const QString lathe = "/?command=status&machine=Lathe&path=" + url_encoded(lathe_);
    ClientOptions repeat;
    repeat.repeat = 60;
    // Both clients run at the same time, with 60 requests each.
    auto a = start_client(sys_.port(), {mill}, repeat);
    auto b = start_client(sys_.port(), {lathe}, repeat);
    const std::vector<Reply> ra = finish_client(*a);
    const std::vector<Reply> rb = finish_client(*b);
    QCOMPARE(int(ra.size()), 60);
    QCOMPARE(int(rb.size()), 60);
    for (const Reply& r : ra) {
        const QStringList l = answer_lines(r.body);
        QCOMPARE(l.value(1), QStringLiteral("DefaultExt=.nc"));
        QCOMPARE(l.value(3), QStringLiteral("Mode=0"));
        QCOMPARE(l.value(7), "Path=" + mill_);
        QCOMPARE(l.last(), QStringLiteral("CurrentMachine=Mill"));
    }
    for (const Reply& r : rb) {
        const QStringList l = answer_lines(r.body);
        QCOMPARE(l.value(1), QStringLiteral("DefaultExt=.tap"));
        QCOMPARE(l.value(3), QStringLiteral("Mode=1"));
        QCOMPARE(l.value(7), "Path=" + lathe_);
        QCOMPARE(l.last(), QStringLiteral("CurrentMachine=Lathe"));
    }
    // What they leave behind is the whole state of one request, and of the
    // one whose machine stays selected: a request without parameters and one
    // without a machine agree on it.
    const QStringList connected = lines("/");
    // Whichever client's request came last decides which machine stays selected.
    const bool mill_last = connected.value(1) == QStringLiteral("DefaultExt=.nc");
    QCOMPARE(connected.value(7), "Path=" + (mill_last ? mill_ : lathe_));
    QCOMPARE(lines("/?command=status").last(),
             mill_last ? QStringLiteral("CurrentMachine=Mill") : QStringLiteral("CurrentMachine=Lathe"));
}

void TestRemoteHttp::tls_with_the_generated_certificate()
{
    const QString cert = sys_.path("remote-tls.crt");
    const QString key = sys_.path("remote-tls.key");
    QVERIFY(QFileInfo(cert).isFile());
    // The key file must have mode 0600, readable and writable by its owner only. The certificate
    // is only checked to be a file.
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(key).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0600);
    // The status line shows the fingerprint the server presents.
    const QString shown = sys_.output().section("fingerprint ", 1).section('\n', 0, 0).trimmed();
    QVERIFY(!shown.isEmpty());
    QCOMPARE(served_fingerprint(tls_port_), shown);
    // A client that trusts exactly this certificate completes the handshake.
    ClientOptions tls;
    tls.tls = true;
    // The client trusts only the generated certificate.
    tls.ca_file = cert;
    const Reply r = get(tls_port_, "/?command=status&machine=Mill", tls);
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(answer_lines(r.body).last(), QStringLiteral("CurrentMachine=Mill"));
}

void TestRemoteHttp::tls_1_1_is_refused()
{
    ClientOptions old;
    old.tls = true;
    old.tls_max = "1.1";
    const Reply r = get(tls_port_, "/", old);
    // Skips the test when this client cannot offer TLS 1.1 at all, since then the server's refusal
    // cannot be observed.
    if (r.error.contains("NO_PROTOCOLS_AVAILABLE") || r.error.contains("NO_CIPHERS_AVAILABLE"))
        QSKIP("this client's TLS library cannot offer TLS 1.1 at all");
    QVERIFY2(r.error.contains("PROTOCOL_VERSION") || r.error.contains("UNSUPPORTED_PROTOCOL"),
             qPrintable(r.error));
    // The same client capped at TLS 1.2 connects, which shows the refusal was about the version.
    old.tls_max = "1.2";
    QVERIFY(get(tls_port_, "/", old).error.isEmpty());
}

void TestRemoteHttp::token_required_when_set()
{
    // The main system runs without a token and printed the warning.
    QVERIFY(sys_.output().contains("no RemoteToken is set"));
    RemoteSystem locked;
    QVERIFY(locked.write_ini({"RemoteToken=s3cret-Token", "TlsPort=0"},
                             {"[Mill]\r\nCommPort=5\r\nDefaultDir=" + mill_}));
    QVERIFY2(locked.start(), qPrintable(locked.output()));
    struct Case {
        QString target;
        QString header;
        int status;
    };
    // The token must match exactly; a prefix of it is refused. The parameter name ignores case,
    // and a Bearer header is accepted. Every refusal is a 403 with an empty body.
    const QList<Case> cases = {
        {"/", "", 403},
        {"/?command=status", "", 403},
        {"/?command=status&token=wrong", "", 403},
        {"/?command=status&token=s3cret-Tok", "", 403},
        {"/?command=status", "Authorization: Bearer nope", 403},
        {"/?command=status&token=s3cret-Token", "", 200},
        {"/?command=status&TOKEN=s3cret-Token", "", 200},
        {"/?command=status", "Authorization: Bearer s3cret-Token", 200},
        {"/?token=s3cret-Token", "", 200},
    };
    for (const Case& c : cases) {
        ClientOptions o;
        if (!c.header.isEmpty())
            o.headers << c.header;
        const Reply r = get(locked.port(), c.target, o);
        QVERIFY2(r.status == c.status, qPrintable(c.target + " " + c.header));
        if (c.status == 403)
            QCOMPARE(r.body, QByteArray());
    }
    // The token alone counts as no parameters.
    QCOMPARE(answer_lines(get(locked.port(), "/?token=s3cret-Token").body).value(4),
             QStringLiteral("Status=Connected"));
    locked.stop();
    // The output must show neither the token nor the missing-token warning.
    QVERIFY(!locked.output().contains("s3cret"));
    QVERIFY(!locked.output().contains("no RemoteToken"));
}

void TestRemoteHttp::address_in_use_is_reported()
{
    RemoteSystem second;
    QVERIFY(second.write_ini({"TlsPort=0"}, {"[Mill]\r\nCommPort=5\r\nDefaultDir=" + mill_}));
    // The same port as the running system.
    QByteArray ini;
    {
        QFile f(second.path("dnc.ini"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        ini = f.readAll();
    }
    // Switches the second system to the running system's port, so its bind fails.
    ini.replace("IPPort=" + QByteArray::number(second.port()), "IPPort=" + QByteArray::number(sys_.port()));
    QVERIFY(write_file(second.path("dnc.ini"), ini));
    QVERIFY(second.start());
    QVERIFY2(second.output().contains("Could not bind socket")
                 && second.output().contains("Bad IP Address or already in use"),
             qPrintable(second.output()));
    // The first system still answers, the second runs on without the remote.
    QCOMPARE(answer_lines(ask("/").body).value(4), QStringLiteral("Status=Connected"));
    // The second system started despite the bind failure, so it is stopped here.
    second.stop();
}

QTEST_GUILESS_MAIN(TestRemoteHttp)
#include "test_http.moc"
