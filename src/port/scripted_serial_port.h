#pragma once
// A serial port driven by a test script: it records every write and line
// change, and the test injects received bytes, breaks, CTS changes and
// errors, which are raised on the port's own event thread like a real port's.
// It models what a pseudo-terminal lacks: the modem lines (DTR, RTS, CTS) and
// an output queue whose depth the test controls.

#include <QStringList>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "port/serial_port.h"

namespace tolvane {

class ScriptedSerialPort final : public SerialPort {
public:
    ScriptedSerialPort();
    ~ScriptedSerialPort() override;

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

    // --- The test's side ---------------------------------------------------

    // Whether open() succeeds (the device is there), and the error otherwise.
    void set_present(bool present, const QString& error = QStringLiteral("No such device"));
    void set_device_info(const SerialDeviceInfo& info);

    // Events, raised on the event thread in the order injected. Ignored while closed.
    void inject_received(const QByteArray& bytes);
    void inject_break();
    void inject_error(const QString& message, bool device_lost);
    // The control's CTS line. A change is raised while CTS is watched.
    void set_cts(bool on);

    // Waits until every injected event has been handled (true) or the timeout.
    bool wait_events_handled(int timeout_ms) const;

    bool dtr() const;
    bool rts() const;
    bool watching_cts() const;
    bool high_priority() const;
    // True after act_as_xoff_received() until act_as_xon_received().
    bool output_held() const;

    // Everything written since open (or the last take_written()).
    QByteArray written() const;
    QByteArray take_written();
    // Waits until at least `count` bytes have been written since the last take.
    bool wait_written(int count, int timeout_ms) const;
    // While blocked, write() waits (as a driver with a full buffer does)
    // until unblocked or the port closes.
    void block_writes(bool blocked);

    // The output queue: its depth is what the test sets; with grows_with_writes
    // every write adds to it, and drain_output() takes bytes off.
    void set_output_queue(int queued);
    void set_queue_grows_with_writes(bool grows);
    void drain_output(int count);

    // A log of the operations that change the line or the driver, such as
    // "open", "close", "dtr 1", "rts 0", "xon", "xoff", "purge input",
    // "purge output", "settings".
    QStringList operations() const;
    void clear_operations();
    int open_count() const;

    struct Session;

private:
    void log(const QString& op);
    void post(std::function<void(const SerialPortEvents&)> event);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    SerialSettings settings_;
    SerialPortEvents events_;
    std::shared_ptr<Session> session_;
    SerialDeviceInfo device_info_;
    bool present_ = true;
    QString present_error_;
    QString last_error_;
    bool high_priority_ = false;
    bool watch_cts_ = false;
    bool dtr_ = false;
    bool rts_ = false;
    bool cts_ = true;
    bool output_held_ = false;
    bool writes_blocked_ = false;
    bool queue_grows_ = false;
    int output_queue_ = 0;
    unsigned wake_generation_ = 0;
    QByteArray written_;
    QByteArray unclaimed_;
    QStringList operations_;
    int open_count_ = 0;
};

}  // namespace tolvane
