#pragma once
// How the script library writes numbers into NC lines. "." is always the
// decimal point, whatever the user's locale.

#include <QString>

namespace tolvane {

// v rounded to `decimals` places, halves away from zero. The value is first
// read to 15 significant digits, so 1.005 rounds to 1.01 as it is written,
// not as its binary neighbour 1.00499... would.
double round_decimals(double v, int decimals);

// Up to four decimals, at least one: 12.5 -> "12.5", 100 -> "100.0",
// 1.23456 -> "1.2346", -0.25 -> "-0.25", 0 -> "0.0".
QString format_number(double v);

// The shortest general form with up to 15 significant digits, followed by
// "." when it has none: 10 -> "10.", 0.5 -> "0.5". Magnitudes below 0.00001
// or of 1E15 and above take the exponent form ("1E-6.", "1.5E20.").
QString format_general(double v);

// The value rounded to `decimals` (0 ... 4) places with the decimal point
// left out: 1.5 with 3 -> "1500", 0.25 with 2 -> "025", -0.25 with 2 ->
// "-025", 7.6 with 0 -> "8".
QString format_implied_decimals(double v, int decimals);

}  // namespace tolvane
