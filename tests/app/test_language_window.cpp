// The window as a new user meets it: the language chosen in dnc.ini or
// changed while running reaches every caption and status text; the title
// names the machine chosen in the dropdown; closing with unsaved text asks
// Save, Don't Save or Cancel; a send over a serial line moves the progress
// bar and leaves its figures on the frame.

#include "app/dnc_frame.h"
#include "app/file_panel.h"
#include "app/find_dialog.h"
#include "app/frame_commands.h"
#include "app/language.h"
#include "app/machine_list.h"
#include "app/main_window.h"
#include "app/nc_editor.h"
#include "app/settings/app_settings_dialog.h"
#include "app/settings/directories_dialog.h"
#include "app/settings/machine_list_dialog.h"
#include "app/settings/machine_settings_dialog.h"
#include "app/settings/settings_menu.h"
#include "core/app_state.h"
#include "core/machine_table.h"
#include "core/messages.h"
#include "core/status.h"
#include "core/text_table.h"
#include "serve/editor_file.h"
#include "support/pty_pair.h"
#include "support_window_system.h"

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Milliseconds allowed for each wait on the serial send. Both the start of the figures and their
// final form get up to 20000 ms, well above the 5 s default of the plain QTRY macros.
constexpr int kTimeout = 20000;

// Mill comes first, so frame 0 and the starting title belong to Mill. The ports 41 and 42 match
// those used in the main window tests for machines that start without a line.
QList<WindowMachine> two_machines()
{
    return {{"Mill", {{"CommPort", "41"}}}, {"Lathe", {{"CommPort", "42"}}}};
}

// The data directory is joined to the name without a separator, so it must already end with one.
// QFile::copy does not overwrite, so a second call into the same directory returns false.
bool copy_german(const QString& data_dir)
{
    return QFile::copy(QStringLiteral(TEST_SOURCE_DIR "/../lang/Deutsch.lang"),
                       data_dir + "Deutsch.lang");
}

QStringList menu_titles(MainWindow* w)
{
    // Collects only the menu bar's top-level actions. Their texts keep the ampersand mnemonic,
    // which is why the checks look for "&Datei" and "&File".
    QStringList titles;
    for (QAction* a : w->menuBar()->actions())
        titles << a->text();
    return titles;
}

// Every caption under `root`: labels, buttons, group titles, tabs, tree
// items and list headers.
QStringList captions(const QWidget* root)
{
    QStringList out;
    // findChildren searches the whole subtree, so captions inside group boxes and tab pages are
    // included as well.
    for (const QLabel* l : root->findChildren<QLabel*>())
        out << l->text();
    for (const QAbstractButton* b : root->findChildren<QAbstractButton*>())
        out << b->text();
    for (const QGroupBox* g : root->findChildren<QGroupBox*>())
        out << g->title();
    for (const QTabBar* bar : root->findChildren<QTabBar*>())
        for (int i = 0; i < bar->count(); ++i)
            out << bar->tabText(i);
    // For tree widgets, only the header row and column 0 of top-level items are taken. Child items
    // and later columns never reach the list.
    for (const QTreeWidget* tree : root->findChildren<QTreeWidget*>()) {
        for (int c = 0; c < tree->columnCount(); ++c)
            out << tree->headerItem()->text(c);
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            out << tree->topLevelItem(i)->text(0);
    }
    return out;
}

QStringList action_texts(const QMenu* menu)
{
    QStringList out;
    // Keeps the menu's order. The editor pop-up case relies on this when it compares the texts
    // joined by '|'.
    for (const QAction* a : menu->actions())
        out << a->text();
    return out;
}

// Presses the button with this caption on the next modal window.
void press_on_modal(const QString& caption)
{
    // This must be armed before the call that opens the dialog, because that call blocks until the
    // dialog closes. The caption must match exactly, ampersands included. If no button matches,
    // nothing is clicked and the dialog stays open.
    when_modal([caption](QWidget* modal) {
        for (QPushButton* b : modal->findChildren<QPushButton*>())
            if (b->text() == caption) {
                b->click();
                return;
            }
    });
}

}  // namespace

// Each slot is a Qt Test function. A slot ending in _data supplies the rows for the slot of the
// same name. cleanup runs after every function and after every data row.
class LanguageWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void language_from_dnc_ini_at_start();
    void language_change_reaches_open_windows();
    void dialogs_and_lists_follow_the_language();
    void a_file_with_one_key_changes_only_its_texts();
    void load_language_file_results_data();
    void load_language_file_results();
    void title_follows_the_dropdown_data();
    void title_follows_the_dropdown();
    void close_with_unsaved_text_data();
    void close_with_unsaved_text();
    void send_over_a_line_shows_progress_and_figures();
};

void LanguageWindowTest::cleanup()
{
    // The language is the program's; the next test starts in English.
    change_language(default_english_name());
    // Both calls are needed: one returns the chosen language to English, and the other restores
    // the text table. A German or one-key table would otherwise carry into the next row or test.
    set_default_texts();
}

void LanguageWindowTest::language_from_dnc_ini_at_start()
{
    WindowSystem system;
    QVERIFY(copy_german(system.data_dir()));
    // No change_language call follows. The German captions below can only come from the
    // LanguageFile key that dnc.ini holds at start.
    QVERIFY(system.write_ini({{"LanguageFile", "Deutsch.lang"}}, two_machines()));
    QVERIFY(system.start());
    DncFrame* f = system.frame(0);
    QCOMPARE(f->send_button()->text(), QString("Senden"));
    QCOMPARE(f->reset_button()->text(), QString("Zurücksetzen"));
    // The menu title keeps its mnemonic ampersand.
    QVERIFY(menu_titles(system.window()).contains("&Datei"));
    // Status texts are read when shown.
    note(0, text_of("T_FINISHED_SENDING"));
    // The status label is updated through the event loop, so the check polls until the German
    // finishing text appears.
    QTRY_COMPARE(f->status_label()->text(), QString("Senden beendet"));
}

void LanguageWindowTest::language_change_reaches_open_windows()
{
    WindowSystem system;
    QVERIFY(copy_german(system.data_dir()));
    // MultiServer=1 gives one frame per machine, which is why frame(1) exists here.
    QVERIFY(system.write_ini({{"MultiServer", "1"}}, two_machines()));
    QVERIFY(system.start());
    MainWindow* w = system.window();
    // With no LanguageFile in dnc.ini, the window starts in English. This gives the baseline the
    // change below is measured against.
    QCOMPARE(system.frame(1)->send_button()->text(), QString("Send"));

    // A bare file name is enough, because Deutsch.lang was copied into the data directory.
    change_language("Deutsch.lang");
    for (int i : {0, 1}) {
        QCOMPARE(system.frame(i)->send_button()->text(), QString("Senden"));
        QCOMPARE(system.frame(i)->clear_button()->text(), QString("Leeren"));
    }
    QCOMPARE(w->left_panel()->tabText(0), QString("Maschinen"));
    QVERIFY(w->menu_action("Speichern unter..."));
    QVERIFY(w->menu_action("Save As..."));  // found by its English caption too
    // The file dialogs: the filters from the table, Qt's own captions from
    // the Qt translation the file's locale names.
    QCOMPARE(open_dialog_filter("CNC", ".nc"), QString("CNC-Dateien (*.nc)|*.nc|Alle Dateien (*.*)|*.*"));
    // If Qt's own file-dialog text differs from its source text, a Qt translator for the file's
    // locale is installed. On failure, the message prints what came back.
    const QString file_name_caption = QCoreApplication::translate("QFileDialog", "File &name:");
    QVERIFY2(file_name_caption != "File &name:", qPrintable(file_name_caption));

    change_language(default_english_name());
    // Back in English, Qt's text equals its source again, so the Qt translator was removed as well
    // as the table reset.
    QCOMPARE(QCoreApplication::translate("QFileDialog", "File &name:"), QString("File &name:"));
    QCOMPARE(open_dialog_filter("CNC", ".nc"), QString("CNC Files (*.nc)|*.nc|All Files (*.*)|*.*"));
    QCOMPARE(system.frame(0)->send_button()->text(), QString("Send"));
    QCOMPARE(w->left_panel()->tabText(0), QString("Machines"));
    QVERIFY(menu_titles(w).contains("&File"));
}

void LanguageWindowTest::dialogs_and_lists_follow_the_language()
{
    WindowSystem system;
    QVERIFY(copy_german(system.data_dir()));
    QVERIFY(system.write_ini({}, two_machines()));
    QVERIFY(system.start());
    MainWindow* w = system.window();
    // The settings menu owns the dialogs the cases inspect below.
    auto* menu = w->findChild<SettingsMenu*>();
    QVERIFY(menu);
    // Windows made before the change, in English, follow it.
    FindDialog find(w);
    // The configuration dialog is filled for machine 0 while still in English. This lets its
    // captions be checked before and after the change.
    menu->configuration()->fill(0);
    auto* list = w->file_panel()->findChild<QTreeView*>("FileList");
    auto* filter = w->file_panel()->findChild<QLineEdit*>("FilterEdit");
    QVERIFY(list && filter);
    // Reads the first four horizontal header titles of the file list's model and joins them with
    // '|'. For example, in English this gives "Name|Size|Type|Modified".
    auto headers = [list] {
        QStringList out;
        for (int c = 0; c < 4; ++c)
            out << list->model()->headerData(c, Qt::Horizontal).toString();
        return out.join('|');
    };
    // Each case pairs a name, printed when it fails, with a test that takes the expected language.
    // This lets one list be checked in English, then German, then English again.
    const struct {
        const char* where;
        std::function<bool(bool german)> shows;
    } cases[] = {
        {"file list columns",
         [&](bool de) { return headers() == (de ? "Name|Größe|Typ|Geändert" : "Name|Size|Type|Modified"); }},
        {"filter hint",
         [&](bool de) { return filter->placeholderText() == (de ? "Filter (F2 leert)" : "Filter (F2 clears)"); }},
        {"editor pop-up",
         [&](bool de) {
             return action_texts(system.frame(0)->editor()->popup_menu()).join('|')
                    == (de ? "Rückgängig|Wiederholen|Kopieren|Ausschneiden" : "Undo|Redo|Copy|Cut");
         }},
        {"app settings", [&](bool de) { return captions(menu->app_settings()).contains(de ? "Farben" : "Colors"); }},
        {"machine configuration",
         [&](bool de) {
             return captions(menu->configuration()).contains(de ? "Serielles Format" : "Serial Format");
         }},
        {"directory shortcuts",
         [&](bool de) { return captions(menu->directories()).contains(de ? "Beschreibung" : "Description"); }},
        {"machine list",
         [&](bool de) {
             return captions(menu->machines()).contains(de ? "Maschinenname hinzufügen" : "Add Machine Name");
         }},
        {"find dialog", [&](bool de) { return captions(&find).contains(de ? "Weitersuchen" : "Find Next"); }},
    };
    // Runs every case for one language. A failing case is reported by its name through QVERIFY2.
    auto check_all = [&](bool german) {
        for (const auto& c : cases)
            QVERIFY2(c.shows(german), c.where);
    };
    check_all(false);
    change_language("Deutsch.lang");
    check_all(true);
    // Choosing the built-in English in the application settings puts every
    // English text back.
    AppSettingsDialog* settings = menu->app_settings();
    // load fills the dialog's controls from the current settings, so save below writes everything
    // back unchanged except the language.
    settings->load();
    auto* language = qobject_cast<QComboBox*>(settings->control("LanguageComboBox"));
    // Index 0 is the built-in English, matching language_names(), whose first entry is
    // default_english_name().
    language->setCurrentIndex(0);
    // Saving the dialog has to apply the language by itself, since the test calls nothing else
    // before checking all cases again.
    QVERIFY(settings->save());
    check_all(false);
    QCOMPARE(system.frame(0)->send_button()->text(), QString("Send"));
}

void LanguageWindowTest::a_file_with_one_key_changes_only_its_texts()
{
    WindowSystem system;
    {
        QFile f(system.data_dir() + "Send.lang");
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A table with the [Language] section, CRLF line ends and the single key T_SEND. Every
        // other text must keep its English value.
        f.write("[Language]\r\nT_SEND=Senden\r\n");
    }
    QVERIFY(system.write_ini({{"MultiServer", "1"}}, two_machines()));
    QVERIFY(system.start());
    auto* menu = system.window()->findChild<SettingsMenu*>();
    // Filled before the change, so its captions must follow the one-key table like the frames do.
    menu->configuration()->fill(0);
    change_language("Send.lang");
    for (int i : {0, 1}) {
        QCOMPARE(system.frame(i)->send_button()->text(), QString("Senden"));
        QCOMPARE(system.frame(i)->receive_button()->text(), QString("Receive"));
    }
    const QStringList configuration = captions(menu->configuration());
    // This caption is built from the T_SEND text plus an English rest. Only the part taken from
    // T_SEND turns German.
    QVERIFY(configuration.contains("Senden Char #20"));
    QVERIFY(configuration.contains("Serial Format"));
    QVERIFY(captions(menu->app_settings()).contains("Colors"));
}

void LanguageWindowTest::load_language_file_results_data()
{
    // first is the language set beforehand, empty for none. second is passed to
    // load_language_file. result is its expected return, and send_text is the Send caption after
    // apply_language.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("send_text");
    // From the rows, the function returns 0 for an empty name or for English while English is in
    // use, and 1 for a file back to English. It returns 2 whenever a file name is given, even
    // Gone.lang, which does not exist, while Send stays English.
    QTest::newRow("English while English") << "" << "Default - English" << 0 << "Send";
    QTest::newRow("empty name") << "" << "" << 0 << "Send";
    QTest::newRow("a file") << "" << "Deutsch.lang" << 2 << "Senden";
    QTest::newRow("back to English") << "Deutsch.lang" << "Default - English" << 1 << "Send";
    QTest::newRow("deleted file") << "" << "Gone.lang" << 2 << "Send";
}

void LanguageWindowTest::load_language_file_results()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, result);
    QFETCH(QString, send_text);
    WindowSystem system;
    QVERIFY(copy_german(system.data_dir()));
    QVERIFY(system.write_ini({}, two_machines()));
    QVERIFY(system.start());
    if (!first.isEmpty())
        change_language(first);
    QCOMPARE(load_language_file(second), result);
    // Only for result 1 does the test reset the table itself. apply_language then runs in every
    // row, so the button shows whatever the table now holds.
    if (result == 1)
        set_default_texts();
    apply_language();
    QCOMPARE(system.frame(0)->send_button()->text(), send_text);
    // The list of languages is read from the data directory, with the built-in English always
    // first, as this check asserts.
    QVERIFY(language_names().contains("Deutsch.lang"));
    QCOMPARE(language_names().first(), default_english_name());
}

void LanguageWindowTest::title_follows_the_dropdown_data()
{
    // The title must follow the dropdown both with one frame per machine and with the single
    // shared frame.
    QTest::addColumn<bool>("multi");
    QTest::newRow("multi-machine") << true;
    QTest::newRow("single machine") << false;
}

void LanguageWindowTest::title_follows_the_dropdown()
{
    QFETCH(bool, multi);
    WindowSystem system;
    QVERIFY(system.write_ini({{"MultiServer", multi ? "1" : "0"}}, two_machines()));
    QVERIFY(system.start());
    MainWindow* w = system.window();
    QVERIFY(w->windowTitle().endsWith("Mill DNC"));
    // setCurrentIndex does not emit activated, which Qt sends only for user choices. The test
    // emits it itself to stand in for a pick.
    w->machine_dropdown()->setCurrentIndex(1);
    Q_EMIT w->machine_dropdown()->activated(1);
    // The title changes through the event loop, so the check polls. The program's name stays at
    // the front.
    QTRY_VERIFY(w->windowTitle().endsWith("Lathe DNC"));
    QVERIFY(w->windowTitle().startsWith("Tolvane"));
    w->machine_dropdown()->setCurrentIndex(0);
    Q_EMIT w->machine_dropdown()->activated(0);
    QTRY_VERIFY(w->windowTitle().endsWith("Mill DNC"));
}

void LanguageWindowTest::close_with_unsaved_text_data()
{
    // file_text is the file's expected content afterwards. Save writes both editor lines with CRLF
    // ends, while Don't Save and Cancel leave the single original line.
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QString>("file_text");
    QTest::newRow("Save") << "Save" << true << "N10 X1\r\nN20 X2\r\n";
    QTest::newRow("Don't Save") << "Don't Save" << true << "N10 X1\r\n";
    QTest::newRow("Cancel") << "Cancel" << false << "N10 X1\r\n";
}

void LanguageWindowTest::close_with_unsaved_text()
{
    QFETCH(QString, button);
    QFETCH(bool, closed);
    QFETCH(QString, file_text);
    WindowSystem system;
    QVERIFY(system.write_ini({}, two_machines()));
    const QString file = system.data_dir() + "O1000.nc";
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A single line on disk, so a save of the two editor lines can be told apart from no save.
        f.write("N10 X1\r\n");
    }
    QVERIFY(system.start());
    QVERIFY(load_file_into_editor(0, file));
    // Lets the load finish through the event loop before the editor's lines are replaced.
    QCoreApplication::processEvents();
    // New lines plus the modified flag make the close ask its question.
    machine_view(0)->set_lines({"N10 X1", "N20 X2"});
    machine_record(0).memo_modified = true;

    // Armed before the close, since the question is modal and would otherwise block
    // system.close().
    press_on_modal(button);
    system.close();
    QCOMPARE(system.window()->closed(), closed);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The file is read as Latin-1 bytes, so the CRLF line ends compare literally.
    QCOMPARE(QString::fromLatin1(f.readAll()), file_text);
    if (!closed) {
        // Cancel leaves the machine as it was, ready for a second try.
        QVERIFY(machine_record(0).memo_modified);
        // The second close has to ask again, which shows the Cancel path kept the unsaved state.
        press_on_modal("Don't Save");
        system.close();
        QVERIFY(system.window()->closed());
    }
}

void LanguageWindowTest::send_over_a_line_shows_progress_and_figures()
{
    // A pseudo-terminal pair: its slave path becomes ComPort1, which Mill opens through CommPort
    // 1, and the test reads the master side.
    PtyPair control;
    QVERIFY2(control.ok(), qPrintable(control.error()));
    WindowSystem system;
    // 1 ms per character: the send lasts long enough to be watched.
    QVERIFY(system.write_ini({{"MultiServer", "1"}, {"ComPort1", control.slave_path()}},
                             {{"Mill", {{"CommPort", "1"}, {"PunchWait", "1"}, {"WaitForSignal", "0"},
                                        {"CommParity", "N"}, {"CommDataBits", "8"}}}}));
    QVERIFY(system.start());
    QStringList lines;
    // 150 lines of the form "N10 G01 X1" up to "N1500 G01 X150". The figures below count them as
    // "/150 lines".
    for (int n = 1; n <= 150; ++n)
        lines << QStringLiteral("N%1 G01 X%2").arg(n * 10).arg(n);
    machine_view(0)->set_lines(lines);
    // Gives the send the name O1000.nc that the figures show. The file itself is never written.
    set_and_display_filename(0, system.data_dir() + "O1000.nc");
    QCoreApplication::processEvents();

    std::atomic<bool> stop{false};
    std::atomic<long> got{0};
    // The reader empties the master side for the whole send. got counts the bytes that reached it.
    std::thread drain([&] {
        while (!stop)
            got += control.read_available(20, 200).size();
    });
    // The reader ends however the test ends.
    const std::unique_ptr<void, std::function<void(void*)>> join_drain(&drain, [&](void*) {
        stop = true;
        drain.join();
    });
    DncFrame* f = system.frame(0);
    MachineListEntry* entry = system.window()->machine_list()->entry(0);
    QList<int> seen;
    // Records every value the bar takes. The frame is the connection's context, so the connection
    // ends with the frame.
    QObject::connect(f->progress_bar(), &QProgressBar::valueChanged, f,
                     [&seen](int v) { seen << v; });
    frame_send_clicked(0);
    // Waits for the running figures. On timeout, the message shows the figures and the status text
    // together.
    QTRY_VERIFY2_WITH_TIMEOUT(f->figures_label()->text().startsWith("Sending O1000.nc: "),
                              qPrintable(f->figures_label()->text() + " / "
                                         + f->status_label()->text()),
                              kTimeout);
    QVERIFY(f->progress_bar()->isVisible());
    QVERIFY(f->figures_label()->text().contains("/150 lines, "));
    QTRY_VERIFY_WITH_TIMEOUT(f->figures_label()->text().startsWith("Sent O1000.nc, "), kTimeout);

    const QString figures = f->figures_label()->text();
    // The character count may contain thousands separators, and the seconds may contain a decimal
    // point.
    QVERIFY2(QRegularExpression("^Sent O1000\\.nc, [0-9,]+ chars, [0-9.]+ s$")
                 .match(figures).hasMatch(), qPrintable(figures));
    QVERIFY(!f->progress_bar()->isVisible());
    // At least two values and no drop show the bar moved forward during the send.
    QVERIFY2(seen.size() >= 2, "the bar moved during the send");
    QVERIFY(std::is_sorted(seen.begin(), seen.end()));
    // The machine list entry carries the same finished figures as the frame.
    QCOMPARE(entry->figures(), figures);
    QVERIFY(got > 0);
    // The figures stay after the end, and follow a language change.
    QVERIFY(copy_german(system.data_dir()));
    change_language("Deutsch.lang");
    QVERIFY2(f->figures_label()->text().startsWith("Gesendet O1000.nc, "),
             qPrintable(f->figures_label()->text()));
}

QTEST_MAIN(LanguageWindowTest)
#include "test_language_window.moc"
