// The port layer in a whole headless system: ports opened from dnc.ini over
// pseudo-terminals, the status line, duplicate ports, and (through scripted
// ports) the modem lines a pseudo-terminal lacks.

#include <QtTest>

#include <memory>
#include <vector>

#include "port/port_layer.h"
#include "port/scripted_serial_port.h"
#include "core/app_state.h"
#include "core/machine_table.h"
#include "core/profile_file.h"
#include "fake_sysfs.h"
#include "port_system.h"
#include "support/headless_system.h"
#include "support/pty_pair.h"

using namespace tolvane;
using namespace tolvane::test;

// Each test builds its own PortSystem, adds machines by name with machine_keys, then starts it.
// The tests then check the port layer through the system's per-machine status messages and status
// line, or through the scripted port's recorded state.
class TestPortLayer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void com_port_devices_data();
    void com_port_devices();
    void opens_configured_port();
    void open_failure_reports();
    void status_line_data();
    void status_line();
    void handshake_set_up_data();
    void handshake_set_up();
    void prepare_for_action_data();
    void prepare_for_action();
    void always_init_reopens();
    void duplicate_port_at_start_up_and_on_selection();
    void ensure_port_open_rules_data();
    void ensure_port_open_rules();
    void ensure_port_open_without_device();
    void vanished_device_and_reopen();
    void break_and_modem_status();
    void adapter_detection();
    void com_port_list();
};

void TestPortLayer::com_port_devices_data()
{
    // A COM number and the device it should resolve to. The expected standard names count from
    // zero, so COM1 maps to ttyS0 and COM12 to ttyS11. The row for port 0 expects an empty string.
    QTest::addColumn<int>("com");
    QTest::addColumn<QString>("device");
    QTest::newRow("COM1 standard") << 1 << "/dev/ttyS0";
    QTest::newRow("COM12 standard") << 12 << "/dev/ttyS11";
    QTest::newRow("COM3 configured") << 3 << "/dev/ttyUSB0";
    QTest::newRow("key in other case") << 5 << "/dev/serial/by-id/usb-FTDI-if00";
    QTest::newRow("no port 0") << 0 << "";
}

void TestPortLayer::com_port_devices()
{
    QFETCH(int, com);
    QFETCH(QString, device);
    PortSystem s;
    s.app_keys["ComPort3"] = "/dev/ttyUSB0";
    // The key is in lower case. The "key in other case" row expects COM5 to resolve to this path
    // anyway.
    s.app_keys["comport5"] = "/dev/serial/by-id/usb-FTDI-if00";
    s.pty_for_com(1);
    s.add_machine("M1", machine_keys(1));
    QVERIFY(s.start());
    // COM1 has a pseudo-terminal configured, so that row's expected ttyS0 is replaced by the
    // terminal's slave path, which is only known after setup.
    if (com == 1)
        device = s.ptys[0]->slave_path();  // the configured pseudo-terminal wins over ttyS0
    QCOMPARE(com_port_device(com), device);
}

void TestPortLayer::opens_configured_port()
{
    PortSystem s;
    PtyPair& pty = s.pty_for_com(1);
    s.add_machine("M1", machine_keys(1));
    QVERIFY(s.start());
    // Opening produces both a "COM1 Ready" message and a full status line built from
    // machine_keys(1)'s defaults.
    QVERIFY(s.open(0));
    QVERIFY(s.statuses(0).contains("COM1 Ready"));
    QCOMPARE(s.port_status(0), QString("9600 Baud, 8 db, 1 sb, ASCII, None, COM1, xon, wait"));
    QCOMPARE(machine(0).port->tag(), 0);
    // The line is the pseudo-terminal's.
    QVERIFY(machine(0).port->write("%\r\n"));
    // Three bytes written through the machine's port arrive on the terminal's master side. This
    // proves the port really is that pseudo-terminal.
    QCOMPARE(pty.read(3), QByteArray("%\r\n"));
    close_all_ports();
    // Once every port is closed, the machine no longer reports its port as open.
    QVERIFY(!s.open(0));
    // The status line is redrawn before the check, so the expected "Not Connected" reflects the
    // closed port.
    display_comm_settings_line(0);
    QCOMPARE(s.port_status(0), QString("Not Connected"));
}

void TestPortLayer::open_failure_reports()
{
    PortSystem s;
    s.app_keys["ComPort2"] = "/dev/ttyTolvaneMissing2";
    s.add_machine("M1", machine_keys(2));
    QVERIFY(s.start());
    QVERIFY(!s.open(0));
    // A direct open_port fails the same way as the open at start-up, and so does prepare_port
    // below.
    QVERIFY(!open_port(0));
    // The device and the system's reason are named.
    const QString text = "Cannot Initialize Serial Port: COM2 (/dev/ttyTolvaneMissing2: No such file or directory)";
    QVERIFY(s.statuses(0).contains(text));
    QCOMPARE(s.statuses(0).last(), text);
    QCOMPARE(s.port_status(0), QString("Not Connected"));
    QVERIFY(!prepare_port(0));
}

void TestPortLayer::status_line_data()
{
    // The inputs are settings written into the machine record, and the expected status line. The
    // format name follows punch_format: 1 gives ASCII, 3 gives ISO, and 0 gives an empty name.
    QTest::addColumn<int>("punch_format");
    QTest::addColumn<QString>("trans_file");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("data_bits");
    QTest::addColumn<int>("stop_bits");
    QTest::addColumn<QChar>("parity");
    QTest::addColumn<int>("com");
    // The handshake code names the flow control in the line: 0 xon, 1 none, 2 hwx, 3 dtr, 4 cts.
    QTest::addColumn<int>("handshake");
    QTest::addColumn<bool>("wait");
    QTest::addColumn<int>("file_type");
    QTest::addColumn<QString>("line");

    QTest::newRow("ISO RTS/CTS no wait") << 3 << "" << 4800 << 7 << 2 << QChar('E') << 2 << 4 << false << 0
                                         << "4800 Baud, 7 db, 2 sb, ISO, Even, COM2, cts, no wait";
    QTest::newRow("ISO xon wait") << 3 << "" << 9600 << 7 << 2 << QChar('E') << 1 << 0 << true << 0
                                  << "9600 Baud, 7 db, 2 sb, ISO, Even, COM1, xon, wait";
    QTest::newRow("ASCII none odd") << 1 << "" << 57600 << 8 << 1 << QChar('O') << 12 << 1 << true << 0
                                    << "57600 Baud, 8 db, 1 sb, ASCII, Odd, COM12, none, wait";
    QTest::newRow("Other with translation file")
        << 2 << "C:\\Tapes\\EIA-RS244.txt" << 2400 << 7 << 1 << QChar('N') << 1 << 2 << false << 0
        << "2400 Baud, 7 db, 1 sb, EIA, None, COM1, hwx, no wait";
    QTest::newRow("DTR handshake") << 1 << "" << 19200 << 8 << 1 << QChar('N') << 1 << 3 << false << 0
                                   << "19200 Baud, 8 db, 1 sb, ASCII, None, COM1, dtr, no wait";
    // With punch_format 0, no format name is printed, which leaves ", , " between the stop bits
    // and the parity.
    QTest::newRow("unknown format") << 0 << "" << 9600 << 8 << 1 << QChar('N') << 1 << 0 << true << 0
                                    << "9600 Baud, 8 db, 1 sb, , None, COM1, xon, wait";
    // An unsupported baud rate still appears in the line, while parity 'X' shows as None. The line
    // reflects the record for the rate, even though the port itself keeps 9600.
    QTest::newRow("unsupported values keep the port's") << 1 << "" << 12345 << 8 << 1 << QChar('X') << 1 << 0
                                                        << true << 0
                                                        << "12345 Baud, 8 db, 1 sb, ASCII, None, COM1, xon, wait";
    // A binary file type shortens the line to just the baud rate and the COM port.
    QTest::newRow("binary") << 1 << "" << 19200 << 8 << 1 << QChar('N') << 3 << 4 << false << 1 << "19200 Baud, COM3";
}

void TestPortLayer::status_line()
{
    QFETCH(int, punch_format);
    QFETCH(QString, trans_file);
    QFETCH(int, baud);
    QFETCH(int, data_bits);
    QFETCH(int, stop_bits);
    QFETCH(QChar, parity);
    QFETCH(int, com);
    QFETCH(int, handshake);
    QFETCH(bool, wait);
    QFETCH(int, file_type);
    QFETCH(QString, line);

    PortSystem s;
    s.pty_for_com(1);
    s.add_machine("M1", machine_keys(1));
    QVERIFY(s.start());
    QVERIFY(s.open(0));
    // The record is changed after the port is already open. configure_port then applies the new
    // settings to the open port, before the line is redrawn.
    MachineSettingsRecord& r = machine_record(0);
    r.punch_format = punch_format;
    r.CharTransFile = trans_file;
    r.comm_baud_rate = baud;
    r.comm_data_bits = data_bits;
    r.comm_stop_bits = stop_bits;
    r.comm_parity = parity;
    r.comm_port = com;
    r.comm_handshake = handshake;
    r.WaitForSignalChecked = wait;
    r.file_type = file_type;
    configure_port(0);
    display_comm_settings_line(0);
    QCOMPARE(s.port_status(0), line);
    // Only the 12345 row checks the port's actual rate, which must stay at the 9600 it was opened
    // with.
    if (baud == 12345)
        QCOMPARE(machine(0).port->settings().baud_rate, 9600);  // the port keeps its rate
}

void TestPortLayer::handshake_set_up_data()
{
    // For each handshake code, the expected DTR and RTS levels, CTS output flow, XON/XOFF mode and
    // CTS watching. Code 0 leaves the port's own XON/XOFF mode Off, and only code 2 sets it to
    // Both.
    QTest::addColumn<int>("handshake");
    QTest::addColumn<bool>("dtr");
    QTest::addColumn<bool>("rts");
    QTest::addColumn<bool>("cts_flow");
    QTest::addColumn<int>("xon_xoff");
    QTest::addColumn<bool>("watch_cts");

    QTest::newRow("0 XON/XOFF") << 0 << true << false << false << int(XonXoffMode::Off) << false;
    QTest::newRow("1 None") << 1 << true << true << false << int(XonXoffMode::Off) << false;
    QTest::newRow("2 Drip XON") << 2 << true << true << false << int(XonXoffMode::Both) << false;
    QTest::newRow("3 DTR") << 3 << true << true << false << int(XonXoffMode::Off) << false;
    QTest::newRow("4 RTS/CTS") << 4 << true << true << true << int(XonXoffMode::Off) << true;
}

void TestPortLayer::handshake_set_up()
{
    QFETCH(int, handshake);
    QFETCH(bool, dtr);
    QFETCH(bool, rts);
    QFETCH(bool, cts_flow);
    QFETCH(int, xon_xoff);
    QFETCH(bool, watch_cts);

    PortSystem s;
    s.use_scripted_ports();
    // The second argument of machine_keys sets the handshake code, so start opens the scripted
    // port with that flow control.
    s.add_machine("M1", machine_keys(1, handshake));
    QVERIFY(s.start());
    ScriptedSerialPort* port = s.port(0);
    QVERIFY(port);
    QVERIFY(port->is_open());
    QCOMPARE(port->dtr(), dtr);
    QCOMPARE(port->rts(), rts);
    QCOMPARE(port->settings().cts_output_flow, cts_flow);
    QCOMPARE(int(port->settings().xon_xoff), xon_xoff);
    QCOMPARE(port->watching_cts(), watch_cts);
    // The port is expected to run at high priority for every handshake code in the table.
    QVERIFY(port->high_priority());
    if (handshake == 4) {
        // After an RTS/CTS open, the record's xon is cleared, and RTS is left under handshake
        // control.
        open_port(0);
        QVERIFY(!machine_record(0).xon);  // the send waits for CTS
        QCOMPARE(port->settings().rts_control, RtsControl::Handshake);
    }
    if (handshake == 3)
        QCOMPARE(port->settings().dtr_control, DtrControl::On);
}

void TestPortLayer::prepare_for_action_data()
{
    // Each row gives the action flagged on the record before prepare_port, and the status it
    // should end on. raises_rts is true for receives, except with RTS/CTS (code 4), and false for
    // a clear.
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("handshake");
    QTest::addColumn<bool>("auto_serve");
    QTest::addColumn<QString>("last_status");
    QTest::addColumn<bool>("raises_rts");

    QTest::newRow("receive, XON/XOFF") << "receive" << 0 << false << "Waiting For Data" << true;
    QTest::newRow("receive, Drip XON") << "receive" << 2 << false << "Waiting For Data" << true;
    QTest::newRow("receive, RTS/CTS") << "receive" << 4 << false << "Waiting For Data" << false;
    QTest::newRow("receive, auto serve") << "receive" << 0 << true << "Waiting for Server Command" << true;
    QTest::newRow("receive, auto serve into a file")
        << "receive file" << 0 << true << "Waiting to Receive File O1234.nc" << true;
    QTest::newRow("clear, auto serve") << "clear" << 0 << true << "Waiting for Server Command" << false;
}

void TestPortLayer::prepare_for_action()
{
    QFETCH(QString, action);
    QFETCH(int, handshake);
    QFETCH(bool, auto_serve);
    QFETCH(QString, last_status);
    QFETCH(bool, raises_rts);

    PortSystem s;
    s.use_scripted_ports();
    s.add_machine("M1", machine_keys(1, handshake));
    QVERIFY(s.start());
    MachineSettingsRecord& r = machine_record(0);
    r.auto_dnc_flag = auto_serve;
    // With always_init_comm off, prepare_port is expected to reuse the open port; the check below
    // confirms no "open" operation occurs.
    r.always_init_comm = false;
    r.receive_button_flag = action.startsWith("receive");
    r.clear_button_flag = action == "clear";
    r.auto_receive_flag = action == "receive file";
    // The name mixes separators. The expected status for a received file shows only "O1234.nc",
    // the part after the last separator.
    r.global_filename = "C:\\NC\\PARTS/O1234.nc";
    r.punching = true;
    r.end_program_flag = true;
    // The log is cleared so that the operations checked below are only those prepare_port
    // performs.
    s.port(0)->clear_operations();

    QVERIFY(prepare_port(0));
    QCOMPARE(s.statuses(0).last(), last_status);
    // prepare_port consumes the receive and clear button flags in every row.
    QVERIFY(!r.receive_button_flag);
    QVERIFY(!r.clear_button_flag);
    const QStringList ops = s.port(0)->operations();
    QCOMPARE(ops.contains("open"), false);  // already open, not always_init_comm
    if (action.startsWith("receive")) {
        QVERIFY(!r.punching);
        QVERIFY(!r.end_program_flag);
        QVERIFY(ops.contains("dtr 1"));
        // Every receive raises DTR; whether RTS is raised depends on the handshake.
        QCOMPARE(ops.contains("rts 1"), raises_rts);
    } else {
        QVERIFY(r.punching);  // a clear leaves the transfer flags to its caller
    }
}

void TestPortLayer::always_init_reopens()
{
    PortSystem s;
    s.use_scripted_ports();
    s.add_machine("M1", machine_keys(1, 1));
    QVERIFY(s.start());
    ScriptedSerialPort* port = s.port(0);
    // The count is taken after start, so each later comparison measures only the opens caused by
    // prepare_port.
    const int opens = port->open_count();
    machine_record(0).always_init_comm = true;
    QVERIFY(prepare_port(0));
    // With always_init_comm on, prepare_port reopens the port once. With it off again, the count
    // stays at opens + 1.
    QCOMPARE(port->open_count(), opens + 1);
    machine_record(0).always_init_comm = false;
    QVERIFY(prepare_port(0));
    QCOMPARE(port->open_count(), opens + 1);

    // A binary machine sends with RTS/CTS.
    machine_record(0).file_type = FileBinary;
    QVERIFY(prepare_port(0));
    // After prepare_port, a binary file type forces the record's handshake to RTS/CTS, whatever
    // was configured.
    QCOMPARE(machine_record(0).comm_handshake, int(HandshakeRtsCts));
}

void TestPortLayer::duplicate_port_at_start_up_and_on_selection()
{
    PortSystem s;
    s.pty_for_com(1);
    s.add_machine("Lathe", machine_keys(1));
    s.add_machine("Mill", machine_keys(1));
    QVERIFY(s.start(true));
    QVERIFY(s.open(0));
    // Both machines name COM1, so only the first gets the port. The second reports a duplicate and
    // shows "Not Connected".
    QVERIFY(!s.open(1));
    QCOMPARE(s.statuses(1).last(), QString("Duplicate Port: COM1"));
    QCOMPARE(s.port_status(1), QString("Not Connected"));

    // Selecting the second while the first is idle moves the port.
    select_machine(1);
    settle();
    QVERIFY(s.open(1));
    QVERIFY(!s.open(0));
    QVERIFY(s.statuses(0).contains("Duplicate Port: COM1"));
    QCOMPARE(s.port_status(0), QString("Not Connected"));
    QVERIFY(s.port_status(1).contains("COM1"));
}

void TestPortLayer::ensure_port_open_rules_data()
{
    // holder_idle enables machine 0's transfer buttons. holder_auto_serve sets its auto serve
    // flag. taken is the expected result for machine 1.
    QTest::addColumn<bool>("holder_idle");
    QTest::addColumn<bool>("holder_auto_serve");
    QTest::addColumn<bool>("taken");

    QTest::newRow("idle holder gives the port up") << true << false << true;
    QTest::newRow("auto-serve holder gives the port up") << false << true << true;
    QTest::newRow("holder in a manual transfer keeps it") << false << false << false;
}

void TestPortLayer::ensure_port_open_rules()
{
    QFETCH(bool, holder_idle);
    QFETCH(bool, holder_auto_serve);
    QFETCH(bool, taken);

    PortSystem s;
    s.pty_for_com(4);
    s.add_machine("Lathe", machine_keys(4));
    s.add_machine("Mill", machine_keys(4));
    QVERIFY(s.start(true));
    QVERIFY(s.open(0));  // machine 0 holds COM4
    // Enabled transfer buttons mark the holder as idle. The third row leaves them disabled and
    // auto serve off, which stands for a manual transfer in progress.
    s.sys.view(0)->set_transfer_buttons_enabled(holder_idle);
    machine_record(0).auto_dnc_flag = holder_auto_serve;

    // The result of ensure_port_open tells whether machine 1 got the port. The open states checked
    // after settle must agree with it.
    QCOMPARE(ensure_port_open(1), taken);
    settle();
    QCOMPARE(s.open(1), taken);
    QCOMPARE(s.open(0), !taken);
    if (taken) {
        QVERIFY(s.statuses(0).contains("Duplicate Port: COM4"));
    } else {
        // When the holder keeps the port, only the requesting machine gets the duplicate message.
        QCOMPARE(s.statuses(1).last(), QString("Duplicate Port: COM4"));
        QVERIFY(!s.statuses(0).contains("Duplicate Port: COM4"));
    }
}

void TestPortLayer::ensure_port_open_without_device()
{
    PortSystem s;
    s.app_keys["ComPort7"] = "/dev/ttyTolvaneMissing7";
    s.add_machine("M1", machine_keys(7));
    QVERIFY(s.start());
    // With no device behind COM7, ensure_port_open fails. It reports the same reason as a failed
    // open at start-up.
    QVERIFY(!ensure_port_open(0));
    QCOMPARE(s.statuses(0).last(),
             QString("Cannot Initialize Serial Port: COM7 (/dev/ttyTolvaneMissing7: No such file or directory)"));
    QCOMPARE(s.port_status(0), QString("Not Connected"));
}

void TestPortLayer::vanished_device_and_reopen()
{
    {
        PortSystem s;
        PtyPair& pty = s.pty_for_com(1);
        s.add_machine("M1", machine_keys(1));
        QVERIFY(s.start());
        QVERIFY(s.open(0));
        // Closing the master hangs up the line. The status line must fall to "Not Connected" by
        // itself within five seconds.
        pty.close_master();  // the adapter is unplugged
        QTRY_COMPARE_WITH_TIMEOUT(s.sys.view(0)->port_status(), QString("Not Connected"), 5000);
        // Its device name is gone too. (The closed terminal's name could be
        // taken over by another process's new terminal.)
        QVERIFY(ProfileFile(dnc_ini_path()).write_string("Tolvane", "ComPort1", "/nonexistent/ttyUSB0"));
        QVERIFY(!s.open(0));
        QVERIFY(s.statuses(0).contains("COM1 Not Connected"));
    }
    {
        PortSystem s;
        s.use_scripted_ports();
        s.add_machine("M1", machine_keys(1));
        QVERIFY(s.start());
        ScriptedSerialPort* port = s.port(0);
        const int opens = port->open_count();
        port->set_present(false);
        // The second argument is true here, and this error closes the port. The framing error
        // below passes false, and the port stays open.
        port->inject_error("unplugged", true);
        QTRY_COMPARE_WITH_TIMEOUT(s.sys.view(0)->port_status(), QString("Not Connected"), 5000);
        // The next port set-up opens it again.
        port->set_present(true);
        // Once the device is present again, prepare_port opens it exactly once more and restores
        // the 9600-baud status line.
        QVERIFY(prepare_port(0));
        QCOMPARE(port->open_count(), opens + 1);
        QVERIFY(s.port_status(0).startsWith("9600 Baud"));
        // A line error changes nothing.
        port->inject_error("framing", false);
        // The check waits until the port's events have been handled, so the assertions after it
        // see the error's effect.
        QVERIFY(port->wait_events_handled(5000));
        QVERIFY(port->is_open());
        QVERIFY(s.port_status(0).startsWith("9600 Baud"));
    }
}

void TestPortLayer::break_and_modem_status()
{
    PortSystem s;
    s.use_scripted_ports();
    s.add_machine("M1", machine_keys(1, 1));
    QVERIFY(s.start());
    ScriptedSerialPort* port = s.port(0);
    // The break message is checked with QTRY, because it reaches the view's statuses only after
    // the event is handled.
    port->inject_break();
    QVERIFY(port->wait_events_handled(5000));
    QTRY_COMPARE_WITH_TIMEOUT(s.sys.view(0)->statuses.last(), QString("Break signal detected..."), 5000);

    port->set_cts(false);
    // read_cts both returns the CTS level and copies it into the record's xon flag, as the two
    // checks after each change show.
    QVERIFY(!read_cts(0));
    QVERIFY(!machine_record(0).xon);
    port->set_cts(true);
    QVERIFY(read_cts(0));
    QVERIFY(machine_record(0).xon);

    port->set_output_queue(48);
    // With 48 bytes queued, the reported free space is 2000.
    QCOMPARE(output_free_space(0), 2000);
    port->set_output_queue(5000);
    // A queue of 5000 bytes gives 0 free space rather than a negative value. A closed port also
    // reports 0 and reads CTS as low.
    QCOMPARE(output_free_space(0), 0);
    close_port(0);
    QCOMPARE(output_free_space(0), 0);
    QVERIFY(!read_cts(0));
}

void TestPortLayer::adapter_detection()
{
    PortSystem s;
    s.use_scripted_ports();
    s.add_machine("M1", machine_keys(1));
    QVERIFY(s.start());
    ScriptedSerialPort* port = s.port(0);
    SerialDeviceInfo info;
    info.description = "USB-Serial Controller";
    info.driver = "Prolific";
    info.service = "pl2303";
    // The driver and service fields identify a Prolific adapter, which is expected as class 0 with
    // the name "PROLIFIC".
    port->set_device_info(info);
    QVERIFY(open_port(0));
    QCOMPARE(app().usb_adapter_class.load(), 0);
    QCOMPARE(usb_adapter_name(), QString("PROLIFIC"));

    info = {};
    info.manufacturer = "FTDI";
    port->set_device_info(info);
    // The port is closed and reopened so that the new device info is read on open. A manufacturer
    // of FTDI alone gives class 1.
    close_port(0);
    QVERIFY(open_port(0));
    QCOMPARE(app().usb_adapter_class.load(), 1);
    QCOMPARE(usb_adapter_name(), QString("FTDI"));
}

void TestPortLayer::com_port_list()
{
    FakeSysfs sysfs;
    // The second argument is the UART value recorded in the fake sysfs. ttyS1's "0" keeps COM2 out
    // of the list.
    sysfs.add_platform_uart("ttyS0", "4");
    sysfs.add_platform_uart("ttyS1", "0");  // no UART behind COM2
    sysfs.add_usb_serial("ttyUSB0", "ftdi_sio", "FTDI", "FT232R USB UART", 1);
    sysfs.add_usb_serial("ttyACM0", "cdc_acm", "Arduino", "Arduino Uno", 2);

    PortSystem s;
    s.use_scripted_ports();
    s.app_keys["ComPort3"] = "/dev/ttyUSB0";
    // COM5 names a device that sysfs does not show. It is expected in neither the list nor the
    // present ports.
    s.app_keys["ComPort5"] = "/dev/ttyUSB9";  // not plugged in
    s.add_machine("M1", machine_keys(3));
    QVERIFY(s.start());

    // The list starts with a stale entry, which the expected result does not contain, so
    // list_com_ports must replace the old contents.
    QStringList list{"stale entry"};
    list_com_ports(list, sysfs.root());
    // A configured or standard device is listed under its COM number with a description. An
    // unconfigured USB device is listed by its device path and product name.
    QCOMPARE(list, QStringList({"COM1: = Serial Port (/dev/ttyS0)", "COM3: = FT232R USB UART (/dev/ttyUSB0)",
                                "/dev/ttyACM0: = Arduino Uno"}));
    // Only COM1 and COM3 count as present: ttyS1 has no UART and COM5's device is absent.
    QCOMPARE(present_com_ports(sysfs.root()), QList<int>({1, 3}));
}

QTEST_GUILESS_MAIN(TestPortLayer)
#include "test_port_layer.moc"
