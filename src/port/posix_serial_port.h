#pragma once
// A serial port on a Linux terminal device (termios): real UARTs, USB-serial
// adapters and pseudo-terminals. The port runs in raw mode (no echo, no
// CR/LF translation, no signals) with breaks marked in the input stream.
//
// Each open owns a Session: the file descriptor, an event thread sleeping in
// poll() and, while CTS changes are watched on a driver that can wait for
// them (TIOCMIWAIT), a CTS waiter thread. A device that goes away ends the
// session; the port then counts as closed until it is opened again.

#include <condition_variable>
#include <memory>
#include <mutex>

#include "port/serial_port.h"

namespace tolvane {

class PosixSerialPort final : public SerialPort {
public:
    PosixSerialPort();
    ~PosixSerialPort() override;
    PosixSerialPort(const PosixSerialPort&) = delete;
    PosixSerialPort& operator=(const PosixSerialPort&) = delete;

    SerialSettings settings() const override;
    void set_settings(const SerialSettings& settings) override;
    void set_events(SerialPortEvents events) override;
    void set_high_priority(bool on) override;

    bool open() override;
    void close() override;
    bool is_open() const override;
    QString last_error() const override;

    bool set_dtr(bool on) override;
    bool set_rts(bool on) override;
    bool cts() const override;
    void watch_cts(bool on) override;

    bool act_as_xon_received() override;
    bool act_as_xoff_received() override;
    bool purge_input() override;
    bool purge_output() override;

    QByteArray read_all() override;
    bool write(const QByteArray& bytes) override;
    int output_queue() const override;
    bool wait_output_at_most(int max_queued, const std::function<bool()>& stop) override;
    void wake_waiters() override;

    SerialDeviceInfo device_info() const override;

    // The sysfs tree that device information is read from (tests).
    void set_sysfs_root(const QString& root);

    struct Session;

private:
    std::shared_ptr<Session> session() const;
    void set_error(const QString& text);

    mutable std::mutex mutex_;  // guards the members below
    SerialSettings settings_;
    SerialPortEvents events_;
    std::shared_ptr<Session> session_;
    QString last_error_;
    QString sysfs_root_ = QStringLiteral("/sys");
    SerialDeviceInfo device_info_;
    bool high_priority_ = false;
    bool watch_cts_ = false;

    // Waiters of wait_output_at_most.
    std::mutex wait_mutex_;
    std::condition_variable wait_cv_;
    unsigned wake_generation_ = 0;
};

}  // namespace tolvane
