// The remote's query parsing and folder texts: the parts of a request that
// decide which parameter a value lands in and which folder it names.

#include "remote/remote_browse.h"
#include "remote/remote_query.h"

#include <QTest>

using namespace tolvane::remote;

class TestRemoteQuery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parameters_data();
    void parameters();
    void raw_request_line_data();
    void raw_request_line();
    void folder_texts_data();
    void folder_texts();
};

// Each row names a request target, the parameter looked up, the value expected and whether the
// name counts as present. Names match without regard to case, and the first of two equal names
// wins. A '+' turns into a blank while %2B stays a '+', and percent sequences are decoded once, so
// %252e becomes %2e. A '%' at the end or before bad hex is kept as it stands.
void TestRemoteQuery::parameters_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("present");
    QTest::newRow("plain") << "/?command=status" << "command" << "status" << true;
    QTest::newRow("name case") << "/?CoMmAnD=status" << "command" << "status" << true;
    QTest::newRow("first wins") << "/?mask=a&mask=b" << "mask" << "a" << true;
    QTest::newRow("plus is blank") << "/?path=a+b" << "path" << "a b" << true;
    QTest::newRow("encoded plus") << "/?filename=a%2Bb" << "filename" << "a+b" << true;
    QTest::newRow("utf-8") << "/?filename=%C3%A4.nc" << "filename" << QString::fromUtf8("ä.nc") << true;
    QTest::newRow("percent at end") << "/?path=abc%" << "path" << "abc%" << true;
    QTest::newRow("bad hex") << "/?path=%zz1" << "path" << "%zz1" << true;
    QTest::newRow("encoded twice once decoded") << "/?filename=%252e%252e" << "filename" << "%2e%2e" << true;
    QTest::newRow("name without value") << "/?log" << "log" << "" << true;
    QTest::newRow("empty pairs") << "/?&&command=x&&" << "command" << "x" << true;
    // %26 and %3D are decoded only inside the value of path, so no separate command parameter
    // arises. An absent name yields an empty value.
    QTest::newRow("encoded separator") << "/?path=a%26command%3Dreset" << "command" << "" << false;
    // Text after '#' is not read as parameters, so frag is absent.
    QTest::newRow("fragment") << "/?command=x#frag=1" << "frag" << "" << false;
    // Without a '?' nothing is a parameter, even though the path looks like name=value.
    QTest::newRow("no query") << "/command=x" << "command" << "" << false;
    // A decoded NUL stays inside the value rather than ending it, so the value has three
    // characters.
    QTest::newRow("nul byte") << "/?path=a%00b" << "path" << QString("a") + QChar(0) + "b" << true;
}

void TestRemoteQuery::parameters()
{
    QFETCH(QString, target);
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(bool, present);
    // from_target takes a std::string, so the target goes through toStdString as UTF-8. That is
    // how the %C3%A4 row decodes to one character.
    const RemoteParams p = RemoteParams::from_target(target.toStdString());
    QCOMPARE(p.has(name), present);
    // The value is compared even for absent names, which ties absence to an empty string.
    QCOMPARE(p.value(name), value);
}

// The first line must hold a method, a target and a version. A request without a version, one
// whose doubled space leaves no target, and empty input are all refused.
void TestRemoteQuery::raw_request_line_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("get") << QByteArray("GET /?a=1 HTTP/1.1\r\nHost: x\r\n\r\n") << true << QByteArray("/?a=1");
    QTest::newRow("no version") << QByteArray("GET /?a=1\r\n\r\n") << false << QByteArray();
    QTest::newRow("no target") << QByteArray("GET  HTTP/1.1\r\n") << false << QByteArray();
    QTest::newRow("empty") << QByteArray() << false << QByteArray();
}

void TestRemoteQuery::raw_request_line()
{
    QFETCH(QByteArray, raw);
    QFETCH(bool, ok);
    QFETCH(QByteArray, target);
    std::string_view method, got;
    // got points into raw's bytes, so it is read here while raw is still alive. method is filled
    // but not checked.
    QCOMPARE(request_target_of(std::string_view(raw.constData(), size_t(raw.size())), &method, &got), ok);
    if (ok)
        QCOMPARE(QByteArray(got.data(), int(got.size())), target);
}

// Blank input gives an empty text. Any root form, including a drive root, becomes "/", backslashes
// turn into slashes and a trailing slash is added. ".." takes away the folder before it, and a
// relative folder stays relative.
void TestRemoteQuery::folder_texts_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("kept");
    QTest::newRow("empty") << "" << "";
    QTest::newRow("blanks") << "  " << "";
    QTest::newRow("backslash root") << "\\" << "/";
    QTest::newRow("slash root") << "/" << "/";
    QTest::newRow("drive root") << "C:\\" << "/";
    QTest::newRow("folder") << "/srv/nc" << "/srv/nc/";
    QTest::newRow("backslashes") << "\\srv\\nc\\" << "/srv/nc/";
    QTest::newRow("dot-dot cleaned") << "/srv/nc/../etc" << "/srv/etc/";
    QTest::newRow("relative kept") << "nc\\old" << "nc/old/";
}

void TestRemoteQuery::folder_texts()
{
    QFETCH(QString, given);
    QFETCH(QString, kept);
    QCOMPARE(remote_folder_text(given), kept);
}

QTEST_GUILESS_MAIN(TestRemoteQuery)
#include "test_query.moc"
