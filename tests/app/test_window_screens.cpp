// The main window on a real X server (Xvfb), in English and in German, at
// its minimum size: no button, label or tab shows its caption cut off.
// Screenshots of both go to window-screens/ in the test's working folder.
//
// The test starts Xvfb on a free display and runs itself again there with
// the xcb platform (the offscreen platform draws no window frame and is
// the one CTest gives); without Xvfb it is skipped.

#include "app/dnc_frame.h"
#include "app/language.h"
#include "app/main_window.h"
#include "core/text_table.h"
#include "support_text_fit.h"
#include "support_window_system.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

using namespace tolvane;
using namespace tolvane::test;

namespace {

constexpr char kChildVariable[] = "TOLVANE_SCREENS_CHILD";

}  // namespace

class WindowScreensTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void no_caption_is_cut_at_the_minimum_size_data();
    void no_caption_is_cut_at_the_minimum_size();
};

void WindowScreensTest::no_caption_is_cut_at_the_minimum_size_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("send");
    QTest::newRow("English") << "Default - English" << "Send";
    QTest::newRow("German") << "Deutsch.lang" << "Senden";
}

void WindowScreensTest::no_caption_is_cut_at_the_minimum_size()
{
    QFETCH(QString, language);
    QFETCH(QString, send);
    WindowSystem system;
    QVERIFY(QFile::copy(QStringLiteral(TEST_SOURCE_DIR "/../lang/Deutsch.lang"),
                        system.data_dir() + "Deutsch.lang"));
    QVERIFY(system.write_ini({{"MultiServer", "1"}, {"LanguageFile", language}},
                             {{"Mill", {{"CommPort", "41"}}}, {"Lathe", {{"CommPort", "42"}}}}));
    QVERIFY(system.start());
    MainWindow* w = system.window();
    QCOMPARE(system.frame(0)->send_button()->text(), send);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTest::qWait(50);  // the deferred minimum-size update
    const QSize minimum = w->minimumSize();
    QVERIFY(minimum.width() > 0);
    w->resize(minimum);
    QTRY_COMPARE(w->size(), minimum);
    QTest::qWait(100);

    QDir().mkpath("window-screens");
    const QString shot = QStringLiteral("window-screens/main-window-%1.png")
                             .arg(QString(QTest::currentDataTag()).toLower());
    QVERIFY(w->screen()->grabWindow(w->winId()).save(shot));

    const QStringList cut = cut_off_texts(w);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
    change_language(default_english_name());
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        QApplication app(argc, argv);
        WindowScreensTest test;
        return QTest::qExec(&test, argc, argv);
    }
    QCoreApplication app(argc, argv);
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    if (xvfb.isEmpty()) {
        qInfo("SKIP: Xvfb is not installed (Debian package xvfb); the window was not drawn");
        return 0;
    }
    // A free display: the first number without a lock file.
    int display = 90;
    while (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)) && display < 190)
        ++display;
    QProcess server;
    server.start(xvfb, {QStringLiteral(":%1").arg(display), "-screen", "0", "1920x1200x24",
                        "-nolisten", "tcp"});
    if (!server.waitForStarted(10000)) {
        qCritical("Xvfb did not start: %s", qPrintable(server.errorString()));
        return 1;
    }
    // Ready when its socket is there.
    const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(display);
    for (int i = 0; i < 200 && !QFile::exists(socket); ++i)
        QThread::msleep(50);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildVariable, "1");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", QStringLiteral(":%1").arg(display));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), app.arguments().mid(1));
    const bool done = child.waitForFinished(240000);
    const int code = done && child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1;
    if (!done)
        child.kill();
    server.terminate();
    if (!server.waitForFinished(5000))
        server.kill();
    return code;
}

#include "test_window_screens.moc"
