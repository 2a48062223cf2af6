#pragma once
// Running a benchmark's server through the UART-like test line
// (tests/support/uart_line/): the environment that the server process
// started next inherits, so its ports on pseudo-terminals behave like
// serial chips at `baud`. Header-only: every benchmark is its own executable.

#include <QByteArray>

namespace bench_line {

// The line under the servers started from now on; baud 0 puts them back on
// the bare pseudo-terminal (at 115200 baud in their settings).
inline void use_uart_line(int baud)
{
    if (baud > 0) {
        qputenv("LD_PRELOAD", UART_LINE_LIB);
        qputenv("UART_LINE_DEVICES", "/dev/pts/*");
        qputenv("TOLVANE_TEST_BAUD", QByteArray::number(baud));
    } else {
        qunsetenv("LD_PRELOAD");
        qunsetenv("UART_LINE_DEVICES");
        qunsetenv("TOLVANE_TEST_BAUD");
    }
}

// "pseudo-terminal" or "UART-like line at N baud".
inline QByteArray line_name(int baud)
{
    return baud > 0 ? "UART-like line at " + QByteArray::number(baud) + " baud"
                    : QByteArray("bare pseudo-terminal");
}

}  // namespace bench_line
