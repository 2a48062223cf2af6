/*
 * Sets up a machine's handshake when the port set-up ends. Each handshake either starts the send
 * at once through start_punch or leaves a waiting flag for a later DC1 or CTS event.
 */
#include "comm/send_start.h"

#include "comm/send_engine.h"
#include "port/serial_port.h"
#include "core/app_state.h"
#include "core/machine_table.h"
#include "core/status.h"

namespace tolvane {
namespace {

void set_driver_xon_xoff(SerialPort* port, XonXoffMode mode)
{
    // Settings are rewritten only when the mode changes.
    if (!port)
        return;
    SerialSettings s = port->settings();
    if (s.xon_xoff == mode)
        return;
    s.xon_xoff = mode;
    port->set_settings(s);
}

}  // namespace

void drip_xon_wait(int current_machine)
{
    MachineSettingsRecord& r = machine_record(current_machine);
    SerialPort* port = machine(current_machine).port.get();
    r.waiting_for_xon_to_punch = true;
    // On a class-0 adapter the driver handles XON/XOFF and holds output as if DC3 had come.
    // Otherwise the driver's XON/XOFF is turned off.
    if (app().usb_adapter_class == 0) {
        set_xon_lamp(current_machine, true);
        set_driver_xon_xoff(port, XonXoffMode::Both);
        if (port)
            port->act_as_xoff_received();
    } else {
        set_driver_xon_xoff(port, XonXoffMode::Off);
    }
    set_xon_lamp(current_machine, false);
}

void start_send_after_port_setup(int current_machine)
{
    const int i = current_machine;
    MachineSettingsRecord& r = machine_record(i);
    SerialPort* port = machine(i).port.get();
    r.waiting_for_cts_to_punch = false;
    r.send_button_flag = false;
    if (!r.SelectStart)
        highlight_line(i, 1);
    r.xon_counter = 0;
    const bool wait = r.WaitForSignalChecked;
    switch (r.comm_handshake) {
    case HandshakeXonXoff:
        set_xon_lamp(i, false);
        r.punching = false;
        r.end_program_flag = false;
        if (port)
            port->set_dtr(true);
        set_driver_xon_xoff(port, XonXoffMode::Off);
        if (wait) {
            // The send starts when the machine sends DC1 (receive event).
            r.waiting_for_xon_to_punch = true;
        } else {
            // The send starts without the machine's DC1: the driver must not
            // hold output for an earlier DC3.
            if (port)
                port->act_as_xon_received();
            set_xon_lamp(i, true);
            r.punching = true;
            r.waiting_for_xon_to_punch = false;
            start_punch(i);
        }
        break;
    case HandshakeNone:
        r.waiting_for_xon_to_punch = false;
        r.waiting_for_cts_to_punch = false;
        r.end_program_flag = false;
        if (wait) {
            r.waiting_for_xon_to_punch = true;
            set_xon_lamp(i, false);
            r.punching = false;
        } else {
            set_xon_lamp(i, true);
            start_punch(i);
        }
        break;
    case HandshakeDripXon:
        set_xon_lamp(i, true);
        r.punching = false;
        r.end_program_flag = false;
        if (port) {
            port->set_rts(true);
            port->set_dtr(true);
        }
        if (wait) {
            drip_xon_wait(i);
        } else {
            r.waiting_for_xon_to_punch = false;
            set_driver_xon_xoff(port, XonXoffMode::Both);
            if (port)
                port->act_as_xon_received();
            set_xon_lamp(i, true);
            start_punch(i);
        }
        break;
    // The DTR handshake only raises DTR here; nothing starts the send.
    case HandshakeDtr:
        if (port)
            port->set_dtr(true);
        break;
    case HandshakeRtsCts:
        r.waiting_for_xon_to_punch = false;
        r.punching = false;
        r.first_punch = true;
        if (port)
            port->watch_cts(true);
        if (wait) {
            // The send starts when CTS goes high (VaComm1Cts).
            r.waiting_for_cts_to_punch = true;
            set_xon_lamp(i, false);
        } else {
            // The machine's CTS decides from the first character on.
            set_xon_lamp(i, port ? port->cts() : true);
            // During a DNC transfer set up from the plotting program, no send starts here.
            if (!vexaro_dnc_active())
                start_punch(i);
        }
        break;
    default:
        break;
    }
}

}  // namespace tolvane
