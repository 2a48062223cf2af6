#pragma once
// Baud rates for which termios has no Bnnn constant (14400, 56000, 128000,
// 256000) go through the kernel's arbitrary-rate interface (termios2 with
// BOTHER). Kept in its own file: <asm/termbits.h> clashes with <termios.h>.

namespace tolvane {

// Sets input and output speed of the open terminal `fd` to `baud`; leaves
// every other setting alone. False with errno set when the driver refuses.
bool set_arbitrary_baud(int fd, int baud);

// The output speed the driver holds for `fd` in baud; -1 when it cannot tell.
int current_baud(int fd);

}  // namespace tolvane
