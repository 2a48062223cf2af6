#pragma once
// Tolvane on D-Bus: the service org.quenby.Tolvane with the automation
// object /Tolvanex, the event source /TolvaneE and the control of named
// machines /Control, on the session bus (or the system bus for a system
// service). Without a bus the objects stay off and start() says why; the
// rest of the system runs on.
//
// Create it before start_system, so that it sees the machines' first status
// texts, and start it once the system runs. Destroy it after the machines
// have closed (close_system) or while no SendLine is in progress. Main thread.

#include "remote/automation_options.h"

#include <QDBusConnection>
#include <QString>
#include <memory>

namespace tolvane::automation {

class Control;
class EventsSource;
class LineSender;
class StatusBoard;
class Tolvanex;
class TransferWatch;

class AutomationService {
public:
    explicit AutomationService(AutomationOptions options = {});
    ~AutomationService();
    AutomationService(const AutomationService&) = delete;
    AutomationService& operator=(const AutomationService&) = delete;

    // Registers the objects and takes the service name on `connection`.
    // Returns an empty text, or the one status note that says why automation
    // is off.
    QString start(QDBusConnection connection);
    // The same on the session bus, or the system bus.
    QString start_on_bus(bool system_bus);
    bool running() const { return running_; }

private:
    AutomationOptions options_;
    std::unique_ptr<StatusBoard> board_;
    std::unique_ptr<TransferWatch> transfers_;
    std::unique_ptr<LineSender> lines_;
    std::unique_ptr<Tolvanex> tolvanex_;
    std::unique_ptr<EventsSource> events_;
    std::unique_ptr<Control> control_;
    std::unique_ptr<QDBusConnection> connection_;
    bool running_ = false;
};

// Registers the D-Bus types of automation (the machine list) with QtDBus;
// clients call it before they read the list.
void register_automation_types();

}  // namespace tolvane::automation
