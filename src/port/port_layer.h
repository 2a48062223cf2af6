#pragma once
// The port layer: every machine's serial port is configured from the
// machine's settings, opened with the line and flow-control signals its
// handshake needs, prepared for the action the operator started, reported in
// the frame's status line, and kept off a port that another machine holds.
//
// Each operation takes the machine index first. Creating, configuring,
// opening, closing and the status line run on the main thread; the port's
// events run on its own thread.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace tolvane {

class SerialPort;

// "COM n" as a device path: [Tolvane] ComPort<n> in dnc.ini, else /dev/ttyS<n-1>.
QString com_port_device(int com_port);

// The port object for a machine: with its events connected and high priority
// asked for. The machine table's create_port hook.
std::shared_ptr<SerialPort> make_machine_port(int current_machine);
// Replaces the back end that make_machine_port builds on (tests); an empty
// function restores the standard one (a terminal device or a network device
// server, by the device name at each open).
void set_serial_port_factory(std::function<std::shared_ptr<SerialPort>()> factory);

// Creates the machine's port object (tagged with the index), connects its
// events (received bytes to the receive engine, break to a status note, CTS
// changes to the send engine's CTS handling, a lost device to the status line)
// and asks for high priority while it is open.
void create_port(int current_machine);
// Applies the machine's settings to the port; unsupported values keep the
// port's previous ones.
void configure_port(int current_machine);
// Configures and opens the port, applies the handshake's flow control and
// reports; true when the port is open. A port that does not open is opened
// again as soon as its device is there (port_return.h).
bool open_port(int current_machine);
// Sets the port up for the pending Send, Receive or Clear; false when the
// port cannot be opened.
bool prepare_port(int current_machine);
// Closes the port on purpose: the machine no longer waits for it to come back.
void close_port(int current_machine);
// Machine 0 in single-machine mode, every machine otherwise.
void close_all_ports();
// Multi-machine mode: opens every machine's port, in index order; a machine
// whose port number a lower index already uses keeps its port closed. An
// auto-serve machine whose port opened waits for requests; one whose port did
// not open does so once its port comes back.
void open_all_ports();
// For the machine that has just become current: takes the port from idle
// machines sharing it and opens it. True when the machine is ready.
bool ensure_port_open(int current_machine);

// The status line text for the machine's port, as display_comm_settings_line
// shows it (no message shown).
QString comm_settings_line(int current_machine);
void display_comm_settings_line(int current_machine);
void comm_ready(int current_machine);
// "Cannot Initialize Serial Port: COM1 (/dev/ttyUSB0: Permission denied)":
// the COM number, the device and the system's reason of the last failed open.
QString cannot_initialize_text(int current_machine);

// send_xoff (XOFF through the byte writer) lives with the byte writer in
// control_strings.h.
// Output buffer size minus the bytes waiting in it (0 when closed).
int output_free_space(int current_machine);
// CTS from the modem status; sets xon to it and updates the XON lamp.
bool read_cts(int current_machine);

// One entry per serial port present: "COM" n ": = " description for ports
// that a COM number maps to, then the other serial devices as path ": = "
// description.
void list_com_ports(QStringList& list, const QString& sysfs_root = QStringLiteral("/sys"));
// The COM numbers whose device is present, ascending.
QList<int> present_com_ports(const QString& sysfs_root = QStringLiteral("/sys"));

// Classifies the adapter of the machine's opened port: usb_adapter_class and
// the adapter name (usb_adapter_name()).
void detect_usb_adapter(int current_machine);
QString usb_adapter_name();

// The name of the handshake in the status line (0 "xon", 1 "none", 2 "hwx",
// 3 "dtr", 4 "cts").
QString handshake_name(int comm_handshake);

// Installs create_port and the port operations into the machine table's hooks.
void install_port_hooks();

}  // namespace tolvane
