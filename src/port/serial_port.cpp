/*
 * Checks line parameters against the sets a port accepts and maps a parity letter to Parity. Baud
 * rates are found by linear search in a fixed table of 15 values.
 */
#include "port/serial_port.h"

#include <algorithm>
#include <array>

namespace tolvane {

namespace {
constexpr std::array<int, 15> kBaudRates = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                            19200, 38400, 56000, 57600, 115200, 128000, 256000};
}

bool is_supported_baud_rate(int rate)
{
    return std::find(kBaudRates.begin(), kBaudRates.end(), rate) != kBaudRates.end();
}

bool is_supported_data_bits(int bits) { return bits == 7 || bits == 8; }

bool is_supported_stop_bits(int bits) { return bits == 1 || bits == 2; }

// On an unknown character it returns false and leaves *out untouched. Example: 'e' upper-cases to
// 'E' and gives Parity::Even.
bool parity_from_char(QChar c, Parity* out)
{
    switch (c.toUpper().unicode()) {
    case 'E': *out = Parity::Even; return true;
    case 'O': *out = Parity::Odd; return true;
    case 'N': *out = Parity::None; return true;
    default: return false;
    }
}

}  // namespace tolvane
