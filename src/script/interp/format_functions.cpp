// Pascal's number and text formatting: Format, FormatFloat, FloatToStrF and
// StringReplace with their flag constants. The decimal point is always '.'
// and the thousands separator ',', whatever the locale: the texts these
// functions make usually end up in NC programs, which need the point.

#include "script/interp/builtins.h"

#include "script/interp/memory_meter.h"

#include <QLocale>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tolvane::script {

namespace {

// Number arguments become digit strings through fixed_digits and significant, and each builtin
// lays out those digits. FloatToStrF picks fixed, grouped, currency, general or scientific text.
// FormatFloat splits its pattern into sections and fills the placeholders of the section it
// chooses. Format walks its % specifiers and takes the arguments in turn. The digit helpers give
// unsigned text; with_sign, currency_text or the section logic add the minus, and they skip it
// when the shown digits are all zero. Format, FormatFloat and StringReplace fault once a result
// would pass the context's max_string.
constexpr int kReplaceAll = 1;
constexpr int kIgnoreCase = 2;

// The values FloatToStrF takes as its format argument, 0 to 4 in this order; find_format_constant
// exposes them by name, and any other number faults with error 5.
enum FloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// Its text starts the VBScript error 5 entry, so error_number reports 5.
[[noreturn]] void invalid_argument()
{
    fault(QStringLiteral("Invalid procedure call or argument"));
}

double number_arg(const Value& v)
{
    return checked_result(v.to_double());
}

// Puts a ',' before each digit that has a positive multiple of three digits after it: "1234567"
// becomes "1,234,567", and three or fewer digits stay as they are.
QString grouped(const std::string& whole)
{
    QString out;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0) out += QLatin1Char(',');
        out += QLatin1Char(whole[i]);
    }
    return out;
}

// |v| in fixed point with `decimals` places, "0" for an empty whole part.
QString fixed_text(double v, int decimals, bool group)
{
    // The text here is unsigned; for example 0.5 with 2 decimals gives whole "" and fraction "50",
    // shown as "0.50".
    std::string whole, fraction;
    fixed_digits(v, decimals, &whole, &fraction);
    if (whole.empty()) whole = "0";
    QString out = group ? grouped(whole) : QString::fromLatin1(whole.c_str());
    if (!fraction.empty()) out += QLatin1Char('.') + QString::fromLatin1(fraction.c_str());
    return out;
}

// Only digit characters count, so signs, points, separators, letters and currency text are
// ignored: "0.00" and "(0,000)" are zero, "0.01" is not.
bool is_zero_text(const QString& digits)
{
    for (QChar c : digits)
        if (c.isDigit() && c != QLatin1Char('0')) return false;
    return true;
}

// |v| rounded to `precision` significant digits (half away from zero on its
// 15 significant digits, as fixed_digits): the digits and the power of ten of
// the first one.
void significant(double v, int precision, std::string* digits, int* exponent)
{
    char buf[64];
    // %.14e gives one digit, the point, 14 more digits and then the exponent: 15 significant
    // digits in all, which m collects without the point.
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(v));
    std::string m(1, buf[0]);
    m.append(buf + 2, 14);
    *exponent = v == 0 ? 0 : std::atoi(std::strchr(buf, 'e') + 1);
    std::string kept = m.substr(0, std::size_t(std::min(precision, 15)));
    // Rounds half up on the first dropped digit of the 15. Example: 9.96 at precision 2 gives m
    // "996…" and kept "99"; the '6' carries, both nines become '0', a '1' goes in front and the
    // last digit drops, so the digits are "10" and the exponent goes from 0 to 1, which is 10.
    if (precision < 15 && m[std::size_t(precision)] >= '5') {
        int i = int(kept.size()) - 1;
        while (i >= 0 && kept[std::size_t(i)] == '9') kept[std::size_t(i--)] = '0';
        if (i >= 0) ++kept[std::size_t(i)];
        else {
            kept.insert(kept.begin(), '1');
            kept.pop_back();
            ++*exponent;
        }
    }
    // Precisions above 15 are padded with zeros, since only 15 significant digits are read.
    if (precision > 15) kept.append(std::size_t(precision - 15), '0');
    *digits = kept;
}

// exponent_text(-5, 3, true) gives "E-005" and exponent_text(7, 0, false) gives "E7"; the sign is
// '-' for negatives and '+' only when always_sign is set.
QString exponent_text(int exponent, int min_digits, bool always_sign, QChar letter = QLatin1Char('E'))
{
    QString n = QString::number(std::abs(exponent));
    while (n.size() < min_digits) n.prepend(QLatin1Char('0'));
    QString sign = exponent < 0 ? QStringLiteral("-") : (always_sign ? QStringLiteral("+") : QString());
    return letter + sign + n;
}

// "d.dddE+xx" with `precision` significant digits.
QString scientific_text(double v, int precision, int exp_digits)
{
    std::string digits;
    int exponent;
    significant(v, precision, &digits, &exponent);
    // Example: 12345 at precision 3 with 3 exponent digits gives digits "123", exponent 4 and the
    // text "1.23E+004"; at precision 1 no point is written.
    QString out{QLatin1Char(digits[0])};
    if (digits.size() > 1) out += QLatin1Char('.') + QString::fromLatin1(digits.c_str() + 1);
    return out + exponent_text(exponent, exp_digits, true);
}

// The shortest text with `precision` significant digits: fixed while the
// whole part fits and the value is at least 0.00001, else scientific.
QString general_text(double v, int precision, int exp_digits)
{
    std::string digits;
    int exponent;
    significant(v, precision, &digits, &exponent);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    // Zero gets exponent 0 from significant but is answered here directly as "0".
    if (v == 0) return QStringLiteral("0");
    // The text is fixed while the first digit's power lies in [-5, precision-1]. At precision 15,
    // 0.000123 has exponent -4 and stays fixed, while 1e20 has exponent 20 and becomes "1E20",
    // with no plus sign and no padded exponent digits when exp_digits is 0.
    if (exponent < precision && exponent >= -5) {
        std::string whole, fraction;
        if (exponent >= 0) {
            whole = digits.substr(0, std::min(digits.size(), std::size_t(exponent + 1)));
            // Zeros fill the places the kept digits do not reach: 1200 gives digits "12", exponent
            // 3 and whole "1200".
            whole.append(std::size_t(exponent + 1) - whole.size(), '0');
            if (digits.size() > std::size_t(exponent + 1)) fraction = digits.substr(std::size_t(exponent + 1));
        } else {
            whole = "0";
            // Below one, the digits follow -exponent-1 zeros: 0.000123 gives "0.", then "000",
            // then "123".
            fraction = std::string(std::size_t(-exponent - 1), '0') + digits;
        }
        QString out = QString::fromLatin1(whole.c_str());
        if (!fraction.empty()) out += QLatin1Char('.') + QString::fromLatin1(fraction.c_str());
        return out;
    }
    QString out{QLatin1Char(digits[0])};
    if (digits.size() > 1) out += QLatin1Char('.') + QString::fromLatin1(digits.c_str() + 1);
    return out + exponent_text(exponent, exp_digits, false);
}

// Adds '-' for a negative v unless the text shows no nonzero digit, so -0.001 at two places gives
// "0.00" rather than "-0.00".
QString with_sign(double v, const QString& body)
{
    return v < 0 && !is_zero_text(body) ? QLatin1Char('-') + body : body;
}

QString currency_text(double v, int decimals)
{
    const QString body = fixed_text(v, decimals, true);
    // Only the symbol and its placement come from the system locale; the digits keep the ','
    // grouping and '.' point from fixed_text.
    const QString symbol = QLocale::system().currencySymbol(QLocale::CurrencySymbol);
    const bool negative = v < 0 && !is_zero_text(body);
    // With no symbol the result is the signed, grouped number.
    if (symbol.isEmpty()) return negative ? QLatin1Char('-') + body : body;
    // The locale's pattern (symbol before or after the number) for one unit.
    QString out = QLocale::system().toCurrencyString(negative ? -1.0 : 1.0, symbol, 0);
    // The locale formats one unit with no decimals, and every '1' in that text is swapped for the
    // body: a pattern giving "$1" yields "$1,234.50". The place of the sign also comes from the
    // locale's text for -1.
    return out.replace(QLatin1Char('1'), body);
}

// ------------------------------------------------------------- FloatToStrF

QString float_to_str_f(double v, int format, int precision, int digits)
{
    // Precision is the count of significant digits, clamped to 1..18. For ffGeneral and
    // ffExponent, digits is the number of exponent digits (0..4); for the other formats it is the
    // number of decimal places (0..18).
    precision = std::clamp(precision, 1, 18);
    switch (format) {
    case ffGeneral:
        return with_sign(v, general_text(v, precision, std::clamp(digits, 0, 4)));
    case ffExponent:
        return with_sign(v, scientific_text(v, precision, std::clamp(digits, 0, 4)));
    // Example: FloatToStrF(123456, ffFixed, 4, 2) is at least 10^4, so general_text at 4 digits
    // gives "1235" with exponent 5 and the text "1.235E5"; 1234.5 instead stays fixed as
    // "1234.50".
    case ffFixed:
    case ffNumber:
    case ffCurrency:
        // A whole part longer than the precision is shown in scientific form.
        if (std::fabs(v) >= std::pow(10.0, precision)) return with_sign(v, general_text(v, precision, 0));
        digits = std::clamp(digits, 0, 18);
        // ffCurrency puts in its own sign through the locale pattern, so it skips with_sign;
        // ffNumber is ffFixed with grouping.
        if (format == ffCurrency) return currency_text(v, digits);
        return with_sign(v, fixed_text(v, digits, format == ffNumber));
    default:
        // Any other format number faults with error 5.
        invalid_argument();
    }
}

// The arguments in order: value, format, precision, digits.
Value f_floattostrf(BuiltinContext&, ValueList& a)
{
    return Value(float_to_str_f(number_arg(a[0]), a[1].to_int32(), a[2].to_int32(), a[3].to_int32()));
}

// ------------------------------------------------------------- FormatFloat

// One section of a FormatFloat pattern, read into placeholders and literals.
struct Pattern {
    // An Item is a '0' or '#' placeholder or a literal text, with fraction set for items after the
    // decimal point. The exponent's place is a literal holding "\x01", which apply_pattern
    // replaces with the exponent text.
    struct Item {
        enum Kind { Zero, Hash, Literal } kind;
        QString text;
        bool fraction = false;
    };
    std::vector<Item> items;
    bool has_point = false;
    bool group = false;
    bool scientific = false;
    QChar exp_letter;
    bool exp_always_sign = false;
    int exp_digits = 0;
    // int_places and frac_places count all placeholders on each side of the point, int_zeros
    // counts the '0's before it, and frac_zeros is the position of the last '0' after it:
    // "#,##0.0#0" gives 4, 3, 1 and 3.
    int int_places = 0, int_zeros = 0, frac_places = 0, frac_zeros = 0;
};

Pattern read_pattern(const QString& section)
{
    Pattern p;
    bool in_fraction = false;
    bool seen_digit = false;
    for (qsizetype i = 0; i < section.size(); ++i) {
        const QChar c = section[i];
        // A quoted run becomes one literal without its quotes; an unclosed quote runs to the end
        // of the section.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const qsizetype end = section.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? section.size() : end;
            p.items.push_back({Pattern::Item::Literal, section.mid(i + 1, stop - i - 1), in_fraction});
            i = stop;
        } else if ((c == QLatin1Char('0') || c == QLatin1Char('#')) && !p.scientific) {
            // Once the exponent is read, any later '0', '#', '.' or ',' falls through to a plain
            // literal.
            const bool zero = c == QLatin1Char('0');
            p.items.push_back({zero ? Pattern::Item::Zero : Pattern::Item::Hash, QString(), in_fraction});
            seen_digit = true;
            if (in_fraction) {
                ++p.frac_places;
                // frac_zeros marks the last '0', so "0.#0" still forces two fraction digits.
                if (zero) p.frac_zeros = p.frac_places;
            } else {
                ++p.int_places;
                if (zero) ++p.int_zeros;
            }
        } else if (c == QLatin1Char('.') && !in_fraction && !p.scientific) {
            in_fraction = true;
            p.has_point = true;
        } else if (c == QLatin1Char(',') && !p.scientific) {
            // Outside the exponent part a ',' is never written itself; it turns grouping on only
            // when it stands before the point and after a placeholder.
            if (!in_fraction && seen_digit) p.group = true;
        } else if ((c == QLatin1Char('E') || c == QLatin1Char('e')) && !p.scientific && i + 1 < section.size() &&
                   (section[i + 1] == QLatin1Char('+') || section[i + 1] == QLatin1Char('-'))) {
            // Only 'E' or 'e' followed by '+' or '-' starts an exponent. The '0's after the sign
            // set its minimum digits, so "0.00E+000" has 3. A '+' shows the sign always, a '-'
            // only for negatives.
            p.scientific = true;
            p.exp_letter = c;
            p.exp_always_sign = section[i + 1] == QLatin1Char('+');
            i += 1;
            while (i + 1 < section.size() && section[i + 1] == QLatin1Char('0')) {
                ++p.exp_digits;
                ++i;
            }
            p.items.push_back({Pattern::Item::Literal, QStringLiteral("\x01"), true});  // the exponent's place
        } else if (c == QLatin1Char('\\') && i + 1 < section.size()) {
            // A backslash makes the next character a literal.
            p.items.push_back({Pattern::Item::Literal, QString(section[++i]), in_fraction});
        } else {
            p.items.push_back({Pattern::Item::Literal, QString(c), in_fraction});
        }
    }
    return p;
}

// Splits on ';' outside quotes and keeps the quotes for read_pattern: "0.00;(0.00);'nil'" gives
// three sections. A format without ';' is one section, and empty sections are kept.
QStringList pattern_sections(const QString& format)
{
    QStringList sections;
    QString current;
    QChar quote;
    for (QChar c : format) {
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char(';')) {
            sections << current;
            current.clear();
            continue;
        }
        current += c;
    }
    sections << current;
    return sections;
}

QString apply_pattern(const Pattern& p, double v)
{
    // The digits: the whole part and the fraction, rounded to the places.
    std::string whole, fraction;
    int exponent = 0;
    if (p.scientific && v != 0) {
        // In scientific form the whole part gets as many digits as it has placeholders, at least
        // one: 12345 with "0.00E+00" has exponent 4 and mantissa 1.2345, shown as "1.23E+04".
        const int lead = std::max(1, p.int_places);
        exponent = int(std::floor(std::log10(std::fabs(v)))) - (lead - 1);
        // The mantissa; scaled in two steps so that the smallest numbers stay finite.
        auto mantissa = [&](int exp10) {
            // 10^-exp is split into two powers: for 1e-320, 10^320 alone would overflow, while
            // 10^160 twice does not. A mantissa that still is not finite counts as zero.
            const double m = std::fabs(v) * std::pow(10.0, -(exp10 / 2)) * std::pow(10.0, -(exp10 - exp10 / 2));
            return std::isfinite(m) ? m : 0.0;
        };
        fixed_digits(mantissa(exponent), p.frac_places, &whole, &fraction);
        // Example: 9.996 with "0.00E+00" rounds to "10.00", so the exponent goes up by one and
        // 0.9996 is rounded again to "1.00", giving "1.00E+01".
        if (whole.size() > std::size_t(lead)) {  // rounding made one digit more
            ++exponent;
            fixed_digits(mantissa(exponent), p.frac_places, &whole, &fraction);
        }
    } else {
        fixed_digits(v, p.frac_places, &whole, &fraction);
    }
    while (int(fraction.size()) > p.frac_zeros && !fraction.empty() && fraction.back() == '0') fraction.pop_back();
    // Trailing fraction zeros beyond frac_zeros are gone by now. The whole part is padded to the
    // number of '0' placeholders before the point, so 5 with "000" becomes "005".
    if (whole.size() < std::size_t(p.int_zeros)) whole.insert(0, std::size_t(p.int_zeros) - whole.size(), '0');

    // Whole digits fill the whole part's placeholders from the right, the
    // ones left over go at the first; the fraction fills from the left.
    const int n = int(whole.size());
    // A grouping comma follows each digit that has a positive multiple of three digits after it,
    // counted over the whole part, so digits written in several calls still group correctly.
    auto whole_digits = [&](int from, int to, QString& out) {  // digits [from, to)
        for (int j = std::max(0, from); j < to; ++j) {
            out += QLatin1Char(whole[std::size_t(j)]);
            if (p.group && j < n - 1 && (n - 1 - j) % 3 == 0) out += QLatin1Char(',');
        }
    };
    QString out;
    // A pattern with no whole placeholders, such as ".00", writes the whole digits before its
    // first item, unless the whole part is just "0".
    if (p.int_places == 0) whole_digits(0, whole == "0" ? 0 : n, out);
    int int_seen = 0;
    std::size_t frac_pos = 0;
    bool point_written = false;
    for (const Pattern::Item& item : p.items) {
        // The point is written once, before the first fraction item, and only if a fraction digit
        // is left: "0.##" of 3 gives "3" with no point.
        if (item.fraction && !point_written && p.has_point && !fraction.empty()) {
            out += QLatin1Char('.');
            point_written = true;
        }
        if (item.kind == Pattern::Item::Literal) {
            if (item.text == QLatin1String("\x01"))
                out += exponent_text(exponent, p.exp_digits, p.exp_always_sign, p.exp_letter);
            else
                out += item.text;
        } else if (!item.fraction) {
            // The first whole placeholder writes every digit up to its own, so extra digits are
            // never lost: 12345 with "#0" gives indexes 3 and 4, the first writing "1234" and the
            // second "5". With fewer digits than placeholders, the leading indexes are negative
            // and those placeholders write nothing; the padding has given each '0' a digit.
            const int index = n - p.int_places + int_seen;  // this placeholder's digit
            whole_digits(int_seen == 0 ? 0 : index, index + 1, out);
            ++int_seen;
        } else if (frac_pos < fraction.size()) {
            // Fraction placeholders take the digits in order; a placeholder left without a digit
            // writes nothing.
            out += QLatin1Char(fraction[frac_pos++]);
        }
    }
    return out;
}

QString format_float(const QString& format, double v)
{
    // An empty pattern gives the general form at 15 digits.
    if (format.isEmpty()) return with_sign(v, general_text(v, 15, 0));
    const QStringList sections = pattern_sections(format);
    QString section = sections[0];
    bool signed_section = false;  // the section chosen shows the sign itself
    // A negative value uses a non-empty second section, which shows the sign through its own
    // literals and gets no '-': FormatFloat("0.00;(0.00)", -2.5) is "(2.50)".
    if (v < 0 && sections.size() > 1 && !sections[1].isEmpty()) {
        section = sections[1];
        signed_section = true;
    }
    const Pattern first = read_pattern(sections[0]);
    // Zero: the value as the first section would show it.
    const bool shown_zero = is_zero_text(apply_pattern(first, v));
    // A value that the first section shows as all zeros uses a non-empty third section, formatted
    // with 0, whatever its sign: "0.00;(0.00);'nil'" gives "nil" for -0.001.
    if (shown_zero && sections.size() > 2 && !sections[2].isEmpty()) return apply_pattern(read_pattern(sections[2]), 0);
    const QString body = apply_pattern(read_pattern(section), v);
    // Otherwise a negative value gets a '-' in front unless it is shown as zero, which keeps
    // "-0.00" out.
    if (v < 0 && !signed_section && !shown_zero) return QLatin1Char('-') + body;
    return body;
}

Value f_formatfloat(BuiltinContext& ctx, ValueList& a)
{
    const QString format = a[0].to_string();
    // A pattern longer than 1000 characters faults with error 5 before any work is done.
    if (format.size() > 1000) invalid_argument();
    QString out = format_float(format, number_arg(a[1]));
    // This text maps to error 14.
    if (out.size() > ctx.max_string) fault(QStringLiteral("Out of string space"));
    return Value(std::move(out));
}

// ------------------------------------------------------------------ Format

[[noreturn]] void bad_format(const QString& format)
{
    // Only the first 60 characters of the pattern go into the message, which error_number reports
    // as 5 because it matches no table entry.
    fault(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(format.left(60)));
}

QString format_text(BuiltinContext& ctx, const QString& format, const ValueList& args)
{
    QString out;
    std::size_t next = 0;
    // take hands out the arguments in order starting at next, and running past the end is a format
    // fault. An index spec moves next and later specs go on from there, so "%1:s %s" uses
    // arguments 1 and 2.
    auto take = [&]() -> const Value& {
        if (next >= args.size()) bad_format(format);
        return args[next++];
    };
    // check faults before any append that would pass max_string.
    auto check = [&](qsizetype more) {
        if (out.size() + more > ctx.max_string) fault(QStringLiteral("Out of string space"));
    };
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c != QLatin1Char('%')) {
            check(1);
            out += c;
            continue;
        }
        // A '%' at the very end is a format fault; "%%" writes one '%'.
        if (++i >= format.size()) bad_format(format);
        if (format[i] == QLatin1Char('%')) {
            check(1);
            out += QLatin1Char('%');
            continue;
        }
        // %[index:][-][width][.prec]type, width and prec may be * (next argument).
        auto number = [&](int* value) {
            // A '*' takes its value from the next argument, clamped to ±1000000. Digits are
            // clamped to 1000000 as they are read, so a long digit run stays at that value.
            if (i < format.size() && format[i] == QLatin1Char('*')) {
                *value = std::clamp(take().to_int32(), -1000000, 1000000);
                ++i;
                return true;
            }
            bool any = false;
            long long n = 0;
            while (i < format.size() && format[i].isDigit()) {
                n = std::min<long long>(n * 10 + format[i].digitValue(), 1000000);
                ++i;
                any = true;
            }
            if (any) *value = int(n);
            return any;
        };
        int first = -1;
        // A number followed by ':' is the argument index; any other leading number is already the
        // width, so '-' is looked for only when no width was read. Both "%3:-8s" and "%-8s"
        // justify left. A negative index from '*' faults.
        if (number(&first) && i < format.size() && format[i] == QLatin1Char(':')) {
            if (first < 0) bad_format(format);
            next = std::size_t(first);
            ++i;
            first = -1;
        }
        bool left = false;
        int width = first;
        if (width < 0) {
            if (i < format.size() && format[i] == QLatin1Char('-')) {
                left = true;
                ++i;
            }
            number(&width);
        }
        // Example: "%*s" with -5 and then 'ab' gives width 5, justified left: "ab   ".
        if (width < 0) {  // a negative * width justifies left, as the - flag
            left = true;
            width = -width;
        }
        int prec = -1;
        if (i < format.size() && format[i] == QLatin1Char('.')) {
            ++i;
            // A '.' with no digits means precision 0; no '.' leaves -1, which means the type's
            // default.
            if (!number(&prec)) prec = 0;
        }
        if (i >= format.size()) bad_format(format);
        // The type letter is case-insensitive, and each specifier takes the next argument.
        const QChar type = format[i].toLower();
        const Value& v = take();
        QString text;
        switch (type.unicode()) {
        case 'd':
        case 'u':
        case 'x': {
            if (v.is_string() || v.is_array() || v.is_null()) bad_format(format);
            const double d = v.to_double();
            // d, u and x accept only numbers with no fraction: 2.5, a string, an array or Null
            // faults.
            if (d != std::trunc(d)) bad_format(format);
            const long long n = v.to_integer();
            // x writes the 64-bit two's complement in uppercase and never a sign, so -1 gives
            // "FFFFFFFFFFFFFFFF"; d and u write the magnitude and a '-' for negatives.
            if (type == QLatin1Char('x')) text = QString::number((unsigned long long)n, 16).toUpper();
            else text = QString::number(n < 0 ? -n : n);
            // Precision is a minimum digit count, and the zeros go in before the sign is added:
            // Format('%.5d', -42) gives "-00042". Padding stops at 1000 digits.
            if (prec > 0 && text.size() < prec) text.prepend(QString(std::min(prec, 1000) - text.size(), QLatin1Char('0')));
            if (n < 0 && type != QLatin1Char('x')) text.prepend(QLatin1Char('-'));
            break;
        }
        case 'f':
        case 'n':
        case 'm':
        case 'e':
        case 'g': {
            if (v.is_string() || v.is_array() || v.is_null()) bad_format(format);
            const double d = number_arg(v);
            // f, n and m default to 2 decimals and are capped at 18, with n grouping by ','. e and
            // g default to 15 significant digits within 1..18; e has a signed three-digit exponent
            // and g a bare one.
            if (type == QLatin1Char('f')) text = with_sign(d, fixed_text(d, prec < 0 ? 2 : std::min(prec, 18), false));
            else if (type == QLatin1Char('n')) text = with_sign(d, fixed_text(d, prec < 0 ? 2 : std::min(prec, 18), true));
            else if (type == QLatin1Char('m')) text = currency_text(d, prec < 0 ? 2 : std::min(prec, 18));
            else if (type == QLatin1Char('e')) text = with_sign(d, scientific_text(d, prec < 0 ? 15 : std::clamp(prec, 1, 18), 3));
            else text = with_sign(d, general_text(d, prec < 0 ? 15 : std::clamp(prec, 1, 18), 0));
            break;
        }
        case 's':
            if (v.is_array()) bad_format(format);
            text = v.to_string();
            // For strings the precision is the most characters kept: "%.2s" of "abcd" gives "ab".
            // Arrays fault.
            if (prec >= 0) text.truncate(prec);
            break;
        default:
            bad_format(format);
        }
        // Width counts the whole text, sign included. The spaces go on the left unless the text is
        // justified left, and the total length is checked first.
        const qsizetype pad = std::max<qsizetype>(0, qsizetype(width) - text.size());
        check(text.size() + pad);
        if (pad && !left) out += QString(pad, QLatin1Char(' '));
        out += text;
        if (pad && left) out += QString(pad, QLatin1Char(' '));
    }
    return out;
}

Value f_format(BuiltinContext& ctx, ValueList& a)
{
    ValueList args;
    // An array as the second argument supplies all the arguments in order; any other value is the
    // only argument.
    if (a[1].is_array()) args = a[1].array()->items;
    else args.push_back(a[1]);
    return Value(format_text(ctx, a[0].to_string(), args));
}

// ----------------------------------------------------------- StringReplace

// The flags: a set [rfReplaceAll, rfIgnoreCase] (an array of the constants),
// or their sum.
int replace_flags(const Value& v)
{
    // A number keeps only the two flag bits, so rfReplaceAll + rfIgnoreCase (3) sets both. A set's
    // items are OR-ed, so a repeated flag changes nothing.
    if (!v.is_array()) return int(v.to_integer()) & (kReplaceAll | kIgnoreCase);
    int flags = 0;
    for (const Value& item : v.array()->items) flags |= int(item.to_integer());
    return flags & (kReplaceAll | kIgnoreCase);
}

Value f_stringreplace(BuiltinContext& ctx, ValueList& a)
{
    const QString s = a[0].to_string();
    const QString find = a[1].to_string();
    const QString with = a[2].to_string();
    const int flags = replace_flags(a[3]);
    // An empty search text returns the string unchanged.
    if (find.isEmpty()) return Value(s);
    const Qt::CaseSensitivity cs = flags & kIgnoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    QString out;
    qsizetype pos = 0;
    for (;;) {
        // The search goes on in s after each hit, so inserted text is never searched again:
        // replacing "a" with "aa" in "aa" gives "aaaa".
        const qsizetype hit = s.indexOf(find, pos, cs);
        if (hit < 0) break;
        // Each piece is checked against max_string before it is appended.
        if (out.size() + (hit - pos) + with.size() > ctx.max_string) fault(QStringLiteral("Out of string space"));
        out += QStringView(s).mid(pos, hit - pos);
        out += with;
        pos = hit + find.size();
        // Without rfReplaceAll only the first match is replaced.
        if (!(flags & kReplaceAll)) break;
    }
    if (out.size() + (s.size() - pos) > ctx.max_string) fault(QStringLiteral("Out of string space"));
    out += QStringView(s).mid(pos);
    return Value(std::move(out));
}

// Each entry holds the name, the least and most arguments, and -1 for no by-reference argument.
const Builtin kFormat[] = {
    {"Format", 2, 2, -1, f_format},
    {"FormatFloat", 2, 2, -1, f_formatfloat},
    {"FloatToStrF", 4, 4, -1, f_floattostrf},
    {"StringReplace", 4, 4, -1, f_stringreplace},
};

}  // namespace

const Builtin* find_format_builtin(const QString& key)
{
    // The key is compared with the lowercased name, so callers must pass it in lower case; a miss
    // returns nullptr.
    for (const Builtin& b : kFormat)
        if (key == QLatin1String(b.name).toString().toLower()) return &b;
    return nullptr;
}

bool find_format_constant(const QString& key, Value* out)
{
    static const struct {
        const char* key;
        int value;
    } constants[] = {
        {"rfreplaceall", kReplaceAll}, {"rfignorecase", kIgnoreCase},
        {"ffgeneral", ffGeneral}, {"ffexponent", ffExponent}, {"fffixed", ffFixed},
        {"ffnumber", ffNumber}, {"ffcurrency", ffCurrency},
    };
    // The keys are stored in lower case and compared exactly; on a miss *out is left untouched and
    // the function returns false.
    for (const auto& c : constants)
        if (key == QLatin1String(c.key)) {
            *out = Value(c.value);
            return true;
        }
    return false;
}

}  // namespace tolvane::script
