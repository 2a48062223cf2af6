// Machine list management: add, copy, rename, delete and reorder as sections
// of dnc.ini, the running machine table following without a restart, and a
// machine that is sending kept from being renamed or deleted.

#include "app/dnc_frame.h"
#include "app/frame_commands.h"
#include "app/main_window.h"
#include "app/settings/machine_list_dialog.h"
#include "app/settings/machine_list_ops.h"
#include "app/settings/settings_menu.h"
#include "core/app_state.h"
#include "core/machine_table.h"
#include "core/profile_file.h"
#include "support/pty_pair.h"
#include "support_window_system.h"
#include "support/test_files.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>
#include <QTest>

using namespace tolvane;
using namespace tolvane::test;

namespace {


// Section names of the data folder's dnc.ini, compared below against ordered lists, so their order
// counts.
QStringList sections(const QString& data_dir)
{
    return ProfileFile(data_dir + "dnc.ini").section_names();
}

}  // namespace

class SettingsMachinesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void list_operations_data();
    void list_operations();
    void dialog_second_click_makes_a_new_machine();
    void rename_and_delete_wait_for_a_send();
};

// Each row runs once in single-server and once in multi-server mode, starting from sections
// Tolvane, Dirs, Mill and Lathe.
void SettingsMachinesTest::list_operations_data()
{
    QTest::addColumn<bool>("multi");
    QTest::addColumn<QString>("op");       // add, copy, rename, delete, reorder
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("sections");  // of the file afterwards
    QTest::addColumn<QStringList>("names");     // the running machine names
    for (bool multi : {false, true}) {
        const char* mode = multi ? "multi " : "single ";
        QTest::addRow("%sadd new", mode) << multi << "add" << QStringList{"Lathe 2"} << true
                                         << QStringList{"Tolvane", "Dirs", "Mill", "Lathe", "Lathe 2"}
                                         << QStringList{"Mill", "Lathe", "Lathe 2"};
        // Copy takes the new name first and the source machine second.
        QTest::addRow("%scopy", mode) << multi << "copy" << QStringList{"Lathe 2", "Lathe"} << true
                                      << QStringList{"Tolvane", "Dirs", "Mill", "Lathe", "Lathe 2"}
                                      << QStringList{"Mill", "Lathe", "Lathe 2"};
        // "lathe" is refused because it matches "Lathe" with case ignored. File and running names
        // stay as they were.
        QTest::addRow("%sadd existing", mode) << multi << "add" << QStringList{"lathe"} << false
                                              << QStringList{"Tolvane", "Dirs", "Mill", "Lathe"}
                                              << QStringList{"Mill", "Lathe"};
        // "dirs" is refused because it matches the Dirs section with case ignored, though Dirs is
        // not a machine.
        QTest::addRow("%sadd reserved", mode) << multi << "add" << QStringList{"dirs"} << false
                                              << QStringList{"Tolvane", "Dirs", "Mill", "Lathe"}
                                              << QStringList{"Mill", "Lathe"};
        // The renamed section keeps its place after Mill.
        QTest::addRow("%srename", mode) << multi << "rename" << QStringList{"Lathe", "Turn"} << true
                                        << QStringList{"Tolvane", "Dirs", "Mill", "Turn"}
                                        << QStringList{"Mill", "Turn"};
        // "MILL" collides with Mill with case ignored, so nothing changes.
        QTest::addRow("%srename onto another", mode) << multi << "rename" << QStringList{"Lathe", "MILL"} << false
                                                     << QStringList{"Tolvane", "Dirs", "Mill", "Lathe"}
                                                     << QStringList{"Mill", "Lathe"};
        QTest::addRow("%sdelete", mode) << multi << "delete" << QStringList{"Mill"} << true
                                        << QStringList{"Tolvane", "Dirs", "Lathe"} << QStringList{"Lathe"};
        // Reorder takes the full new order; only the machine sections move, after Tolvane and
        // Dirs.
        QTest::addRow("%sreorder", mode) << multi << "reorder" << QStringList{"Lathe", "Mill"} << true
                                         << QStringList{"Tolvane", "Dirs", "Lathe", "Mill"}
                                         << QStringList{"Lathe", "Mill"};
    }
}

void SettingsMachinesTest::list_operations()
{
    QFETCH(bool, multi);
    QFETCH(QString, op);
    QFETCH(QStringList, args);
    QFETCH(bool, ok);
    QFETCH(QStringList, sections);
    QFETCH(QStringList, names);
    WindowSystem system;
    // LastMachine names Lathe, so the rename row can check that the setting follows the new name.
    QVERIFY(system.write_ini({{"MultiServer", multi ? "1" : "0"}, {"LastMachine", "Lathe"}},
                             {{"Dirs", {{"Dir1", "A,/tmp"}}},
                              {"Mill", {{"CommPort", "41"}}},
                              {"Lathe", {{"CommPort", "42"}, {"PunchWait", "9"}, {"DefaultExt", ".nc"}}}}));
    QVERIFY(system.start());
    MachineListResult result;
    if (op == "add")
        result = add_machine(args[0]);
    else if (op == "copy")
        result = add_machine(args[0], args[1]);
    else if (op == "rename")
        result = rename_machine(args[0], args[1]);
    else if (op == "delete")
        result = delete_machine(args[0]);
    else
        result = reorder_machines(args);
    // Result, file and running names are checked on failure too, which proves a refused operation
    // leaves both file and table untouched.
    QCOMPARE(result.ok, ok);
    QCOMPARE(::sections(system.data_dir()), sections);
    QCOMPARE(app().machine_names, names);
    MainWindow* w = system.window();
    // The dropdown follows the names in both modes, without a restart.
    QCOMPARE(w->machine_dropdown()->count(), int(names.size()));
    if (multi) {
        // One frame per machine, each running the settings of its own section.
        QCOMPARE(machine_entries(), int(names.size()));
        QCOMPARE(w->pages()->count(), int(names.size()));
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(machine_record(i).global_machinename, names[i]);
    }
    const ProfileFile ini(system.data_dir() + "dnc.ini");
    if (op == "copy" && ok) {
        // A copy carries the source's keys and values, here PunchWait 9.
        QCOMPARE(ini.key_names("Lathe 2"), ini.key_names("Lathe"));
        QCOMPARE(ini.read_string("Lathe 2", "PunchWait"), QString("9"));
    }
    if (op == "add" && ok)
        QCOMPARE(ini.key_names(args[0]), QStringList{"DefaultDir"});
    if (op == "rename" && ok) {
        QCOMPARE(ini.read_string("Turn", "PunchWait"), QString("9"));
        // The rename also rewrites LastMachine, which named the old machine.
        QCOMPARE(ini.read_string("Tolvane", "LastMachine"), QString("Turn"));
    }
}

// Clicking the selected item again clears the selection, so Add makes a new machine rather than a
// copy of the selected one.
void SettingsMachinesTest::dialog_second_click_makes_a_new_machine()
{
    WindowSystem system;
    QVERIFY(system.write_ini({}, {{"Mill", {{"CommPort", "41"}, {"PunchWait", "9"}}}}));
    QVERIFY(system.start());
    MachineListDialog* dialog = system.window()->findChild<SettingsMenu*>()->machines();
    dialog->refill();
    QListWidget* list = dialog->list();
    // Centre of the first item, in viewport coordinates, which is where mouseClick sends the
    // click.
    const QPoint at = list->visualItemRect(list->item(0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    // The first click selects Mill and puts its name into the rename field.
    QCOMPARE(dialog->rename_edit()->text(), QString("Mill"));
    QVERIFY(list->item(0)->isSelected());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QVERIFY(list->selectedItems().isEmpty());
    dialog->add_edit()->setText("Router");
    dialog->add_clicked();
    QCOMPARE(list->count(), 2);
    const ProfileFile ini(system.data_dir() + "dnc.ini");
    // Mill's PunchWait would be there if Router had been copied from it.
    QVERIFY(!ini.has_key("Router", "PunchWait"));  // not a copy
}

void SettingsMachinesTest::rename_and_delete_wait_for_a_send()
{
    // The test plays the control on the master side of the pseudo-terminal.
    PtyPair control;
    QVERIFY2(control.ok(), qPrintable(control.error()));
    WindowSystem system;
    // ComPort1 maps Mill's CommPort 1 to the pty slave; WaitForSignal holds the send until the
    // control signals.
    QVERIFY(system.write_ini({{"ComPort1", control.slave_path()}},
                             {{"Mill", {{"CommPort", "1"}, {"WaitForSignal", "1"}, {"PunchType", "1"}, {"CommHandshake", "1"},
                                        // a pseudo-terminal takes no parity
                                        {"CommDataBits", "8"}, {"CommParity", "N"}, {"CommStopBits", "1"}}},
                              {"Lathe", {{"CommPort", "42"}}}}));
    QVERIFY(system.start());
    MachineView* view = machine_view(0);
    view->set_lines({"%", "O1000", "G0 X1", "%"});
    frame_send_clicked(0);
    // The send waits for the control's start signal once the port is open.
    QTRY_VERIFY_WITH_TIMEOUT(machine_record(0).waiting_for_xon_to_punch, 10000);
    // The file's bytes before the refused calls, to prove they wrote nothing.
    const QByteArray before = file_bytes(system.data_dir() + "dnc.ini");
    // Both calls target the sending machine, and each must refuse with a message naming it.
    for (const MachineListResult& r : {rename_machine("Mill", "Mill 2"), delete_machine("Mill")}) {
        QVERIFY(!r.ok);
        QVERIFY2(r.message.contains("Mill"), qPrintable(r.message));
    }
    QCOMPARE(file_bytes(system.data_dir() + "dnc.ini"), before);
    QCOMPARE(app().machine_names, (QStringList{"Mill", "Lathe"}));
    // The other machine is free to go.
    QVERIFY(rename_machine("Lathe", "Turn").ok);
    // The control's DC1 starts the send; once it has ended, the rename goes through.
    QVERIFY(control.write(QByteArray("\x11")));
    // ok_to_save_settings_flag serves as the sign that the send has ended, within 20 s.
    QTRY_VERIFY_WITH_TIMEOUT(machine_record(0).ok_to_save_settings_flag, 20000);
    // The program's text reached the control side of the pty.
    QVERIFY(control.read_available().contains("O1000"));
    QVERIFY(rename_machine("Mill", "Mill 2").ok);
    QCOMPARE(app().machine_names, (QStringList{"Mill 2", "Turn"}));
    // The running frame's record takes the new name too.
    QCOMPARE(machine_record(0).global_machinename, QString("Mill 2"));
}

QTEST_MAIN(SettingsMachinesTest)
#include "test_settings_machines.moc"
