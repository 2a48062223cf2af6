// Every settings dialog at its default size under a real X server (Xvfb, on
// a free display this test starts itself), in English and in German: no
// label, button, check box or group title may be cut off, on any page.

#include "app/language.h"
#include "app/settings/app_settings_dialog.h"
#include "app/settings/directories_dialog.h"
#include "app/settings/machine_list_dialog.h"
#include "app/settings/machine_settings_dialog.h"
#include "app/settings/settings_menu.h"
#include "support_text_fit.h"
#include "support_window_system.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTreeWidget>
#include <memory>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Holds the Xvfb process that start_xvfb launched, or stays null when none was launched; main
// terminates it only after QApplication has been destroyed.
std::unique_ptr<QProcess> g_xvfb;
// A non-empty text here makes every data row skip with it as the reason, so a missing Xvfb or the
// lack of a free display skips the test rather than failing it.
QString g_skip;

// Starts Xvfb on the first free display from :91 and points Qt at it.
void start_xvfb()
{
    // findExecutable searches PATH; an empty result means Xvfb is not installed.
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        g_skip = QStringLiteral("Xvfb is not installed (scripts/setup.sh installs the xvfb package)");
        return;
    }
    // Displays 91 to 139 are tried in turn. A display counts as taken when either its socket or
    // its lock file already exists.
    for (int display = 91; display < 140; ++display) {
        if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)) ||
            QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)))
            continue;
        // A fresh QProcess for each attempt, so a process that failed on one display is killed and
        // dropped before the next display is tried.
        auto p = std::make_unique<QProcess>();
        p->start(xvfb, {QStringLiteral(":%1").arg(display), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        // If Xvfb cannot be launched within 5 s, the next display is tried.
        if (!p->waitForStarted(5000))
            continue;
        // Ready once its socket is there (or it gave up on this display).
        for (int i = 0; i < 100 && p->state() == QProcess::Running; ++i) {
            // Polls for the socket up to 100 times. waitForFinished(100) paces each round at up to
            // 100 ms and returns early if Xvfb exits, which ends the loop through the state check.
            if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display))) {
                // These are set before main constructs QApplication, so Qt picks the xcb platform
                // and this display when it starts.
                qputenv("DISPLAY", QStringLiteral(":%1").arg(display).toLatin1());
                qputenv("QT_QPA_PLATFORM", "xcb");
                // Ownership moves to the global so the server outlives this function and the loop.
                g_xvfb = std::move(p);
                return;
            }
            p->waitForFinished(100);
        }
        // Reached when Xvfb exited or no socket appeared in about 10 s; the process is ended
        // before the next display is tried.
        p->kill();
        p->waitForFinished(2000);
    }
    g_skip = QStringLiteral("no free display for Xvfb");
}

// Shows the dialog, visits each of its pages, and collects every cut-off text as "name/page:
// text". An empty list means everything fits.
QStringList check_pages(QWidget* dialog, const QString& name)
{
    QStringList cut;
    dialog->show();
    (void)QTest::qWaitForWindowExposed(dialog);
    // Events are processed before each check so the page switch and its layout have taken effect
    // when the texts are measured.
    auto check = [&](const QString& page) {
        QCoreApplication::processEvents();
        for (const QString& line : cut_off_texts(dialog))
            cut << name + "/" + page + ": " + line;
    };
    // Dialogs with a tree named teTreeView1 are checked once per top-level item, each made current
    // in turn. Otherwise the dialog is checked once per tab of its first tab widget, or once under
    // an empty page name.
    if (auto* tree = dialog->findChild<QTreeWidget*>(QStringLiteral("teTreeView1"))) {
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            tree->setCurrentItem(tree->topLevelItem(i));
            check(tree->topLevelItem(i)->text(0));
        }
    } else if (auto* tabs = dialog->findChild<QTabWidget*>()) {
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            check(tabs->tabText(i));
        }
    } else {
        check(QString());
    }
    dialog->hide();
    return cut;
}

}  // namespace

class SettingsLayoutTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once per language row from the data function.
    void dialogs_show_every_text_whole_data();
    void dialogs_show_every_text_whole();
};

void SettingsLayoutTest::dialogs_show_every_text_whole_data()
{
    QTest::addColumn<QString>("language");
    // An empty language writes an empty LanguageFile and copies no file.
    QTest::newRow("English") << QString();
    QTest::newRow("German") << QStringLiteral("Deutsch.lang");
}

void SettingsLayoutTest::dialogs_show_every_text_whole()
{
    if (!g_skip.isEmpty())
        QSKIP(qPrintable(g_skip));
    QFETCH(QString, language);
    // Confirms that the environment set by start_xvfb reached Qt, so the texts are measured on a
    // real X server.
    QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
    WindowSystem system;
    if (!language.isEmpty())
        QVERIFY(QFile::copy(QStringLiteral(TEST_SOURCE_DIR "/../lang/") + language, system.data_dir() + language));
    QVERIFY(system.write_ini({{"MultiServer", "1"}, {"LanguageFile", language}},
                             {{"Mill", {{"CommPort", "41"}}}, {"Lathe", {{"CommPort", "42"}}}}));
    QVERIFY(system.start());
    auto* menu = system.window()->findChild<SettingsMenu*>();
    QStringList cut;
    // Each dialog is filled or loaded before it is checked, so its pages carry their real texts.
    menu->configuration()->fill(0);
    cut << check_pages(menu->configuration(), "Configuration");
    menu->machines()->refill();
    cut << check_pages(menu->machines(), "Machines");
    menu->directories()->load();
    cut << check_pages(menu->directories(), "Directory Shortcuts");
    // The shortcut editor is checked as a dialog of its own.
    cut << check_pages(menu->directories()->editor(), "Shortcut");
    menu->app_settings()->load();
    cut << check_pages(menu->app_settings(), "App Settings");
    // Restores English before the verdict, so it runs even when the check below fails.
    change_language(default_english_name());
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
}

int main(int argc, char** argv)
{
    // Must run before QApplication exists, since it sets DISPLAY and QT_QPA_PLATFORM. When it
    // fails, the tests still run and skip through g_skip.
    start_xvfb();
    int code = 0;
    {
        QApplication app(argc, argv);
        SettingsLayoutTest test;
        code = QTest::qExec(&test, argc, argv);
    }
    if (g_xvfb) {
        // Terminates the server and waits up to 5 s for it to exit.
        g_xvfb->terminate();
        g_xvfb->waitForFinished(5000);
    }
    return code;
}

#include "test_settings_layout.moc"
