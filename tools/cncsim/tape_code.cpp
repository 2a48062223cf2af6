/*
 * Sets and tests ISO even parity; only 7-bit codes with an odd bit count gain bit 7.
 */
#include "tape_code.h"

#include <bit>

namespace tolvane::cncsim {

std::uint8_t with_even_parity(std::uint8_t c)
{
    if (c < 128 && std::popcount(c) % 2 != 0)
        return static_cast<std::uint8_t>(c | 0x80);
    return c;
}

bool has_even_parity(std::uint8_t b)
{
    return std::popcount(b) % 2 == 0;
}

}  // namespace tolvane::cncsim
