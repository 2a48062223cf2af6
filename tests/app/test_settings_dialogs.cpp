// The settings dialogs through the window: the machine configuration's save
// read back by --check-config, its refusals (a value the load rejects, a port
// another machine serves on), the frame's auto-serve switch, the directory
// shortcuts and the application settings.

#include "app/dnc_frame.h"
#include "app/file_panel.h"
#include "app/settings/app_settings_dialog.h"
#include "app/settings/directories_dialog.h"
#include "app/settings/machine_settings_dialog.h"
#include "app/settings/settings_menu.h"
#include "core/app_state.h"
#include "core/configuration.h"
#include "core/machine_table.h"
#include "core/profile_file.h"
#include "support_window_system.h"
#include "support/test_files.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

using namespace tolvane;
using namespace tolvane::test;

namespace {


// What --check-config prints for the data folder.
QStringList check_config(const QString& data_dir)
{
    // Runs the built program as a separate process, so the values come from what save wrote to
    // dnc.ini, not from the running instance.
    QProcess p;
    p.start(QStringLiteral(TOLVANE_EXE), {QStringLiteral("--check-config"), QStringLiteral("--data"), data_dir});
    // After a minute the single line returned matches no expected line, so the test fails and
    // prints it.
    if (!p.waitForFinished(60000))
        return {QStringLiteral("check-config did not finish")};
    // Empty lines are dropped before the caller searches the list.
    return QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// Returns the first SettingsMenu found under the main window, or null if there is none.
SettingsMenu* menu(WindowSystem& system) { return system.window()->findChild<SettingsMenu*>(); }

// Answers the next modal window (a message) with its first button, noting its text.
QPointer<QTimer> answer_message(QString* text)
{
    // Collects the text of every label in the modal window, so the caller can search the message
    // whichever label holds it.
    return when_modal([text](QWidget* modal) {
        QStringList texts;
        for (QLabel* l : modal->findChildren<QLabel*>())
            texts << l->text();
        *text = texts.join('\n');
        // The first visible button in child order is clicked; a window with no visible button is
        // closed instead.
        for (QAbstractButton* b : modal->findChildren<QAbstractButton*>())
            if (b->isVisible()) {
                b->click();
                return;
            }
        modal->close();
    });
}

// Sets a dialog control the way a user would, so its change handlers run: line edits take text,
// editable combos take edit text, other combos take the value as an index, and buttons take "1" as
// checked.
void set_control(QWidget* w, const QString& value)
{
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(value);
    else if (auto* c = qobject_cast<QComboBox*>(w)) {
        if (c->isEditable())
            c->setEditText(value);
        else {
            // setCurrentIndex does not emit activated, which Qt sends only for user choices, so it
            // is emitted by hand; a non-numeric value gives index 0.
            c->setCurrentIndex(value.toInt());
            Q_EMIT c->activated(value.toInt());
        }
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        // Clicking only on a difference keeps a check box from being toggled away from the wanted
        // state.
        if (b->isChecked() != (value == "1"))
            b->click();
    }
}

}  // namespace

// Each test starts its own WindowSystem from a written dnc.ini and drives the dialogs reached
// through the settings menu.
class SettingsDialogsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void configuration_save_reads_back_data();
    void configuration_save_reads_back();
    void configuration_refuses_what_the_load_rejects();
    void configuration_refuses_a_port_in_use();
    void configuration_maps_a_device_to_the_com_number();
    void frame_switches_auto_serve();
    void directory_shortcuts_save_in_order();
    void app_settings_round_trip();
    void file_list_sizes_are_readable_and_root_is_slash();
};

// The expected lines show how save clamps or rewrites values: PunchWait 250 becomes 100 and -5
// becomes 0, ports outside the list fall back to 1, and ports ending in .5 round to the even
// neighbour, 2.5 to 2 and 3.5 to 4.
void SettingsDialogsTest::configuration_save_reads_back_data()
{
    QTest::addColumn<QStringList>("changes");    // control=value
    QTest::addColumn<QStringList>("expected");   // lines --check-config prints
    QTest::newRow("delay above 100") << QStringList{"PunchWait=250"} << QStringList{"Mill.PunchWait=100"};
    QTest::newRow("delay below 0") << QStringList{"PunchWait=-5"} << QStringList{"Mill.PunchWait=0"};
    QTest::newRow("port 0") << QStringList{"ComPortComboBox=0"} << QStringList{"Mill.CommPort=1"};
    QTest::newRow("port 300") << QStringList{"ComPortComboBox=300"} << QStringList{"Mill.CommPort=1"};
    QTest::newRow("port 2.5 to even") << QStringList{"ComPortComboBox=2.5"} << QStringList{"Mill.CommPort=2"};
    QTest::newRow("port 3.5 to even") << QStringList{"ComPortComboBox=3.5"} << QStringList{"Mill.CommPort=4"};
    // The quiet time keeps whole seconds only, so 2.9 is saved as 2.
    QTest::newRow("quiet time truncated") << QStringList{"EOFTime=2.9"} << QStringList{"Mill.AutoReceiveSeconds=2"};
    QTest::newRow("baud and framing")
        << QStringList{"BaudrateComboBox=9600", "DataBits8Radio=1", "ParityNoneRadio=1", "StopBits1Radio=1"}
        << QStringList{"Mill.CommBaudRate=9600", "Mill.CommDataBits=8", "Mill.CommParity=N", "Mill.CommStopBits=1"};
    // Choosing file type 1 forces auto serve and the signal wait off and the handshake to 1, even
    // though auto serve was checked first.
    QTest::newRow("binary turns auto serve off")
        << QStringList{"AutoServe1=1", "FileTypeComboBox=1"}
        << QStringList{"Mill.FileType=1", "Mill.AutoServe=0", "Mill.WaitForSignal=0", "Mill.CommHandshake=1"};
    // Turning auto serve on also turns the signal wait on.
    QTest::newRow("auto serve waits for the signal")
        << QStringList{"WaitForSignal=0", "AutoServe1=1"}
        << QStringList{"Mill.AutoServe=1", "Mill.WaitForSignal=1"};
    QTest::newRow("second percent unchecks char 20")
        << QStringList{"Char20=1", "SecondPercent=1"}
        << QStringList{"Mill.EndChar20=0", "Mill.EndSecondPercent=1"};
    // The extension gains a leading dot.
    QTest::newRow("extension and filter")
        << QStringList{"DefaultExtension=nc", "FilterFiles=1"}
        << QStringList{"Mill.DefaultExt=.nc", "Mill.FilterFiles=1"};
    // Both the start of 0 and the increment of 500 fall back to 5.
    QTest::newRow("renumber out of range") << QStringList{"StartNumber=0", "Increment=500"}
                                            << QStringList{"Mill.RenumberStart=5", "Mill.RenumberIncrement=5"};
    // The trailing space of the request string is trimmed.
    QTest::newRow("request strings")
        << QStringList{"GetFileEdit=(GET ", "LogProgNumber=O0100"}
        << QStringList{"Mill.GetCommand=(GET", "Mill.LogProgNumber=O0100"};
}

void SettingsDialogsTest::configuration_save_reads_back()
{
    QFETCH(QStringList, changes);
    QFETCH(QStringList, expected);
    WindowSystem system;
    // PunchWait starts at 7 so rows that leave it alone can check it is kept.
    QVERIFY(system.write_ini({}, {{"Mill", {{"CommPort", "41"}, {"PunchWait", "7"}}}}));
    QVERIFY(system.start());
    MachineSettingsDialog* dialog = menu(system)->configuration();
    // Loads machine 0 into the dialog before any control is changed.
    dialog->fill(0);
    for (const QString& change : changes) {
        const QString name = change.section('=', 0, 0);
        // A missing control name fails the row with the name shown.
        QWidget* w = dialog->control(name);
        QVERIFY2(w, qPrintable(name));
        set_control(w, change.section('=', 1));
    }
    QVERIFY(dialog->save());
    const QStringList printed = check_config(system.data_dir());
    for (const QString& line : expected)
        QVERIFY2(printed.contains(line), qPrintable(line + " not in:\n" + printed.join('\n')));
    // The untouched keys keep their values, and the running machine has the new ones.
    if (!changes.join(' ').contains("PunchWait"))
        QVERIFY(printed.contains("Mill.PunchWait=7"));
    // The record read back from the saved file must match the live machine record, so a save
    // updates both.
    MachineSettingsRecord reloaded;
    load_machine_section(ProfileFile(system.data_dir() + "dnc.ini"), "Mill", reloaded);
    QCOMPARE(machine_record(0).punch_wait, reloaded.punch_wait);
    QCOMPARE(machine_record(0).comm_port, reloaded.comm_port);
    QCOMPARE(machine_record(0).auto_dnc_flag, reloaded.auto_dnc_flag);
}

void SettingsDialogsTest::configuration_refuses_what_the_load_rejects()
{
    WindowSystem system;
    QVERIFY(system.write_ini({}, {{"Mill", {{"CommPort", "41"}}}}));
    QVERIFY(system.start());
    const QString ini = system.data_dir() + "dnc.ini";
    // The ini bytes are taken before the dialog is used, to show that a refused save writes
    // nothing.
    const QByteArray before = file_bytes(ini);
    MachineSettingsDialog* dialog = menu(system)->configuration();
    // A table file whose only line has no comma, for the load to reject.
    QFile table(system.data_dir() + "bad.tab");
    QVERIFY(table.open(QIODevice::WriteOnly));
    table.write("no comma on this line\n");
    table.close();
    struct Case {
        QString control;
        QString value;
        QString message;  // part of the load's own words
    };
    const Case cases[] = {
        {"StripChars", "<12", "Mill.StripChars: Control string \"<12\""},
        {"CharTransEdit", table.fileName(), "Mill.CharTransFile: Translation file"},
    };
    for (const Case& c : cases) {
        // Refilled for each case, so the previous case's bad value is gone.
        dialog->fill(0);
        if (c.control == "CharTransEdit")
            set_control(dialog->control("FormatEIARadio"), "1");
        set_control(dialog->control(c.control), c.value);
        QString shown;
        // The watcher must be in place before save, since save shows its refusal as a modal
        // message and waits for it.
        QPointer<QTimer> watch = answer_message(&shown);
        QVERIFY(!dialog->save());
        QVERIFY2(shown.contains(c.message), qPrintable(shown));
        QCOMPARE(file_bytes(ini), before);  // nothing of the refused save reached the file
    }
}

void SettingsDialogsTest::configuration_refuses_a_port_in_use()
{
    WindowSystem system;
    QVERIFY(system.write_ini({{"MultiServer", "1"}},
                             {{"Mill", {{"CommPort", "41"}}}, {"Lathe", {{"CommPort", "42"}}}}));
    QVERIFY(system.start());
    const QString ini = system.data_dir() + "dnc.ini";
    const QByteArray before = file_bytes(ini);
    MachineSettingsDialog* dialog = menu(system)->configuration();
    // Machine 1 is the Lathe; 41 is the Mill's port.
    dialog->fill(1);
    set_control(dialog->control("ComPortComboBox"), "41");
    QString shown;
    QPointer<QTimer> watch = answer_message(&shown);
    QVERIFY(!dialog->save());
    // The refusal names the machine that already serves the port.
    QVERIFY2(shown.contains("Mill"), qPrintable(shown));
    QCOMPARE(file_bytes(ini), before);
    // The live record keeps its old port as well.
    QCOMPARE(machine_record(1).comm_port, 42);
    // Another free port is taken.
    set_control(dialog->control("ComPortComboBox"), "43");
    QVERIFY(dialog->save());
    // Read back through a separate process, as in configuration_save_reads_back.
    QVERIFY(check_config(system.data_dir()).contains("Lathe.CommPort=43"));
}

void SettingsDialogsTest::configuration_maps_a_device_to_the_com_number()
{
    WindowSystem system;
    QVERIFY(system.write_ini({}, {{"Mill", {{"CommPort", "41"}}}}));
    QVERIFY(system.start());
    MachineSettingsDialog* dialog = menu(system)->configuration();
    dialog->fill(0);
    auto* devices = qobject_cast<QComboBox*>(dialog->control("PortDeviceComboBox"));
    QVERIFY(devices);
    // The list offers the ports present; a test machine may have none, so a
    // device name is put in as a choice the way the list holds it.
    devices->addItem("test device", "/dev/serial/by-id/usb-Test_Adapter-if00-port0");
    devices->setCurrentIndex(devices->count() - 1);
    // Activating the device entry checks MapPortDevice without any further step.
    Q_EMIT devices->activated(devices->count() - 1);
    QVERIFY(qobject_cast<QCheckBox*>(dialog->control("MapPortDevice"))->isChecked());
    QVERIFY(dialog->save());
    const ProfileFile ini(system.data_dir() + "dnc.ini");
    // The mapping goes to the Tolvane section under ComPort plus the machine's port number, 41
    // here.
    QCOMPARE(ini.read_string("Tolvane", "ComPort41"), QString("/dev/serial/by-id/usb-Test_Adapter-if00-port0"));
}

void SettingsDialogsTest::frame_switches_auto_serve()
{
    WindowSystem system;
    // WaitForSignal starts at 0 so the click can be seen setting it.
    QVERIFY(system.write_ini({}, {{"Mill", {{"CommPort", "41"}, {"WaitForSignal", "0"}}}}));
    QVERIFY(system.start());
    DncFrame* frame = system.frame(0);
    QPushButton* button = frame->auto_serve_button();
    QVERIFY(!button->isChecked());
    // The frame button writes to dnc.ini at once, with no dialog save.
    button->click();
    QVERIFY(machine_record(0).auto_dnc_flag);
    QVERIFY(button->isChecked());
    ProfileFile ini(system.data_dir() + "dnc.ini");
    QCOMPARE(ini.read_string("Mill", "AutoServe"), QString("1"));
    // As in the dialog, turning auto serve on also turns the signal wait on.
    QCOMPARE(ini.read_string("Mill", "WaitForSignal"), QString("1"));
    button->click();
    QVERIFY(!machine_record(0).auto_dnc_flag);
    QVERIFY(!button->isChecked());
    QVERIFY(machine_record(0).ok_to_save_settings_flag);  // the frame is ready for the operator
    QVERIFY(frame->send_button()->isEnabled());
    // The file is read again because this ProfileFile was opened before the second click.
    ini.reload();
    QCOMPARE(ini.read_string("Mill", "AutoServe"), QString("0"));
    // A binary machine has no auto serve.
    machine_record(0).file_type = FileBinary;
    frame->sync_auto_serve_button();
    QVERIFY(!button->isEnabled());
}

void SettingsDialogsTest::directory_shortcuts_save_in_order()
{
    WindowSystem system;
    QDir(system.data_dir()).mkpath("progs");
    QVERIFY(system.write_ini({}, {{"Mill", {{"CommPort", "41"}}}}));
    QVERIFY(system.start());
    {
        QFile f(system.data_dir() + "dnc.ini");
        QVERIFY(f.open(QIODevice::Append));
        // Dir5's path holds a comma, Dir9 has no comma at all, and the numbering has gaps.
        f.write(("[Dirs]\r\nDir1=NC PROGRAMS," + system.data_dir() + "progs/\r\nDir5=B,/tmp/x,y\r\nDir9=nocomma\r\n")
                    .toUtf8());
    }
    DirectoriesDialog* dialog = menu(system)->directories();
    dialog->load();
    // Dir9 is dropped, and Dir5 splits at its first comma only, keeping /tmp/x,y as the path.
    QCOMPARE(dialog->grid()->topLevelItemCount(), 2);
    QCOMPARE(dialog->grid()->topLevelItem(1)->text(1), QString("/tmp/x,y"));
    // Down on the first row, then save: renumbered in the new order.
    dialog->grid()->setCurrentItem(dialog->grid()->topLevelItem(0));
    dialog->move_selected(1);
    QVERIFY(dialog->save_clicked());
    const ProfileFile ini(system.data_dir() + "dnc.ini");
    // Keys are renumbered from 1 without gaps, so the moved Dir5 entry is now Dir1.
    QCOMPARE(ini.key_names("Dirs"), (QStringList{"Dir1", "Dir2"}));
    QCOMPARE(ini.read_string("Dirs", "Dir1"), QString("B,/tmp/x,y"));
    QCOMPARE(ini.read_string("Dirs", "Dir2"), "NC PROGRAMS," + system.data_dir() + "progs/");
    // The dropdown follows; choosing the shortcut shows its folder.
    QComboBox* dropdown = system.window()->file_panel()->shortcut_dropdown();
    // Three items: the root item at index 0, then the two shortcuts in saved order.
    QCOMPARE(dropdown->count(), 3);
    QCOMPARE(dropdown->itemText(2), QString("NC PROGRAMS"));
    dropdown->setCurrentIndex(2);
    // Emitted by hand, since setCurrentIndex alone does not emit activated.
    Q_EMIT dropdown->activated(2);
    QCOMPARE(system.window()->file_panel()->folder(), system.data_dir() + "progs/");
    // A description with a comma is refused, the file stays as it is.
    const QByteArray before = file_bytes(system.data_dir() + "dnc.ini");
    // Loading splits at the first comma, so a comma in a description would shift text into the
    // path.
    dialog->grid()->topLevelItem(0)->setText(0, "A,B");
    QString shown;
    QPointer<QTimer> watch = answer_message(&shown);
    // Refused before writing, so the file bytes stay equal.
    QVERIFY(!dialog->save_clicked());
    QVERIFY(shown.contains("comma"));
    QCOMPARE(file_bytes(system.data_dir() + "dnc.ini"), before);
}

void SettingsDialogsTest::app_settings_round_trip()
{
    WindowSystem system;
    // EditFontSize 11 and SetupPrint 0 set the starting radio choices checked below; IPPort is
    // later changed through the address field.
    QVERIFY(system.write_ini({{"EditFontSize", "11"}, {"SetupPrint", "0"}, {"IPPort", "8082"}},
                             {{"Mill", {{"CommPort", "41"}}}}));
    // An empty .lang file is enough to add a second language entry beside the default.
    QFile lang(system.data_dir() + "deutsch.lang");
    QVERIFY(lang.open(QIODevice::WriteOnly));
    lang.close();
    QVERIFY(system.start());
    AppSettingsDialog* dialog = menu(system)->app_settings();
    dialog->load();
    QVERIFY(qobject_cast<QRadioButton*>(dialog->control("EditFontMedium"))->isChecked());
    QVERIFY(qobject_cast<QRadioButton*>(dialog->control("SetupPreviewRadio"))->isChecked());
    auto* language = qobject_cast<QComboBox*>(dialog->control("LanguageComboBox"));
    QCOMPARE(language->count(), 2);
    QCOMPARE(language->currentText(), QString("Default - English"));
    auto* address = qobject_cast<QComboBox*>(dialog->control("IPAddressCombo"));
    // The address field carries host and port together; save splits them at the colon into
    // IPAddress and IPPort.
    address->setEditText("192.168.1.20:8090");
    qobject_cast<QComboBox*>(dialog->control("ColorDropdown1"))->setCurrentText("clRed");
    QVERIFY(dialog->save());
    ProfileFile ini(system.data_dir() + "dnc.ini");
    // An 11 on load selects the medium radio, and saving the unchanged medium choice writes 9.
    QCOMPARE(ini.read_string("Tolvane", "EditFontSize"), QString("9"));
    QCOMPARE(ini.read_string("Tolvane", "IPAddress"), QString("192.168.1.20"));
    QCOMPARE(ini.read_string("Tolvane", "IPPort"), QString("8090"));
    QCOMPARE(ini.read_string("Tolvane", "Color1"), QString("clRed"));
    // The port label follows the saved port.
    QCOMPARE(qobject_cast<QLabel*>(dialog->control("PortLabel"))->text(), QString("Port: 8090"));
    // A port that is no number is refused before anything is written.
    const QByteArray before = file_bytes(system.data_dir() + "dnc.ini");
    // 80x is no number; the watcher answers the refusal message that save raises.
    address->setEditText("10.0.0.1:80x");
    QString shown;
    QPointer<QTimer> watch = answer_message(&shown);
    QVERIFY(!dialog->save());
    QCOMPARE(file_bytes(system.data_dir() + "dnc.ini"), before);
}

void SettingsDialogsTest::file_list_sizes_are_readable_and_root_is_slash()
{
    WindowSystem system;
    QVERIFY(system.write_ini({}, {{"Mill", {{"CommPort", "41"}}}}));
    QVERIFY(system.start());
    FilePanel* panel = system.window()->file_panel();
    // The size column must be wider than the widest size text, 1023.99 KiB.
    const int needed = QFontMetrics(panel->view()->font()).horizontalAdvance("1023.99 KiB");
    QVERIFY(panel->view()->columnWidth(1) > needed);
    QComboBox* dropdown = panel->shortcut_dropdown();
    // The top item is the computer's root: "/" while it is shown.
    dropdown->setCurrentIndex(0);
    Q_EMIT dropdown->activated(0);
    QCOMPARE(panel->folder(), QString("/"));
    QCOMPARE(dropdown->currentText(), QString("/"));
    panel->set_folder(system.data_dir());
    QCOMPARE(dropdown->currentIndex(), 0);  // a folder that is no shortcut: the empty item
    QCOMPARE(dropdown->currentText(), QString());
}

QTEST_MAIN(SettingsDialogsTest)
#include "test_settings_dialogs.moc"
