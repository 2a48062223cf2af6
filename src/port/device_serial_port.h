#pragma once
// A machine's serial port, whatever its device name names: a terminal
// device (PosixSerialPort) or a network device server (NetworkSerialPort,
// rfc2217://HOST:PORT or tcp://HOST:PORT). The back end is chosen at each
// open from the device name in the settings, so a COM port that the
// operator moves from an adapter to a device server (or back) needs no new
// port object. Everything else is passed on to the back end as it is.

#include <memory>
#include <mutex>

#include "port/serial_port.h"

namespace tolvane {

class DeviceSerialPort final : public SerialPort {
public:
    DeviceSerialPort();

    SerialSettings settings() const override { return current()->settings(); }
    void set_settings(const SerialSettings& settings) override { current()->set_settings(settings); }
    void set_events(SerialPortEvents events) override;
    void set_high_priority(bool on) override;

    bool open() override;
    void close() override { current()->close(); }
    bool is_open() const override { return current()->is_open(); }
    QString last_error() const override { return current()->last_error(); }

    bool set_dtr(bool on) override { return current()->set_dtr(on); }
    bool set_rts(bool on) override { return current()->set_rts(on); }
    bool cts() const override { return current()->cts(); }
    void watch_cts(bool on) override;

    bool act_as_xon_received() override { return current()->act_as_xon_received(); }
    bool act_as_xoff_received() override { return current()->act_as_xoff_received(); }
    bool purge_input() override { return current()->purge_input(); }
    bool purge_output() override { return current()->purge_output(); }

    QByteArray read_all() override { return current()->read_all(); }
    bool write(const QByteArray& bytes) override { return current()->write(bytes); }
    int output_queue() const override { return current()->output_queue(); }
    bool wait_output_at_most(int max_queued, const std::function<bool()>& stop) override
    {
        return current()->wait_output_at_most(max_queued, stop);
    }
    void wake_waiters() override { current()->wake_waiters(); }

    SerialDeviceInfo device_info() const override { return current()->device_info(); }

    // True while the back end is the network one.
    bool on_network() const;

private:
    std::shared_ptr<SerialPort> current() const;

    mutable std::mutex mutex_;
    std::shared_ptr<SerialPort> backend_;
    bool network_ = false;
    SerialPortEvents events_;
    bool high_priority_ = false;
    bool watch_cts_ = false;
};

}  // namespace tolvane
