/*
 * Wraps one SerialPort back end behind a mutex and replaces it at open() when the device name
 * moves between a device-server address and a terminal device. set_events, set_high_priority and
 * watch_cts record their value here as well as passing it on, so a newly built back end can be
 * given the same state before it opens. Every other call goes to whatever current() returns at
 * that moment.
 */
#include "port/device_serial_port.h"

#include "port/network_serial_port.h"
#include "port/posix_serial_port.h"
#include "core/device_server_address.h"

namespace tolvane {

// Starts on the terminal back end, which matches network_ being false until the first open() that
// sees a device-server name.
DeviceSerialPort::DeviceSerialPort() : backend_(std::make_shared<PosixSerialPort>()) {}

std::shared_ptr<SerialPort> DeviceSerialPort::current() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return backend_;
}

bool DeviceSerialPort::on_network() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return network_;
}

void DeviceSerialPort::set_events(SerialPortEvents events)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_ = events;
    }
    // Called after the lock is released, because current() takes the same mutex and std::mutex is
    // not recursive.
    current()->set_events(std::move(events));
}

void DeviceSerialPort::set_high_priority(bool on)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        high_priority_ = on;
    }
    current()->set_high_priority(on);
}

void DeviceSerialPort::watch_cts(bool on)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        watch_cts_ = on;
    }
    current()->watch_cts(on);
}

bool DeviceSerialPort::open()
{
    std::shared_ptr<SerialPort> port = current();
    const SerialSettings settings = port->settings();
    const bool network = names_device_server(settings.device_name);
    // Only a change of kind builds a new back end; reopening with the same kind reuses the
    // existing object.
    if (network != on_network()) {
        port->close();
        std::shared_ptr<SerialPort> next;
        if (network)
            next = std::make_shared<NetworkSerialPort>();
        else
            next = std::make_shared<PosixSerialPort>();
        // A setter that runs meanwhile stores its value under this lock and then calls current().
        // It is therefore either copied below or reaches the new back end after the swap.
        std::lock_guard<std::mutex> lock(mutex_);
        next->set_tag(tag());
        next->set_settings(settings);
        next->set_events(events_);
        next->set_high_priority(high_priority_);
        next->watch_cts(watch_cts_);
        // The old back end stays alive while a call that holds it returns.
        backend_ = next;
        network_ = network;
        port = next;
    }
    // The open runs outside the lock, on the back end in use after any swap.
    return port->open();
}

}  // namespace tolvane
