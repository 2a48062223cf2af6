#include "port/port_return.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

#include <map>
#include <vector>

#include "port/device_watch.h"
#include "port/port_hooks.h"
#include "port/port_layer.h"
#include "port/serial_port.h"
#include "core/machine_table.h"
#include "core/main_thread.h"
#include "core/status.h"

namespace tolvane {

namespace {

// Main thread only. The machines waiting for their port, each with the open
// error last shown for it, so a retry that fails the same way stays quiet.
std::map<int, QString> g_waiting;
QPointer<DeviceWatch> g_watch;
int g_interval_ms = kPortReturnIntervalMs;

void update_watch()
{
    if (g_waiting.empty()) {
        if (g_watch)
            g_watch->stop();
        return;
    }
    if (!g_watch) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;  // no event loop: nothing can tell of a return
        g_watch = new DeviceWatch(app);
        QObject::connect(g_watch, &DeviceWatch::devices_may_be_back, g_watch, [] { retry_port_returns(); });
    }
    if (!g_watch->active())
        g_watch->start(g_interval_ms);
}

// One quiet attempt for machine i. It stops waiting when the port opens or
// has been opened meanwhile, and when the machine is gone.
void try_port_return(int i)
{
    if (!machine_exists(i) || machine_closing(i) || !machine(i).port || machine(i).port->is_open()) {
        g_waiting.erase(i);
        return;
    }
    SerialPort& port = *machine(i).port;
    configure_port(i);  // the device name as dnc.ini names it now
    if (!port.open()) {
        // Shown once per new reason, and only while the device is there (a
        // device that is present but refuses is worth telling; an absent
        // one is what "Not Connected" already says).
        QString& shown = g_waiting[i];
        const QString error = port.last_error();
        if (error != shown && QFileInfo::exists(port.settings().device_name)) {
            shown = error;
            note(i, cannot_initialize_text(i));
        }
        return;
    }
    g_waiting.erase(i);
    open_port(i);  // the handshake, the status line, the adapter and the ready note
    MachineSettingsRecord& r = machine_record(i);
    if (r.auto_dnc_flag && port.is_open()) {
        r.abort2 = true;
        if (const PortHooks& hooks = port_hooks(); hooks.receive_action)
            hooks.receive_action(i);
    }
}

}  // namespace

void await_port_return(int current_machine)
{
    const int i = current_machine;
    if (!on_main_thread()) {
        run_on_main([i] { await_port_return(i); });
        return;
    }
    if (!machine_exists(i) || machine_closing(i))
        return;
    if (g_waiting.find(i) == g_waiting.end()) {
        const SerialPort* port = machine(i).port.get();
        g_waiting[i] = port ? port->last_error() : QString();
    }
    update_watch();
}

void cancel_port_return(int current_machine)
{
    const int i = current_machine;
    if (!on_main_thread()) {
        run_on_main([i] { cancel_port_return(i); });
        return;
    }
    if (g_waiting.erase(i))
        update_watch();
}

bool awaiting_port_return(int current_machine)
{
    return g_waiting.find(current_machine) != g_waiting.end();
}

void retry_port_returns()
{
    std::vector<int> machines;
    for (const auto& [i, unused] : g_waiting)
        machines.push_back(i);
    for (int i : machines)
        if (g_waiting.count(i))
            try_port_return(i);
    update_watch();
}

void set_port_return_interval(int ms)
{
    g_interval_ms = ms > 0 ? ms : kPortReturnIntervalMs;
    if (g_watch && g_watch->active())
        g_watch->start(g_interval_ms);
}

}  // namespace tolvane
