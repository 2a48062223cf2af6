#pragma once
// Tells when a serial device that went away may be back. The kernel's
// device events reach it through udev: a terminal device added (a USB
// adapter plugged in) is told at once, once udev has made its device nodes
// and symbolic links. A timer covers what udev does not announce (a device
// name that is a link an administrator made, a pseudo-terminal, a system
// without udev). Lives on the main thread; costs nothing while stopped.

#include <QObject>
#include <QTimer>

class QSocketNotifier;
struct udev;
struct udev_monitor;

namespace tolvane {

class DeviceWatch : public QObject {
    Q_OBJECT

public:
    explicit DeviceWatch(QObject* parent = nullptr);
    ~DeviceWatch() override;
    DeviceWatch(const DeviceWatch&) = delete;
    DeviceWatch& operator=(const DeviceWatch&) = delete;

    // Starts listening (udev and the timer); the timer fires every interval_ms.
    void start(int interval_ms);
    void stop();
    bool active() const { return timer_.isActive(); }
    // True while udev's device events are listened to.
    bool listening_to_udev() const { return monitor_ != nullptr; }

Q_SIGNALS:
    // A terminal device was added or changed, or the retry interval passed.
    void devices_may_be_back();

private:
    void open_monitor();
    void close_monitor();
    void read_monitor();

    QTimer timer_;
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace tolvane
