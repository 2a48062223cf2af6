/*
 * Implements the conversions of a script's variant Value. Numbers are parsed from text in decimal,
 * "&H"/"&O" or "$" form. Dates are day serials counted from kDateBase, with the time of day as the
 * fraction. The to_* methods move a value between types and report failures by throwing
 * ScriptFault through fault. Booleans convert to -1 and 0, and the strings "true" and "false" are
 * accepted in any case. An array is shared between Values and copied by own_array only while
 * another Value still holds it. Its elements sit in one flat vector in row-major order, with a
 * lower bound and a count per dimension.
 */
#include "core/value.h"


#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <cmath>
#include <limits>

namespace tolvane::script {

// Always throws, which is why the conversion methods can end in a fault call with no return after
// it.
void fault(const QString& message)
{
    throw ScriptFault(message);
}

// Serial 0 is this date at midnight; serial 1.5 is the next day at 12:00.
static const QDate kDateBase(1899, 12, 30);

double date_to_serial(const QDateTime& dt)
{
    // Days before the base count negative while the time still adds a positive fraction: 29
    // December 1899 at 06:00 gives -1 + 0.25 = -0.75. serial_to_date floors that back to -1 and
    // reads 0.25 as 06:00. The time zone of dt plays no part.
    const qint64 days = kDateBase.daysTo(dt.date());
    const QTime t = dt.time();
    const double frac = (t.msecsSinceStartOfDay()) / 86400000.0;
    return double(days) + frac;
}

QDateTime serial_to_date(double serial)
{
    // NaN, infinities and serials outside these bounds fault with "Invalid date".
    if (!std::isfinite(serial) || serial < -657434.0 || serial > 2958465.99999999)
        fault(QStringLiteral("Invalid date"));
    const double day = std::floor(serial);
    long long ms = std::llround((serial - day) * 86400000.0);
    qint64 days = qint64(day);
    // Rounding can reach a full day: a fraction of 0.9999999999 rounds to 86,400,000 ms. That is
    // carried into midnight of the next day, so QTime gets a valid time.
    if (ms >= 86400000) { ms -= 86400000; ++days; }
    return QDateTime(kDateBase.addDays(days), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

QString long_time_format()
{
    // The long time format without the time zone, which a control's clock lacks.
    QString f = QLocale::system().timeFormat(QLocale::LongFormat);
    // Every 't' is removed and the ends are trimmed, so no space is left where the zone stood.
    f.remove(QLatin1Char('t'));
    return f.trimmed();
}

QString format_date_value(double serial)
{
    const QDateTime dt = serial_to_date(serial);
    const QLocale loc = QLocale::system();
    // The date is shown when the serial has a whole-day part or no time, and the time only when it
    // is not midnight. So 0.5 shows only a time, 0 shows the base date, and 45000 shows only a
    // date.
    const bool has_time = dt.time().msecsSinceStartOfDay() != 0;
    const bool has_date = std::floor(serial) != 0.0;
    QString out;
    if (has_date || !has_time)
        out = loc.toString(dt.date(), QLocale::ShortFormat);
    if (has_time) {
        if (!out.isEmpty())
            out += QLatin1Char(' ');
        out += loc.toString(dt.time(), long_time_format());
    }
    return out;
}

QString format_double(double d)
{
    // Zero is handled first, so a negative zero prints as "0". %.15G keeps 15 significant digits,
    // drops trailing zeros and switches to exponent form for very large or small values: 0.1 + 0.2
    // prints as 0.3, and 1e20 as 1E+20.
    if (d == 0.0)
        return QStringLiteral("0");
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15G", d);
    return QString::fromLatin1(buf);
}

Value parse_number(const QString& text)
{
    const QChar* p = text.constData();
    const QChar* end = p + text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (p < end && blank(*p)) ++p;
    while (end > p && blank(end[-1])) --end;
    // An empty Value means "not a number". Only spaces and tabs are trimmed.
    if (p == end)
        return {};
    bool negative = false;
    if (*p == QLatin1Char('+') || *p == QLatin1Char('-')) {
        negative = *p == QLatin1Char('-');
        ++p;
    }
    if (p == end)
        return {};
    // &H / &O (Basic) and $ (Pascal) prefixes.
    int radix = 0;
    // After "&" only H or O, in any case, is accepted. A lone "&" goes to the decimal path and
    // fails there for lack of digits.
    if (*p == QLatin1Char('&') && p + 1 < end) {
        const QChar k = p[1].toUpper();
        if (k == QLatin1Char('H')) radix = 16;
        else if (k == QLatin1Char('O')) radix = 8;
        else return {};
        p += 2;
    } else if (*p == QLatin1Char('$')) {
        radix = 16;
        ++p;
    }
    if (radix) {
        // At most 16 digits, so a hexadecimal value stays within 64 bits; 16 octal digits fit as
        // well.
        if (p == end || end - p > 16)
            return {};
        unsigned long long v = 0;
        for (; p < end; ++p) {
            // Letters A to F give 10 to 15 and anything else gives 99, so the radix test rejects 8
            // and 9 in octal and any other letter.
            const int digit = QChar(*p).isDigit() ? p->unicode() - '0'
                             : (p->toUpper() >= QLatin1Char('A') && p->toUpper() <= QLatin1Char('F'))
                                 ? p->toUpper().unicode() - 'A' + 10 : 99;
            if (digit >= radix)
                return {};
            v = v * radix + digit;
        }
        long long s = (long long)v;
        // Values from 0x80000000 to 0xFFFFFFFF are read as 32-bit signed, so &H80000000 is
        // -2147483648. Larger values stay 64-bit: &H100000000 is 4294967296. A leading minus then
        // negates through unsigned arithmetic.
        if (v <= 0xFFFFFFFFull && v > 0x7FFFFFFFull && radix != 0)
            s = (long long)(qint32)(quint32)v;  // &HFFFFFFFF is -1, as a Long
        return Value(negative ? (long long)(0ULL - (unsigned long long)s) : s);
    }
    QByteArray digits;
    digits.reserve(end - p + 1);
    if (negative) digits.append('-');
    bool any_digit = false, is_float = false;
    // Only ASCII digits are collected, so the bytes are ones toLongLong and strtod understand.
    while (p < end && p->isDigit() && p->unicode() < 128) { digits.append(char(p->unicode())); ++p; any_digit = true; }
    if (p < end && *p == QLatin1Char('.')) {
        is_float = true;
        digits.append('.');
        ++p;
        while (p < end && p->unicode() >= '0' && p->unicode() <= '9') { digits.append(char(p->unicode())); ++p; any_digit = true; }
    }
    // "5." and ".5" are accepted as floats, but "." alone is not a number.
    if (!any_digit)
        return {};
    if (p < end && (*p == QLatin1Char('e') || *p == QLatin1Char('E'))) {
        is_float = true;
        digits.append('e');
        ++p;
        if (p < end && (*p == QLatin1Char('+') || *p == QLatin1Char('-'))) { digits.append(char(p->unicode())); ++p; }
        bool exp_digit = false;
        while (p < end && p->unicode() >= '0' && p->unicode() <= '9') { digits.append(char(p->unicode())); ++p; exp_digit = true; }
        // An exponent needs a digit, so "1e" and "1e+" are not numbers.
        if (!exp_digit)
            return {};
    }
    if (p != end)
        return {};
    // Whole numbers stay Integer while they fit; "9223372036854775808" fails toLongLong and
    // becomes a Double.
    if (!is_float) {
        bool ok = false;
        const long long v = digits.toLongLong(&ok);
        if (ok)
            return Value(v);
    }
    const double d = std::strtod(digits.constData(), nullptr);
    // Text that overflows a double, such as "1e999", is not a number.
    if (!std::isfinite(d))
        return {};
    return Value(d);
}

// ---------------------------------------------------------------- Value

ValueArray& Value::own_array()
{
    if (type_ != ValueType::Array)
        fault(QStringLiteral("Type mismatch: not an array"));
    // Copy-on-write: while another Value shares the array, this one takes its own copy before the
    // caller changes it, so the others keep the old elements.
    if (a_.use_count() > 1)
        a_ = std::make_shared<ValueArray>(*a_);
    return *a_;
}

long long checked_round(double d)
{
    // Both bounds lie just inside the long long range, so the cast cannot overflow; NaN fails both
    // comparisons and faults too. Under the default rounding mode nearbyint rounds halves to even:
    // 2.5 gives 2 and 3.5 gives 4.
    if (!(d >= -9.2233720368547e18 && d <= 9.2233720368547e18))
        fault(QStringLiteral("Overflow"));
    return (long long)std::nearbyint(d);
}

double checked_result(double d)
{
    if (!std::isfinite(d))
        fault(QStringLiteral("Overflow"));
    return d;
}

static QString mismatch(const Value& v)
{
    if (v.is_null())
        return QStringLiteral("Invalid use of Null");
    // A string is shown by its first 40 characters at most.
    if (v.is_string())
        return QStringLiteral("Type mismatch: '%1'").arg(v.string_value().left(40));
    return QStringLiteral("Type mismatch");
}

long long Value::to_integer() const
{
    switch (type_) {
    case ValueType::Empty: return 0;
    case ValueType::Integer: return i_;
    case ValueType::Double:
    case ValueType::Date: return checked_round(d_);
    case ValueType::Boolean: return b_ ? -1 : 0;
    // Text is tried as a number first, then as true or false: "&HFF" gives 255, " 2.5 " gives 2
    // and "TRUE" gives -1.
    case ValueType::String: {
        const Value n = parse_number(s_);
        if (n.is_empty()) {
            if (s_.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return -1;
            if (s_.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return 0;
            fault(mismatch(*this));
        }
        return n.to_integer();
    }
    case ValueType::Array:
    case ValueType::Null: break;
    }
    fault(mismatch(*this));
}

int Value::to_int32() const
{
    const long long v = to_integer();
    // 2147483648 passes to_integer but faults here with "Overflow".
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        fault(QStringLiteral("Overflow"));
    return int(v);
}

double Value::to_double() const
{
    switch (type_) {
    case ValueType::Empty: return 0.0;
    case ValueType::Integer: return double(i_);
    case ValueType::Double:
    case ValueType::Date: return d_;
    case ValueType::Boolean: return b_ ? -1.0 : 0.0;
    case ValueType::String: {
        const Value n = parse_number(s_);
        if (n.is_empty()) {
            if (s_.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return -1.0;
            if (s_.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return 0.0;
            fault(mismatch(*this));
        }
        return n.to_double();
    }
    case ValueType::Array:
    case ValueType::Null: break;
    }
    fault(mismatch(*this));
}

Value Value::to_number() const
{
    switch (type_) {
    case ValueType::Integer:
    case ValueType::Double: return *this;
    case ValueType::Empty: return Value(0);
    case ValueType::Boolean: return Value(b_ ? -1 : 0);
    // A date becomes a plain Double that keeps its serial.
    case ValueType::Date: return Value(d_);
    case ValueType::String: {
        const Value n = parse_number(s_);
        if (!n.is_empty()) return n;
        if (s_.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return Value(-1);
        if (s_.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return Value(0);
        break;
    }
    case ValueType::Array:
    case ValueType::Null: break;
    }
    fault(mismatch(*this));
}

QString Value::to_string() const
{
    switch (type_) {
    case ValueType::Empty: return QString();
    case ValueType::Integer: return QString::number(i_);
    case ValueType::Double: return format_double(d_);
    case ValueType::Boolean: return b_ ? QStringLiteral("True") : QStringLiteral("False");
    case ValueType::String: return s_;
    case ValueType::Date: return format_date_value(d_);
    case ValueType::Array:
    case ValueType::Null: break;
    }
    fault(mismatch(*this));
}

bool Value::to_bool() const
{
    switch (type_) {
    case ValueType::Empty: return false;
    case ValueType::Integer: return i_ != 0;
    case ValueType::Double:
    case ValueType::Date: return d_ != 0.0;
    case ValueType::Boolean: return b_;
    // Unlike the numeric conversions, true and false are tested before parsing, with the same
    // result. "0.0" gives false and "abc" faults.
    case ValueType::String: {
        if (s_.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
        if (s_.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
        const Value n = parse_number(s_);
        if (n.is_empty()) fault(mismatch(*this));
        return n.to_bool();
    }
    case ValueType::Array:
    case ValueType::Null: break;
    }
    fault(mismatch(*this));
}

Value Value::converted(VarType t) const
{
    switch (t) {
    case VarType::Variant: return *this;
    case VarType::Integer: return type_ == ValueType::Integer ? *this : Value(to_integer());
    case VarType::Double: return type_ == ValueType::Double ? *this : Value(to_double());
    case VarType::String: return type_ == ValueType::String ? *this : Value(to_string());
    case VarType::Boolean: return type_ == ValueType::Boolean ? *this : Value(to_bool());
    case VarType::Date:
        if (type_ == ValueType::Date) return *this;
        // A String never converts to Date, not even "45000"; other types go through to_double and
        // keep the serial as the date.
        if (type_ == ValueType::String) {
            fault(mismatch(*this));
        }
        return Value::date(to_double());
    }
    return *this;
}

QString Value::type_name() const
{
    switch (type_) {
    case ValueType::Empty: return QStringLiteral("Empty");
    // Integer values are named "Long" and arrays "Variant()".
    case ValueType::Integer: return QStringLiteral("Long");
    case ValueType::Double: return QStringLiteral("Double");
    case ValueType::String: return QStringLiteral("String");
    case ValueType::Boolean: return QStringLiteral("Boolean");
    case ValueType::Date: return QStringLiteral("Date");
    case ValueType::Array: return QStringLiteral("Variant()");
    case ValueType::Null: return QStringLiteral("Null");
    }
    return {};
}

Value default_value(VarType t)
{
    switch (t) {
    case VarType::Variant: return {};
    case VarType::Integer: return Value(0);
    case VarType::Double: return Value(0.0);
    case VarType::String: return Value(QString());
    case VarType::Boolean: return Value(false);
    // The default date is serial 0, the base date at midnight.
    case VarType::Date: return Value::date(0.0);
    }
    return {};
}

// Row-major: the last index varies fastest. With lower {1, 0} and count {3, 4}, the indexes (2, 3)
// give 1 for the first dimension, then 1 * 4 + 3 = 7.
std::size_t ValueArray::offset(const Value* indexes, int n) const
{
    if (n != dimensions())
        fault(QStringLiteral("Subscript out of range"));
    std::size_t off = 0;
    for (int d = 0; d < n; ++d) {
        const long long i = indexes[d].to_integer() - lower[d];
        if (i < 0 || i >= count[d])
            fault(QStringLiteral("Subscript out of range"));
        off = off * std::size_t(count[d]) + std::size_t(i);
    }
    return off;
}

// With lower {0, 0} and upper {9, 4} the counts are 10 and 5, so 50 elements each hold the default
// of element_type. An upper bound one below its lower gives an empty dimension. With no
// dimensions, total stays 1 and the array holds one element.
std::shared_ptr<ValueArray> make_array(const std::vector<int>& lower, const std::vector<int>& upper,
                                       VarType element_type, long long max_elements)
{
    auto a = std::make_shared<ValueArray>();
    a->element_type = element_type;
    long long total = 1;
    for (std::size_t d = 0; d < lower.size(); ++d) {
        const long long n = (long long)upper[d] - lower[d] + 1;
        if (n < 0)
            fault(QStringLiteral("Subscript out of range"));
        total *= n;
        // The product is checked after each dimension, so the check stops at the first dimension
        // that pushes it past max_elements.
        if (total > max_elements)
            fault(QStringLiteral("Out of memory: array too large"));
        a->lower.push_back(lower[d]);
        a->count.push_back(int(n));
    }
    a->items.assign(std::size_t(total), default_value(element_type));
    return a;
}

Value make_string_list(const QStringList& items)
{
    // One dimension with lower bound 0, holding the items as Strings in their list order.
    auto a = std::make_shared<ValueArray>();
    a->lower.push_back(0);
    a->count.push_back(int(items.size()));
    a->items.reserve(items.size());
    for (const QString& s : items)
        a->items.emplace_back(s);
    return Value(std::move(a));
}

}  // namespace tolvane::script
