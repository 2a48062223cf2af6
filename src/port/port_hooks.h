#pragma once
// What the port layer hands to the layers above it. The port's events go to
// the receive and send engines, a port set-up for a pending Send starts that
// send, and a machine that has just taken its port runs its Reset action.
// The layers above install these at start-up (actions/install_engines.cpp);
// a hook left empty does nothing.

#include <QByteArray>
#include <QString>

#include <functional>

namespace tolvane {

class SerialPort;

struct PortHooks {
    // Port event thread: bytes received in one batch, a line error (the
    // port stays open), a change of CTS.
    std::function<void(SerialPort&, const QByteArray&)> received;
    std::function<void(SerialPort&, const QString&)> line_error;
    std::function<void(int)> cts_changed;
    // Main thread: the port is set up for the Send action the operator
    // started; an auto-serve machine's port is open and waits for requests.
    std::function<void(int)> start_send;
    std::function<void(int)> receive_action;
    // Main thread: the machine has just taken its port (single-machine mode).
    std::function<void(int)> reset_action;
    // Main thread: the machine's port device went away (the port is closed).
    std::function<void(int)> device_lost;
};

PortHooks& port_hooks();

}  // namespace tolvane
