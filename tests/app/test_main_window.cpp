// The main window: one frame per machine, machine switching from the
// dropdown and the list, the left panel by mode, the command line's file,
// and the close with its keys.

#include "app/dnc_frame.h"
#include "app/file_panel.h"
#include "app/frame_commands.h"
#include "app/machine_list.h"
#include "app/nc_editor.h"
#include "core/app_state.h"
#include "core/machine_table.h"
#include "core/profile_file.h"
#include "core/status.h"
#include "support_window_system.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

using namespace tolvane;
using namespace tolvane::test;

namespace {

QList<WindowMachine> three_machines()
{
    // Ports that no computer has, so the machines start without a line.
    return {{"Mill", {{"CommPort", "41"}}},
            {"Lathe", {{"CommPort", "42"}, {"AutoServe", "1"}}},
            {"Router", {{"CommPort", "43"}}}};
}

}  // namespace

// Each slot is a Qt Test function. A slot ending in _data supplies the rows for the slot of the
// same name.
class MainWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void multi_machine_window_has_a_frame_and_entry_per_machine();
    void dropdown_and_list_switch_machines_data();
    void dropdown_and_list_switch_machines();
    void single_machine_mode_shows_files_only();
    void command_line_machine_and_file();
    void close_writes_the_layout();
    void close_without_save_last_machine_writes_nothing();
    void f2_clears_the_file_filter();
    void machine_folder_shows_in_the_file_list();
    void select_start_toggle_data();
    void select_start_toggle();
    void editor_click_chooses_the_start_line();
    void renumber_entry_renumbers_the_editor();
};

void MainWindowTest::multi_machine_window_has_a_frame_and_entry_per_machine()
{
    WindowSystem system;
    // MachineFileTab=0 makes the machines tab the current one at start.
    QVERIFY(system.write_ini({{"MultiServer", "1"}, {"MachineFileTab", "0"}}, three_machines()));
    QVERIFY(system.start());
    MainWindow* w = system.window();
    QCOMPARE(w->objectName(), QString("TPunch_d"));
    // The pages, the list and the dropdown hold one item each per machine, in the same order, as
    // the loop below checks by index.
    QCOMPARE(w->pages()->count(), 3);
    QCOMPARE(w->machine_list()->count(), 3);
    QCOMPARE(w->machine_dropdown()->count(), 3);
    QCOMPARE(w->left_panel()->currentIndex(), 0);
    QVERIFY(w->left_panel()->tabBar()->isVisible());
    for (int i = 0; i < 3; ++i) {
        QVERIFY(system.frame(i));
        QCOMPARE(w->pages()->widget(i), system.frame(i));
        QVERIFY(w->machine_list()->entry(i));
    }
    // Each entry shows its machine's status in the colour of its mode.
    note(0, "Ready");
    note(1, "Waiting for Server Command");
    // Notes arrive through the event loop, so each one is polled for up to 10 s. Colours are
    // compared as six hex digits without '#'.
    QTRY_COMPARE_WITH_TIMEOUT(w->machine_list()->entry(1)->notes(),
                              QString("Waiting for Server Command"), 10000);
    QCOMPARE(w->machine_list()->entry(1)->notes_colour(), QString("0000FF"));
    QTRY_COMPARE_WITH_TIMEOUT(w->machine_list()->entry(0)->notes(), QString("Ready"), 10000);
    QCOMPARE(w->machine_list()->entry(0)->notes_colour(), QString("FF0000"));
}

void MainWindowTest::dropdown_and_list_switch_machines_data()
{
    QTest::addColumn<bool>("from_list");
    QTest::newRow("dropdown") << false;
    QTest::newRow("machine list") << true;
}

void MainWindowTest::dropdown_and_list_switch_machines()
{
    QFETCH(bool, from_list);
    WindowSystem system;
    QVERIFY(system.write_ini({{"MultiServer", "1"}}, three_machines()));
    QVERIFY(system.start());
    MainWindow* w = system.window();
    QCOMPARE(get_current_machine(), 0);
    if (from_list) {
        MachineList* list = w->machine_list();
        // Clicks the centre of row 2 inside the viewport, as a user would, rather than setting the
        // row directly.
        const QRect rect = list->visualItemRect(list->item(2));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    } else {
        w->machine_dropdown()->setCurrentIndex(2);
        Q_EMIT w->machine_dropdown()->activated(2);
    }
    // Whichever control was used, the current machine, the page, the dropdown and the list row
    // must all agree, and the display name follows.
    QCOMPARE(get_current_machine(), 2);
    QCOMPARE(w->pages()->currentIndex(), 2);
    QCOMPARE(w->machine_dropdown()->currentIndex(), 2);
    QCOMPARE(w->machine_list()->currentRow(), 2);
    QCOMPARE(QGuiApplication::applicationDisplayName(), QString("Router DNC"));
    QVERIFY(w->windowTitle().contains("Tolvane"));
}

void MainWindowTest::single_machine_mode_shows_files_only()
{
    WindowSystem system;
    // LastMachine picks Lathe for the single frame, although Lathe is the second machine in
    // dnc.ini.
    QVERIFY(system.write_ini({{"MultiServer", "0"}, {"LastMachine", "Lathe"}}, three_machines()));
    QVERIFY(system.start());
    MainWindow* w = system.window();
    QCOMPARE(w->pages()->count(), 1);
    QCOMPARE(w->machine_list()->count(), 0);
    QCOMPARE(w->machine_dropdown()->count(), 3);
    QCOMPARE(w->machine_dropdown()->currentText(), QString("Lathe"));
    // With one machine at a time, the file tab is current and the tab bar is hidden, so the
    // machines tab cannot be reached.
    QCOMPARE(w->left_panel()->currentIndex(), 1);
    QVERIFY(!w->left_panel()->tabBar()->isVisible());
    QCOMPARE(machine_record(0).global_machinename, QString("Lathe"));
    // Picking another machine reloads entry 0 with its settings.
    w->machine_dropdown()->setCurrentIndex(2);
    Q_EMIT w->machine_dropdown()->activated(2);
    // Entry 0 is reused in single mode: choosing Router reloads its settings in place.
    QCOMPARE(machine_record(0).global_machinename, QString("Router"));
    QCOMPARE(QGuiApplication::applicationDisplayName(), QString("Router DNC"));
}

void MainWindowTest::command_line_machine_and_file()
{
    WindowSystem system;
    QVERIFY(system.write_ini({{"MultiServer", "1"}}, three_machines()));
    const QString file = system.data_dir() + "O1000.NC";
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("%\r\nO1000\r\nM30\r\n%\r\n");
    f.close();
    // "/min" minimizes the window, "<Router>" selects a machine by its name in angle brackets, and
    // the last argument is the file to open.
    QVERIFY(system.start({"/min", "<Router>", file}));
    QCOMPARE(get_current_machine(), 2);
    QVERIFY(system.window()->isMinimized());
    // The file goes to machine 0, whichever machine is selected.
    QCOMPARE(machine_view(0)->lines(), (QStringList{"%", "O1000", "M30", "%"}));
    QCOMPARE(machine_view(2)->line_count(), 0);
    // The short name is shown through the event loop, so the check polls.
    QTRY_COMPARE_WITH_TIMEOUT(system.frame(0)->short_filename_display()->text(),
                              QString("O1000.NC"), 10000);
}

void MainWindowTest::close_writes_the_layout()
{
    WindowSystem system;
    // SaveSplitterPosition=1 makes the close write the splitter position. SplitterPercent and
    // ColumnSizes give known values to read back.
    QVERIFY(system.write_ini({{"MultiServer", "1"}, {"SaveSplitterPosition", "1"},
                              {"SplitterPercent", "40"}, {"ColumnSizes", "200,60,70,160,"}},
                             three_machines()));
    QVERIFY(system.start());
    MainWindow* w = system.window();
    w->machine_dropdown()->setCurrentIndex(1);
    Q_EMIT w->machine_dropdown()->activated(1);
    w->left_panel()->setCurrentIndex(0);
    system.close();
    QVERIFY(w->closed());
    ProfileFile ini(system.data_dir() + "dnc.ini");
    QCOMPARE(ini.read_string("Tolvane", "LastMachine"), QString("Lathe"));
    QCOMPARE(ini.read_string("Tolvane", "MachineFileTab"), QString("0"));
    QCOMPARE(ini.read_string("Tolvane", "ColumnSizes"), QString("200,60,70,160,"));
    // -1 is returned if the key is missing, which fails the range check. The two-point tolerance
    // allows the position to drift when it is written back.
    const int percent = ini.read_integer("Tolvane", "SplitterPercent", -1);
    QVERIFY2(percent >= 38 && percent <= 42, qPrintable(QString::number(percent)));
    // PrintColumns is written on close even though dnc.ini never held it.
    QCOMPARE(ini.read_string("Tolvane", "PrintColumns"), QString("1"));
    // Every machine was told to stop.
    for (int i = 0; i < 3; ++i)
        QVERIFY(machine_record(i).end_program_flag);
}

void MainWindowTest::close_without_save_last_machine_writes_nothing()
{
    WindowSystem system;
    // SaveLastMachine=0 keeps all three layout keys out of dnc.ini on close, as the checks below
    // show.
    QVERIFY(system.write_ini({{"MultiServer", "1"}, {"SaveLastMachine", "0"}}, three_machines()));
    QVERIFY(system.start());
    system.window()->left_panel()->setCurrentIndex(0);
    system.close();
    ProfileFile ini(system.data_dir() + "dnc.ini");
    QVERIFY(!ini.has_key("Tolvane", "LastMachine"));
    QVERIFY(!ini.has_key("Tolvane", "MachineFileTab"));
    QVERIFY(!ini.has_key("Tolvane", "ColumnSizes"));
}

void MainWindowTest::f2_clears_the_file_filter()
{
    WindowSystem system;
    QVERIFY(system.write_ini({}, {{"Mill", {}}}));
    QVERIFY(system.start());
    MainWindow* w = system.window();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    // Setting the text applies the filter at once, as active_filter shows before any key is
    // pressed.
    w->file_panel()->filter_box()->setText("*.nc");
    QCOMPARE(w->file_panel()->active_filter(), QString("*.nc"));
    // F2 is sent to the frame's editor, not to the filter box, and the filter is still cleared.
    QTest::keyClick(system.frame(0)->editor(), Qt::Key_F2);
    QCOMPARE(w->file_panel()->filter_box()->text(), QString());
}

void MainWindowTest::machine_folder_shows_in_the_file_list()
{
    WindowSystem system;
    const QString programs = system.data_dir() + "progs/";
    const QString other = system.data_dir() + "other/";
    QVERIFY(QDir().mkpath(programs) && QDir().mkpath(other));
    QVERIFY(system.write_ini({{"MultiServer", "1"}},
                             {{"Mill", {{"CommPort", "41"}, {"DefaultDir", programs},
                                        {"DefaultExt", ".nc"}, {"FilterFiles", "1"}}},
                              {"Lathe", {{"CommPort", "42"}, {"DefaultDir", other}}}}));
    {
        ProfileFile ini(system.data_dir() + "dnc.ini");
        // A shortcut entry holds a description and a folder separated by a comma. It is written
        // after write_ini and before start, so the window reads it at start.
        QVERIFY(ini.write_string("Dirs", "Dir1", "Programs," + programs));
    }
    QVERIFY(system.start());
    MainWindow* w = system.window();
    FilePanel* files = w->file_panel();
    // Two items: an empty one at index 0 and the single shortcut. Its description is shown in
    // capitals.
    QCOMPARE(files->shortcut_dropdown()->count(), 2);
    QCOMPARE(files->folder(), programs);
    QCOMPARE(files->shortcut_dropdown()->currentText(), QString("PROGRAMS"));
    // Mill's DefaultExt ".nc" with FilterFiles=1 gives the filter "*.nc". Lathe sets neither, so
    // its filter is empty.
    QCOMPARE(files->active_filter(), QString("*.nc"));
    // The title carries the current folder in brackets, followed by " - ".
    QVERIFY2(w->windowTitle().contains(" [" + programs + "] - "), qPrintable(w->windowTitle()));
    // A machine whose folder is no shortcut shows its folder with the empty item.
    w->machine_dropdown()->setCurrentIndex(1);
    Q_EMIT w->machine_dropdown()->activated(1);
    QCOMPARE(files->folder(), other);
    QCOMPARE(files->shortcut_dropdown()->currentIndex(), 0);
    QCOMPARE(files->active_filter(), QString());
    // Choosing the shortcut goes back to its folder.
    files->shortcut_dropdown()->setCurrentIndex(1);
    Q_EMIT files->shortcut_dropdown()->activated(1);
    QCOMPARE(files->folder(), programs);
}

void MainWindowTest::select_start_toggle_data()
{
    QTest::addColumn<bool>("writable");
    QTest::newRow("dnc.ini takes the change") << true;
    QTest::newRow("read-only dnc.ini: shown, nothing changes") << false;
}

void MainWindowTest::select_start_toggle()
{
    QFETCH(bool, writable);
    WindowSystem system;
    QVERIFY(system.write_ini({}, {{"Mill", {{"SelectStart", "0"}}}}));
    QVERIFY(system.start());
    MainWindow* w = system.window();
    QVERIFY(!w->select_start_action()->isChecked());
    const QString ini = system.data_dir() + "dnc.ini";
    if (!writable)
        QVERIFY(QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    bool shown = false;
    // The watch closes any modal that appears and records that it did. It is deleted after the
    // trigger so no later dialog is caught. The QPointer is null if the timer is already gone.
    QPointer<QTimer> watch = when_modal([&](QWidget* modal) {
        shown = true;
        modal->close();
    });
    w->select_start_action()->trigger();
    delete watch.data();
    // When writable, no message appears and the flag, the menu check and dnc.ini all change. When
    // read-only, a message appears and none of the three change.
    QCOMPARE(shown, !writable);
    QCOMPARE(machine_record(0).SelectStart, writable);
    QCOMPARE(w->select_start_action()->isChecked(), writable);
    QCOMPARE(ProfileFile(ini).read_bool("Mill", "SelectStart", false), writable);
}

void MainWindowTest::editor_click_chooses_the_start_line()
{
    WindowSystem system;
    QVERIFY(system.write_ini({}, {{"Mill", {{"SelectStart", "1"}}}}));
    QVERIFY(system.start());
    machine_view(0)->set_lines({"N10", "N20", "N30"});
    // Clicking row 1, the "N20" line, stores 2 as the start line index.
    frame_editor_clicked(0, 1);
    QCOMPARE(machine_record(0).global_line_index, 2);
    // While a send runs, a click does not move the start.
    machine_record(0).punching = true;
    frame_editor_clicked(0, 2);
    QCOMPARE(machine_record(0).global_line_index, 2);
    machine_record(0).punching = false;
}

void MainWindowTest::renumber_entry_renumbers_the_editor()
{
    WindowSystem system;
    QVERIFY(system.write_ini({}, {{"Mill", {{"RenumberStart", "10"}, {"RenumberIncrement", "10"},
                                            {"AddSpaces", "1"}}}}));
    QVERIFY(system.start());
    MachineView* v = machine_view(0);
    // "%" lines stay as they are. "G01 X10" gains N10 with a space, and "N5G02Y5" has N5 replaced
    // by N20 and its words spaced, given start 10, step 10 and AddSpaces.
    v->set_lines({"%", "G01 X10", "N5G02Y5", "%"});
    // Both modified flags start false, so the checks below show the renumber itself set them.
    v->set_modified(false);
    machine_record(0).memo_modified = false;
    QAction* entry = system.window()->menu_action("Renumber");
    QVERIFY(entry && entry->isEnabled());
    entry->trigger();
    QCOMPARE(v->line(1), QString("N10 G01 X10"));
    QCOMPARE(v->line(2), QString("N20 G02 Y5"));
    QCOMPARE(v->line(3), QString("%"));
    QVERIFY(v->modified());
    QVERIFY(machine_record(0).memo_modified);
    // No override cursor may remain set once the renumber is done.
    QVERIFY(!QGuiApplication::overrideCursor());
}

QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
