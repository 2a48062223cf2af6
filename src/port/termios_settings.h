#pragma once
// SerialSettings in termios terms: raw mode (no echo, no CR/LF translation,
// no signals), breaks marked in the input (PARMRK), the framing, CTS output
// flow and the driver's XON/XOFF.

#include <termios.h>

#include "port/serial_port.h"

namespace tolvane {

// Sets the fields of `t` for `s`. Returns false when the baud rate has no
// Bnnn constant; the caller then sets it through set_arbitrary_baud() after
// tcsetattr(), and `t` keeps its previous speed.
bool fill_termios(termios& t, const SerialSettings& s);

}  // namespace tolvane
