#pragma once
// A serial port on a network device server, named rfc2217://HOST:PORT or
// tcp://HOST:PORT (core/device_server_address.h). The bytes travel over TCP;
// with RFC 2217 the line settings, DTR and RTS, flow control and purges go to
// the server as Telnet COM port commands, and its modem-line and line-state
// notifications become CTS, break and line-error events. A raw TCP server
// holds its line settings itself.
//
// The port behaves as a local one towards the engines: open() never waits
// for the network (the connection is made on the port's event thread; until
// it stands, written bytes wait), a connection that ends is reported as a
// device that went away, and output is paced at the line's rate so that a
// DC3 stops the far wire within a few characters, however much the network
// and the server could buffer (line_pacer.h). XON/XOFF "by the driver" is
// done here: with it on, received DC1/DC3 release/hold the output and are
// not passed on, and an RFC 2217 server is asked to do the same on its line.

#include <condition_variable>
#include <memory>
#include <mutex>

#include "port/serial_port.h"

namespace tolvane {

class NetworkSerialPort final : public SerialPort {
public:
    NetworkSerialPort();
    ~NetworkSerialPort() override;
    NetworkSerialPort(const NetworkSerialPort&) = delete;
    NetworkSerialPort& operator=(const NetworkSerialPort&) = delete;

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

    // Off: bytes go to the network as fast as it takes them, not at the
    // line's rate (measurements). Takes effect at the next open.
    void set_pacing(bool on);
    // True once the connection stands (false while it is being made).
    bool connected() const;

    struct Session;

private:
    std::shared_ptr<Session> session() const;
    void set_error(const QString& text);

    mutable std::mutex mutex_;  // guards the members below
    SerialSettings settings_;
    SerialPortEvents events_;
    std::shared_ptr<Session> session_;
    QString last_error_;
    SerialDeviceInfo device_info_;
    bool high_priority_ = false;
    bool watch_cts_ = false;
    bool pacing_ = true;

    std::mutex wait_mutex_;
    std::condition_variable wait_cv_;
    unsigned wake_generation_ = 0;
};

}  // namespace tolvane
