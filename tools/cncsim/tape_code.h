#pragma once

#include <cstdint>

// Control characters and the ISO tape code as a machine control uses them on its
// serial line.
namespace tolvane::cncsim {

inline constexpr std::uint8_t kNul = 0;
inline constexpr std::uint8_t kEtx = 3;
inline constexpr std::uint8_t kEot = 4;
inline constexpr std::uint8_t kLf = 10;
inline constexpr std::uint8_t kCr = 13;
inline constexpr std::uint8_t kDc1 = 17;  // XON: start or resume sending
inline constexpr std::uint8_t kDc2 = 18;  // leader: data follows
inline constexpr std::uint8_t kDc3 = 19;  // XOFF: hold sending
inline constexpr std::uint8_t kDc4 = 20;  // end of the program

// ISO code: every 7-bit character goes out with even parity over 8 bits (bit 7 is
// the parity bit); codes from 128 up are left as they are.
std::uint8_t with_even_parity(std::uint8_t c);

// True when the byte holds an even number of 1 bits.
bool has_even_parity(std::uint8_t b);

}  // namespace tolvane::cncsim
