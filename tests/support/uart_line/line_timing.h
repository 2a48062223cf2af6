#pragma once
// The time one character takes on the wire, from the terminal settings of
// the descriptor: start bit, data bits (CS5 to CS8), parity bit (PARENB)
// and stop bits (CSTOPB), at the output speed. Kept apart from the other
// files because the kernel's termios2 header clashes with <termios.h>.

namespace uart_line {

// Nanoseconds per character; the default (9600 baud 8N1) when the
// settings cannot be read.
long long char_time_ns(int fd);

// What a terminal ioctl request means to the line.
enum class SettingsRequest {
    None,       // not a settings change
    Now,        // TCSETS, TCSETA, TCSETS2: takes effect at once
    AfterDrain  // TCSETSW, TCSETSF and kin: the driver waits for the output first
};
SettingsRequest classify_settings_request(unsigned long request);

}  // namespace uart_line
