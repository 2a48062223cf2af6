#include "port/device_watch.h"

#include <QSocketNotifier>

#include <cstring>

#include <libudev.h>

namespace tolvane {

DeviceWatch::DeviceWatch(QObject* parent) : QObject(parent)
{
    connect(&timer_, &QTimer::timeout, this, &DeviceWatch::devices_may_be_back);
}

DeviceWatch::~DeviceWatch() { stop(); }

void DeviceWatch::start(int interval_ms)
{
    timer_.start(interval_ms);
    if (!monitor_)
        open_monitor();
}

void DeviceWatch::stop()
{
    timer_.stop();
    close_monitor();
}

// Without udev (no library context, no netlink socket allowed) the timer
// alone does the work.
void DeviceWatch::open_monitor()
{
    udev_ = udev_new();
    if (!udev_)
        return;
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (!monitor_ || udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0) {
        close_monitor();
        return;
    }
    const int fd = udev_monitor_get_fd(monitor_);
    if (fd < 0) {
        close_monitor();
        return;
    }
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &DeviceWatch::read_monitor);
}

void DeviceWatch::close_monitor()
{
    delete notifier_;
    notifier_ = nullptr;
    if (monitor_)
        udev_monitor_unref(monitor_);
    monitor_ = nullptr;
    if (udev_)
        udev_unref(udev_);
    udev_ = nullptr;
}

// Takes every event that is waiting (the socket does not block) and tells
// once when one of them adds or changes a device.
void DeviceWatch::read_monitor()
{
    if (!monitor_)
        return;
    bool arrived = false;
    while (udev_device* device = udev_monitor_receive_device(monitor_)) {
        const char* action = udev_device_get_action(device);
        if (action && (std::strcmp(action, "add") == 0 || std::strcmp(action, "change") == 0 ||
                       std::strcmp(action, "bind") == 0))
            arrived = true;
        udev_device_unref(device);
    }
    if (arrived)
        Q_EMIT devices_may_be_back();
}

}  // namespace tolvane
