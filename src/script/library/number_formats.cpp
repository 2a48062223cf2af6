#include "script/library/number_formats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tolvane {

namespace {

double power_of_ten(int n)
{
    double p = 1.0;
    for (int k = 0; k < n; ++k)
        p *= 10.0;
    return p;
}

// Fixed text with `decimals` places of a value already rounded to them; a
// result that rounds to zero carries no minus sign.
QString fixed_text(double rounded, int decimals)
{
    if (rounded == 0.0)
        rounded = 0.0;  // -0.0 becomes 0.0
    return QString::number(rounded, 'f', decimals);
}

}  // namespace

double round_decimals(double v, int decimals)
{
    if (!std::isfinite(v))
        return v;
    const double scale = power_of_ten(decimals);
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", v * scale);
    const double cleaned = std::strtod(text, nullptr);
    if (std::fabs(cleaned) >= 1e15)
        return v;  // no places left to round at this magnitude
    return std::round(cleaned) / scale;
}

QString format_number(double v)
{
    QString s = fixed_text(round_decimals(v, 4), 4).trimmed();
    if (s.isEmpty())
        s = QStringLiteral("0");
    while (s.endsWith(QLatin1Char('0')))
        s.chop(1);
    if (s.endsWith(QLatin1Char('.')))
        s += QLatin1Char('0');
    return s;
}

QString format_general(double v)
{
    QString s;
    const double a = std::fabs(v);
    if (v == 0.0) {
        s = QStringLiteral("0");
    } else if (!std::isfinite(v)) {
        s = QString::number(v);
    } else if (a >= 1e-5 && a < 1e15) {
        // Fixed form with 15 significant digits, trailing zeros dropped.
        const int int_digits = int(std::floor(std::log10(a))) + 1;
        const int decimals = std::max(0, 15 - int_digits);
        s = QString::number(v, 'f', decimals);
        if (s.contains(QLatin1Char('.'))) {
            while (s.endsWith(QLatin1Char('0')))
                s.chop(1);
            if (s.endsWith(QLatin1Char('.')))
                s.chop(1);
        }
    } else {
        // Exponent form: mantissa with up to 15 digits, "E", the exponent
        // without "+" or leading zeros.
        char text[64];
        std::snprintf(text, sizeof text, "%.14E", v);
        const QString t = QString::fromLatin1(text);
        const qsizetype e = t.indexOf(QLatin1Char('E'));
        QString mantissa = t.left(e);
        while (mantissa.endsWith(QLatin1Char('0')))
            mantissa.chop(1);
        if (mantissa.endsWith(QLatin1Char('.')))
            mantissa.chop(1);
        s = mantissa + QLatin1Char('E') + QString::number(t.mid(e + 1).toInt());
    }
    if (!s.contains(QLatin1Char('.')))
        s += QLatin1Char('.');
    return s;
}

QString format_implied_decimals(double v, int decimals)
{
    decimals = std::clamp(decimals, 0, 4);
    QString s = fixed_text(round_decimals(v, decimals), decimals).trimmed();
    s.remove(QLatin1Char('.'));
    return s;
}

}  // namespace tolvane
