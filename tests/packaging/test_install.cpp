// `cmake --install` puts every file of the desktop and service set-up in
// place under the prefix, and the units start the installed executable.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

namespace {

// Returns an empty array when the file can't be opened, so a missing file shows up in the content
// checks that follow rather than here.
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads token by token to the end; hasError is set by the first malformed construct, so a file
// that parses only partway is rejected.
bool well_formed_xml(const QByteArray& text)
{
    QXmlStreamReader xml(text);
    while (!xml.atEnd())
        xml.readNext();
    return !xml.hasError();
}

}  // namespace

class TestInstall : public QObject {
    Q_OBJECT

private:
    // One temporary prefix serves every test function; it and everything installed under it are
    // removed when the test object is destroyed.
    QTemporaryDir prefix_;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(prefix_.isValid());
        // Installs once before any test runs; CMAKE_COMMAND and BUILD_DIR are string macros given
        // by the build. Merged channels let the failure message carry cmake's own errors, and a
        // run longer than 120 s fails.
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(CMAKE_COMMAND),
                      {"--install", QStringLiteral(BUILD_DIR), "--prefix", prefix_.path()});
        QVERIFY(install.waitForFinished(120000));
        QVERIFY2(install.exitCode() == 0, install.readAll().constData());
    }

    void files_in_place_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("holds");
        // The empty needle makes the contains check always pass, so this row only proves the
        // executable exists, and the '@' and XML checks skip it.
        QTest::newRow("executable") << "bin/tolvane" << QByteArray();
        QTest::newRow("desktop entry") << "share/applications/org.quenby.Tolvane.desktop"
                                       << QByteArray("Exec=tolvane %f");
        QTest::newRow("icon") << "share/icons/hicolor/scalable/apps/org.quenby.Tolvane.svg"
                              << QByteArray("<svg");
        QTest::newRow("NC file type") << "share/mime/packages/org.quenby.Tolvane.xml"
                                      << QByteArray("text/x-nc-program");
        QTest::newRow("system unit") << "lib/systemd/system/tolvane.service"
                                     << QByteArray("/tolvane --headless --system-bus");
        QTest::newRow("user unit") << "lib/systemd/user/tolvane.service"
                                   << QByteArray("Type=notify");
        QTest::newRow("session activation") << "share/dbus-1/services/org.quenby.Tolvane.service"
                                            << QByteArray("Name=org.quenby.Tolvane");
        QTest::newRow("system activation")
            << "share/dbus-1/system-services/org.quenby.Tolvane.service" << QByteArray("User=tolvane");
        QTest::newRow("system bus policy") << "share/dbus-1/system.d/org.quenby.Tolvane.conf"
                                           << QByteArray("<allow own=\"org.quenby.Tolvane\"/>");
    }

    void files_in_place()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, holds);
        const QString path = prefix_.path() + '/' + file;
        QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
        const QByteArray text = contents(path);
        QVERIFY2(text.contains(holds), text.constData());
        if (!holds.isEmpty())  // a text file, not the executable
            QVERIFY2(!text.contains('@'), "a placeholder was left unconfigured");
        // Only the XML-based files are parsed; the desktop entry and the service units are checked
        // by their contents alone.
        if (path.endsWith(".xml") || path.endsWith(".svg") || path.endsWith(".conf"))
            QVERIFY(well_formed_xml(text));
    }

    void executable_runs()
    {
        QProcess tolvane;
        // Runs the installed copy under the prefix, with a 30 s limit; its standard output must
        // begin with the program name.
        tolvane.start(prefix_.path() + "/bin/tolvane", {"--version"});
        QVERIFY(tolvane.waitForFinished(30000));
        QCOMPARE(tolvane.exitCode(), 0);
        QVERIFY(tolvane.readAllStandardOutput().startsWith("Tolvane"));
    }
};

QTEST_MAIN(TestInstall)
#include "test_install.moc"
