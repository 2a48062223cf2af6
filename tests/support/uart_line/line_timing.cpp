/*
 * Works out how long one character occupies the wire from the descriptor's termios2 settings, and
 * sorts terminal ioctl requests by when their new settings apply.
 */
#include "line_timing.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace uart_line {

long long char_time_ns(int fd)
{
    struct termios2 t {};
    // The raw system call: this library wraps ioctl() itself.
    if (syscall(SYS_ioctl, fd, TCGETS2, &t) != 0)
        return 1000000000LL * 10 / 9600;
    // Example: 4800 7E2 gives 1 + 7 + 1 parity + 2 stop = 11 bits.
    int bits = 1;  // start bit
    switch (t.c_cflag & CSIZE) {
    case CS5: bits += 5; break;
    case CS6: bits += 6; break;
    case CS7: bits += 7; break;
    default: bits += 8; break;
    }
    if (t.c_cflag & PARENB)
        bits += 1;
    bits += (t.c_cflag & CSTOPB) ? 2 : 1;
    // A zero output speed falls back to 9600 so the division never divides by zero; 9600 8N1 then
    // yields 1041666 ns, truncated.
    const long long baud = t.c_ospeed > 0 ? t.c_ospeed : 9600;
    return 1000000000LL * bits / baud;
}

SettingsRequest classify_settings_request(unsigned long request)
{
    switch (request) {
    case TCSETS:
    case TCSETA:
    case TCSETS2:
        return SettingsRequest::Now;
    case TCSETSW:
    case TCSETSF:
    case TCSETAW:
    case TCSETAF:
    case TCSETSW2:
    case TCSETSF2:
        return SettingsRequest::AfterDrain;
    default:
        return SettingsRequest::None;
    }
}

}  // namespace uart_line
