#pragma once
// One serial line as the engines see it. A SerialPort is configured with a
// SerialSettings record, opened, written from any thread, and raises its
// events on its own event thread, one at a time and in arrival order.
//
// Back ends: PosixSerialPort (termios devices and pseudo-terminals) and
// ScriptedSerialPort (tests: records writes, injects events, models modem
// lines).

#include <QByteArray>
#include <QChar>
#include <QString>
#include <atomic>
#include <functional>

namespace tolvane {

enum class Parity : char { None = 'N', Odd = 'O', Even = 'E' };

// How the DTR and RTS lines are driven while the port is open.
enum class DtrControl { Off, On, Handshake };
enum class RtsControl { Off, On, Handshake, Toggle };

// XON/XOFF handled by the driver. Output: the driver holds output after a
// received XOFF (DC3) until XON (DC1). Input: the driver sends XOFF/XON when
// its input buffer fills and drains.
enum class XonXoffMode { Off, Input, Output, Both };

struct SerialSettings {
    QString device_name;  // e.g. /dev/ttyUSB0
    int baud_rate = 9600;
    int data_bits = 8;  // 7 or 8
    Parity parity = Parity::None;
    int stop_bits = 1;  // 1 or 2
    int input_buffer_size = 4096;
    int output_buffer_size = 2048;
    // 0 and 0: a write returns only when all its bytes have been handed to the driver.
    int write_timeout_constant = 0;
    int write_timeout_multiplier = 0;
    DtrControl dtr_control = DtrControl::Off;
    RtsControl rts_control = RtsControl::Off;
    bool cts_output_flow = false;  // hold output while CTS is low
    XonXoffMode xon_xoff = XonXoffMode::Off;
};

// The baud rates a port accepts (110 ... 256000).
bool is_supported_baud_rate(int rate);
bool is_supported_data_bits(int bits);
bool is_supported_stop_bits(int bits);
// 'E', 'O', 'N' (any case) to a parity; false for anything else.
bool parity_from_char(QChar c, Parity* out);

// What the system knows about the device behind an open port. On Linux:
// description = USB product string (or the kind of port), manufacturer = USB
// manufacturer string, service = kernel driver (pl2303, ftdi_sio, ch341, ...),
// driver = the vendor that driver belongs to (Prolific, FTDI, ...).
struct SerialDeviceInfo {
    QString path;
    QString description;
    QString driver;
    QString manufacturer;
    QString service;
};

// Handlers for the events of a port. They run on the port's event thread.
// Set them before open(); any of them may be left empty.
struct SerialPortEvents {
    // Everything that was waiting, in one batch.
    std::function<void(const QByteArray& bytes)> received;
    std::function<void()> break_received;
    // Raised only while watch_cts(true) is in effect.
    std::function<void(bool cts)> cts_changed;
    // device_lost: the device went away (unplugged, hung up); the port is
    // closed now and is_open() reports false.
    std::function<void(const QString& message, bool device_lost)> error;
};

class SerialPort {
public:
    virtual ~SerialPort() = default;

    // The index of the machine that owns the port.
    int tag() const { return tag_; }
    void set_tag(int tag) { tag_ = tag; }

    // Configuration. While the port is open a new setting takes effect at once.
    virtual SerialSettings settings() const = 0;
    virtual void set_settings(const SerialSettings& settings) = 0;
    virtual void set_events(SerialPortEvents events) = 0;
    // While open: the process at a raised priority and the event thread at the
    // highest one, each only as far as the system permits (never an error).
    virtual void set_high_priority(bool on) = 0;

    // Opens the device named in the settings; false (and last_error()) on failure.
    virtual bool open() = 0;
    // Stops the event thread and closes the device. No event starts after
    // close() returns; a handler already running finishes on its own. Safe
    // from any thread, including inside an event handler (whose caller keeps
    // the port alive until the handler returns).
    virtual void close() = 0;
    virtual bool is_open() const = 0;
    virtual QString last_error() const = 0;

    // Line signals; ignored (false) while the port is closed.
    virtual bool set_dtr(bool on) = 0;
    virtual bool set_rts(bool on) = 0;
    // CTS from the modem status. A device without modem lines (a
    // pseudo-terminal) reports CTS as high.
    virtual bool cts() const = 0;
    // CTS-change events while on; off by default so an idle port costs nothing.
    virtual void watch_cts(bool on) = 0;

    // The driver acts as if XON (resume output) or XOFF (hold output) had
    // been received.
    virtual bool act_as_xon_received() = 0;
    virtual bool act_as_xoff_received() = 0;

    virtual bool purge_input() = 0;
    virtual bool purge_output() = 0;

    // Bytes waiting that no received event has taken (useful only without a
    // received handler, which takes everything as it arrives).
    virtual QByteArray read_all() = 0;

    // Writes from several threads are serialised. A write returns when all
    // bytes are with the driver; false when the port closes or fails first.
    virtual bool write(const QByteArray& bytes) = 0;
    bool write_byte(char byte) { return write(QByteArray(1, byte)); }

    // Bytes waiting in the driver's output queue, and the configured output
    // buffer size.
    virtual int output_queue() const = 0;
    int output_buffer_size() const { return settings().output_buffer_size; }

    // Sleeps until at most max_queued bytes wait in the output queue (true),
    // or until stop() returns true, or the port closes (false). stop is
    // checked at least every 20 ms and at once after wake_waiters().
    virtual bool wait_output_at_most(int max_queued, const std::function<bool()>& stop) = 0;
    virtual void wake_waiters() = 0;

    // Device information of the opened port (empty fields when unknown).
    virtual SerialDeviceInfo device_info() const = 0;

private:
    std::atomic<int> tag_{0};
};

}  // namespace tolvane
