// The standard library. Basic names follow VBScript; Pascal reaches the same
// functions and, where Pascal has its own name or meaning (Length, Copy, Pos,
// Sqr as the square, Int as the truncated float), its own entries.

#include "script/interp/builtins.h"

#include "script/interp/memory_meter.h"

#include <QDateTime>
#include <QLocale>
#include <QRandomGenerator>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace tolvane::script {

// Charges the shared memory meter when one is attached; with a null meter the request is dropped,
// so callers may always call charge without checking.
void BuiltinContext::charge(std::size_t bytes)
{
    if (memory) memory->charge(bytes);
}

namespace {

// Declared noreturn, so callers use it as a guard in plain if statements with no else branch and
// no return after it.
[[noreturn]] void invalid_call()
{
    fault(QStringLiteral("Invalid procedure call or argument"));
}

// Only an upper bound is checked against the context's max_string; a zero or negative length
// passes, so callers that must reject negatives do that first, as count_arg does.
void check_length(const BuiltinContext& ctx, long long n)
{
    if (n > ctx.max_string)
        fault(QStringLiteral("Out of string space"));
}

// Converts a count or length argument and rejects negatives with the standard invalid-call fault;
// zero is allowed and yields empty results downstream.
long long count_arg(const Value& v)
{
    const long long n = v.to_integer();
    if (n < 0) invalid_call();
    return n;
}

// A compare argument of exactly 1 selects case-insensitive matching; a missing argument or any
// other value, including 0, keeps case-sensitive matching.
Qt::CaseSensitivity compare_mode(const ValueList& a, std::size_t i)
{
    return a.size() > i && a[i].to_integer() == 1 ? Qt::CaseInsensitive : Qt::CaseSensitive;
}

QString arg_text(const ValueList& a, std::size_t i) { return a[i].to_string(); }

// The returned reference points into the array the Value holds, so it stays valid only while that
// Value is alive.
ValueArray& array_arg(const Value& v)
{
    if (!v.is_array()) fault(QStringLiteral("Type mismatch: array expected"));
    return *v.array();
}

// ------------------------------------------------------------------ strings

Value f_len(BuiltinContext&, ValueList& a)
{
    // Empty counts as a zero-length string, while Null is handed back unchanged so Null propagates
    // through Len.
    if (a[0].is_empty()) return Value(0);
    if (a[0].is_null()) return a[0];
    return Value((long long)a[0].to_string().size());
}

Value f_left(BuiltinContext&, ValueList& a)
{
    // Counts past the end of the text give the whole string; the count is first capped at 2^40
    // before the conversion to qsizetype.
    return Value(arg_text(a, 0).left(qsizetype(std::min<long long>(count_arg(a[1]), 1LL << 40))));
}

Value f_right(BuiltinContext&, ValueList& a)
{
    return Value(arg_text(a, 0).right(qsizetype(std::min<long long>(count_arg(a[1]), 1LL << 40))));
}

// Mid("hello", 2, 3) starts at index 1 and takes 3 characters, giving "ell"; a start beyond the
// end gives an empty string rather than a fault.
Value f_mid(BuiltinContext&, ValueList& a)
{
    const QString s = arg_text(a, 0);
    const long long start = a[1].to_integer();
    if (start < 1) invalid_call();
    if (start > s.size()) return Value(QString());
    if (a.size() < 3) return Value(s.mid(qsizetype(start - 1)));
    const long long n = count_arg(a[2]);
    // QString::mid stops at the end of the string, so the min with the length only keeps the count
    // within qsizetype range.
    return Value(s.mid(qsizetype(start - 1), qsizetype(std::min<long long>(n, s.size()))));
}

Value f_instr(BuiltinContext&, ValueList& a)
{
    long long start = 1;
    std::size_t i = 0;
    // With three or more arguments the first is always taken as the 1-based start position, and
    // the two strings and the compare mode shift right by one.
    if (a.size() >= 3) {
        start = a[0].to_integer();
        if (start < 1) invalid_call();
        i = 1;
    }
    const QString s1 = arg_text(a, i), s2 = arg_text(a, i + 1);
    const Qt::CaseSensitivity cs = compare_mode(a, i + 2);
    // The order matters: an empty s1 gives 0 even when s2 is also empty, and an empty s2 then
    // gives the start position itself.
    if (s1.isEmpty()) return Value(0);
    if (s2.isEmpty()) return Value(start);
    if (start > s1.size()) return Value(0);
    // InStr(3, "abcabc", "b") searches from index 2, finds 5-based position 4, and returns 5; a
    // miss gives indexOf's -1 plus 1, which is 0.
    return Value((long long)s1.indexOf(s2, qsizetype(start - 1), cs) + 1);
}

Value f_instrrev(BuiltinContext&, ValueList& a)
{
    const QString s1 = arg_text(a, 0), s2 = arg_text(a, 1);
    // -1 is the default start and means the end of s1; 0 and values below -1 are rejected.
    long long start = a.size() > 2 ? a[2].to_integer() : -1;
    if (start == 0 || start < -1) invalid_call();
    if (start == -1) start = s1.size();
    const Qt::CaseSensitivity cs = compare_mode(a, 3);
    if (s1.isEmpty()) return Value(0);
    if (s2.isEmpty()) return Value(start);
    if (start > s1.size()) return Value(0);
    // The match must end at or before the start position, so the search begins start minus the
    // pattern length characters in; InStrRev("abc", "c", 3) searches from index 2 and returns 3.
    const long long from = start - s2.size();
    if (from < 0) return Value(0);
    return Value((long long)s1.lastIndexOf(s2, qsizetype(from), cs) + 1);
}

Value f_ucase(BuiltinContext&, ValueList& a) { return Value(arg_text(a, 0).toUpper()); }
Value f_lcase(BuiltinContext&, ValueList& a) { return Value(arg_text(a, 0).toLower()); }

// With controls set, every character whose code is at most that of a space counts as blank (tabs,
// newlines and other control codes); otherwise only the space itself is trimmed.
QString trim_chars(const QString& s, bool left, bool right, bool controls)
{
    auto blank = [controls](QChar c) { return controls ? c.unicode() <= ' ' : c == QLatin1Char(' '); };
    qsizetype b = 0, e = s.size();
    if (left) while (b < e && blank(s[b])) ++b;
    if (right) while (e > b && blank(s[e - 1])) --e;
    return s.mid(b, e - b);
}

Value f_trim(BuiltinContext& ctx, ValueList& a)
{
    // Pascal trims control characters as well as spaces; Basic trims spaces only.
    return Value(trim_chars(arg_text(a, 0), true, true, ctx.language == Language::Pascal));
}
Value f_ltrim(BuiltinContext& ctx, ValueList& a)
{
    return Value(trim_chars(arg_text(a, 0), true, false, ctx.language == Language::Pascal));
}
Value f_rtrim(BuiltinContext& ctx, ValueList& a)
{
    return Value(trim_chars(arg_text(a, 0), false, true, ctx.language == Language::Pascal));
}

Value f_replace(BuiltinContext& ctx, ValueList& a)
{
    QString s = arg_text(a, 0);
    const QString find = arg_text(a, 1), with = arg_text(a, 2);
    // Start defaults to 1 and count to -1, meaning replace every match; a count below -1 is
    // rejected.
    const long long start = a.size() > 3 ? a[3].to_integer() : 1;
    const long long count = a.size() > 4 ? a[4].to_integer() : -1;
    if (start < 1 || count < -1) invalid_call();
    const Qt::CaseSensitivity cs = compare_mode(a, 5);
    // As in VBScript, the result begins at the start position.
    s = start > s.size() ? QString() : s.mid(qsizetype(start - 1));
    // With nothing to find or a count of 0 the cut-down string is returned as is, so
    // Replace("abcabc", "b", "X", 3) with count 0 gives "cabc".
    if (find.isEmpty() || count == 0) return Value(s);
    QString out;
    qsizetype pos = 0;
    long long done = 0;
    for (;;) {
        // Once count matches have been replaced the search is skipped and the rest of the string
        // is copied unchanged.
        const qsizetype hit = (count >= 0 && done >= count) ? -1 : s.indexOf(find, pos, cs);
        if (hit < 0) {
            // The length is checked before each append so the growing result never passes
            // max_string, even for large replacement texts.
            check_length(ctx, out.size() + (s.size() - pos));
            out += QStringView(s).mid(pos);
            break;
        }
        check_length(ctx, out.size() + (hit - pos) + with.size());
        out += QStringView(s).mid(pos, hit - pos);
        out += with;
        // Searching resumes after the whole match, so matches never overlap: replacing "aa" in
        // "aaa" replaces only the first two characters.
        pos = hit + find.size();
        ++done;
    }
    return Value(out);
}

Value f_split(BuiltinContext& ctx, ValueList& a)
{
    const QString s = arg_text(a, 0);
    // The delimiter defaults to a single space; a limit of -1 means no limit and anything below -1
    // is rejected.
    const QString delim = a.size() > 1 ? arg_text(a, 1) : QStringLiteral(" ");
    const long long limit = a.size() > 2 ? a[2].to_integer() : -1;
    if (limit < -1) invalid_call();
    const Qt::CaseSensitivity cs = compare_mode(a, 3);
    QStringList parts;
    // An empty input or a limit of 0 gives an empty array, while an empty delimiter gives a
    // one-element array holding the whole text.
    if (s.isEmpty() || limit == 0) return make_string_list(parts);
    if (delim.isEmpty()) return make_string_list(QStringList{s});
    {
        // The parts are counted and charged before they are made.
        long long parts_count = (long long)s.count(delim, cs) + 1;
        // Split("a,b,c", ",", 2) counts 3 parts, cuts that to 2 and charges for 2 elements plus
        // the input's characters before any copying.
        if (limit > 0) parts_count = std::min(parts_count, limit);
        if (parts_count > ctx.max_array) fault(QStringLiteral("Out of memory: array too large"));
        ctx.charge(std::size_t(parts_count) * (MemoryMeter::kElementBytes + sizeof(QString)) +
                   std::size_t(s.size()) * sizeof(QChar));
    }
    qsizetype pos = 0;
    for (;;) {
        // Once limit-1 parts exist, the remainder becomes the last part unsplit: the example above
        // yields "a" and "b,c".
        if (limit > 0 && parts.size() == limit - 1) { parts << s.mid(pos); break; }
        const qsizetype hit = s.indexOf(delim, pos, cs);
        if (hit < 0) { parts << s.mid(pos); break; }
        parts << s.mid(pos, hit - pos);
        pos = hit + delim.size();
        // A second guard against max_array while parts are built, in addition to the estimate
        // checked before the loop.
        if (parts.size() > ctx.max_array) fault(QStringLiteral("Out of memory: array too large"));
    }
    return make_string_list(parts);
}

Value f_join(BuiltinContext& ctx, ValueList& a)
{
    const ValueArray& arr = array_arg(a[0]);
    // Only one-dimensional arrays can be joined; any other shape is an invalid call.
    if (arr.dimensions() != 1) invalid_call();
    const QString delim = a.size() > 1 ? arg_text(a, 1) : QStringLiteral(" ");
    long long total = 0;
    // Estimates the result length first, counting each non-string item as 8 characters, and stops
    // adding once the estimate passes max_string.
    for (std::size_t i = 0; i < arr.items.size() && total <= ctx.max_string; ++i)
        total += (arr.items[i].is_string() ? arr.items[i].string_value().size() : 8) + (i ? delim.size() : 0);
    // Only results estimated at 512 characters or more are charged up front; a larger-than-allowed
    // estimate is not charged, since check_length in the loop below faults before the text gets
    // that long.
    if (total >= 512 && total <= ctx.max_string) ctx.charge(std::size_t(total) * sizeof(QChar));
    QString out;
    for (std::size_t i = 0; i < arr.items.size(); ++i) {
        const QString item = arr.items[i].to_string();
        // The exact length is rechecked for each item because the estimate above guesses the size
        // of non-string items.
        check_length(ctx, out.size() + item.size() + (i ? delim.size() : 0));
        if (i) out += delim;
        out += item;
    }
    return Value(out);
}

Value f_space(BuiltinContext& ctx, ValueList& a)
{
    // Negative counts are rejected by count_arg, too-long results by check_length, and the
    // characters are charged before the string is built.
    const long long n = count_arg(a[0]);
    check_length(ctx, n);
    ctx.charge(std::size_t(n) * sizeof(QChar));
    return Value(QString(qsizetype(n), QLatin1Char(' ')));
}

// A string argument supplies its first character and must not be empty; a number is taken as a
// UTF-16 code from 0 to 65535.
QChar char_arg(const Value& v)
{
    if (v.is_string()) {
        if (v.string_value().isEmpty()) invalid_call();
        return v.string_value()[0];
    }
    const long long code = v.to_integer();
    if (code < 0 || code > 0xFFFF) invalid_call();
    return QChar(char16_t(code));
}

Value f_string(BuiltinContext& ctx, ValueList& a)
{
    // String(n, c): count first, character second, and a negative count is an invalid call.
    const long long n = count_arg(a[0]);
    check_length(ctx, n);
    ctx.charge(std::size_t(n) * sizeof(QChar));
    return Value(QString(qsizetype(n), char_arg(a[1])));
}

Value f_string_of_char(BuiltinContext& ctx, ValueList& a)
{
    // StringOfChar takes the character first and the count second, and a negative count gives an
    // empty string instead of a fault.
    const long long n = std::max(0LL, a[1].to_integer());
    check_length(ctx, n);
    ctx.charge(std::size_t(n) * sizeof(QChar));
    return Value(QString(qsizetype(n), char_arg(a[0])));
}

Value f_strreverse(BuiltinContext&, ValueList& a)
{
    QString s = arg_text(a, 0);
    // Reverses UTF-16 code units, so a surrogate pair ends up with its halves in the opposite
    // order.
    std::reverse(s.begin(), s.end());
    return Value(s);
}

Value f_asc(BuiltinContext&, ValueList& a)
{
    const QString s = arg_text(a, 0);
    if (s.isEmpty()) invalid_call();
    // Returns the first UTF-16 code unit; an empty string is an invalid call.
    return Value(int(s[0].unicode()));
}

Value f_chr(BuiltinContext&, ValueList& a)
{
    const long long code = a[0].to_integer();
    if (code < 0 || code > 0xFFFF) invalid_call();
    return Value(QString(QChar(char16_t(code))));
}

Value f_strcomp(BuiltinContext&, ValueList& a)
{
    const int c = arg_text(a, 0).compare(arg_text(a, 1), compare_mode(a, 2));
    // QString::compare may return any negative or positive number; StrComp narrows it to -1, 0 or
    // 1.
    return Value(c < 0 ? -1 : (c > 0 ? 1 : 0));
}

// -------------------------------------------------------------- conversions

Value f_cstr(BuiltinContext&, ValueList& a) { return Value(a[0].to_string()); }
Value f_cdbl(BuiltinContext&, ValueList& a) { return Value(a[0].to_double()); }
Value f_cbool(BuiltinContext&, ValueList& a) { return Value(a[0].to_bool()); }

// The value comes from to_integer and is then range-checked, so CInt(40000) raises Overflow
// instead of wrapping.
Value ranged_integer(const Value& v, long long lo, long long hi)
{
    const long long n = v.to_integer();
    if (n < lo || n > hi) fault(QStringLiteral("Overflow"));
    return Value(n);
}

Value f_cint(BuiltinContext&, ValueList& a) { return ranged_integer(a[0], -32768, 32767); }
// CLng's range is that of a C++ int on the host, and CByte accepts only 0 through 255.
Value f_clng(BuiltinContext&, ValueList& a) { return ranged_integer(a[0], std::numeric_limits<int>::min(), std::numeric_limits<int>::max()); }
Value f_cbyte(BuiltinContext&, ValueList& a) { return ranged_integer(a[0], 0, 255); }

// Val: the longest number at the start of the text; blanks inside are
// skipped, anything else ends the number; no number gives 0.
Value f_val(BuiltinContext&, ValueList& a)
{
    const QString s = arg_text(a, 0);
    QString digits;
    qsizetype i = 0;
    // Skips only space, tab, line feed and carriage return; the same four are skipped between
    // digits in the main loop below.
    auto skip = [&] { while (i < s.size() && (s[i] == QLatin1Char(' ') || s[i] == QLatin1Char('\t') || s[i] == QLatin1Char('\n') || s[i] == QLatin1Char('\r'))) ++i; };
    skip();
    // A leading &H or &O (either case) starts a hexadecimal or octal number, and the digits after
    // it are collected until the first character outside that base.
    if (i + 1 < s.size() && s[i] == QLatin1Char('&') && (s[i + 1].toUpper() == QLatin1Char('H') || s[i + 1].toUpper() == QLatin1Char('O'))) {
        const bool hex = s[i + 1].toUpper() == QLatin1Char('H');
        QString d = QStringLiteral("&") + s[i + 1];
        i += 2;
        while (i < s.size() && (hex ? s[i].isLetterOrNumber() && QStringLiteral("0123456789abcdefABCDEF").contains(s[i])
                                    : (s[i] >= QLatin1Char('0') && s[i] <= QLatin1Char('7')))) d += s[i++];
        const Value v = parse_number(d);
        // The collected prefix and digits go to parse_number; if it yields Empty, as it may for a
        // bare "&H", Val returns 0.0.
        return v.is_empty() ? Value(0.0) : Value(v.to_double());
    }
    // A single sign is taken only before the first digit; a second sign ends the number.
    if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) digits += s[i++];
    bool dot = false, exp = false, any = false;
    for (; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) continue;
        if (c.unicode() >= '0' && c.unicode() <= '9') { digits += c; any = true; continue; }
        // One decimal point is allowed, and only before any exponent.
        if (c == QLatin1Char('.') && !dot && !exp) { dot = true; digits += c; continue; }
        // An e, E, d or D after at least one digit starts an exponent only if a digit follows,
        // after an optional sign; Val("1.5d3") becomes "1.5e3", while Val("1e") stops at the e and
        // gives 1.
        if ((c == QLatin1Char('e') || c == QLatin1Char('E') || c == QLatin1Char('d') || c == QLatin1Char('D')) && any && !exp) {
            qsizetype j = i + 1;
            QString tail = QStringLiteral("e");
            if (j < s.size() && (s[j] == QLatin1Char('+') || s[j] == QLatin1Char('-'))) tail += s[j++];
            if (j < s.size() && s[j].unicode() >= '0' && s[j].unicode() <= '9') {
                exp = true;
                digits += tail;
                // i is set one before the exponent's first digit, so the loop's increment lands on
                // that digit and the normal digit branch collects it.
                i = j - 1;
                continue;
            }
        }
        break;
    }
    // Text with no digits at all, such as "-" or ".", gives 0.0 without calling parse_number.
    if (!any) return Value(0.0);
    const Value v = parse_number(digits);
    return v.is_empty() ? Value(0.0) : Value(checked_result(v.to_double()));
}

Value f_isnumeric(BuiltinContext&, ValueList& a)
{
    const Value& v = a[0];
    // Arrays and Null are never numeric, a string is numeric when parse_number accepts it, and
    // every other type, including Empty, Boolean and Date, counts as numeric.
    if (v.is_array() || v.is_null()) return Value(false);
    if (v.is_string()) return Value(!parse_number(v.string_value()).is_empty());
    return Value(true);
}

Value f_isempty(BuiltinContext&, ValueList& a) { return Value(a[0].is_empty()); }
Value f_isarray(BuiltinContext&, ValueList& a) { return Value(a[0].is_array()); }
Value f_isnull(BuiltinContext&, ValueList& a) { return Value(a[0].is_null()); }

// The runtime keeps one whole-number type; Basic names it by its size, as
// VBScript's own types would hold it: Integer up to 16 bits, else Long.
bool small_integer(const Value& v)
{
    return v.is_integer() && v.int_value() >= -32768 && v.int_value() <= 32767;
}

Value f_typename(BuiltinContext& ctx, ValueList& a)
{
    // Only Basic renames small integers to Integer; Pascal and larger Basic integers keep
    // type_name's own name.
    if (ctx.language == Language::Basic && small_integer(a[0])) return Value(QStringLiteral("Integer"));
    return Value(a[0].type_name());
}

Value f_vartype(BuiltinContext&, ValueList& a)
{
    switch (a[0].type()) {
    case ValueType::Empty: return Value(0);
    case ValueType::Null: return Value(1);
    // Integer values report 2 when they fit in 16 bits and 3 otherwise, matching the Integer/Long
    // split used by TypeName.
    case ValueType::Integer: return Value(small_integer(a[0]) ? 2 : 3);
    case ValueType::Double: return Value(5);
    case ValueType::Date: return Value(7);
    case ValueType::String: return Value(8);
    case ValueType::Boolean: return Value(11);
    case ValueType::Array: return Value(8204);
    }
    // Reached only for a type not covered by the switch.
    return Value(0);
}

QString radix_text(long long n, int base)
{
    // Negatives that fit in 32 bits are shown as 32-bit two's complement, so Hex(-1) gives
    // "FFFFFFFF"; smaller negatives fall through to the 64-bit form with sixteen hex digits.
    if (n < 0 && n >= std::numeric_limits<int>::min())
        return QString::number(quint32(qint32(n)), base).toUpper();
    return QString::number((unsigned long long)n, base).toUpper();
}
Value f_hex(BuiltinContext&, ValueList& a) { return Value(radix_text(a[0].to_integer(), 16)); }
Value f_oct(BuiltinContext&, ValueList& a) { return Value(radix_text(a[0].to_integer(), 8)); }

// --------------------------------------------------------------------- math

double real_arg(const Value& v) { return v.to_double(); }

Value f_abs(BuiltinContext&, ValueList& a)
{
    const Value n = a[0].to_number();
    if (n.is_integer()) {
        // The most negative 64-bit integer has no positive integer counterpart, so its absolute
        // value is returned as a double.
        if (n.int_value() == std::numeric_limits<long long>::min()) return Value(-double(n.int_value()));
        return Value(n.int_value() < 0 ? -n.int_value() : n.int_value());
    }
    return Value(std::fabs(n.to_double()));
}

Value f_sgn(BuiltinContext&, ValueList& a)
{
    const double d = real_arg(a[0]);
    return Value(d > 0 ? 1 : (d < 0 ? -1 : 0));
}

// Basic's Int floors, so Int(-2.5) gives -3 where Fix gives -2; integers pass through unchanged.
Value f_int_floor(BuiltinContext&, ValueList& a)
{
    const Value n = a[0].to_number();
    return n.is_integer() ? n : Value(std::floor(n.to_double()));
}

Value f_fix(BuiltinContext&, ValueList& a)
{
    const Value n = a[0].to_number();
    return n.is_integer() ? n : Value(std::trunc(n.to_double()));
}

Value f_trunc(BuiltinContext&, ValueList& a)
{
    const Value n = a[0].to_number();
    // Unlike Fix, which keeps the truncated double, Trunc passes the truncated value through
    // checked_round.
    return n.is_integer() ? n : Value(checked_round(std::trunc(n.to_double())));
}

Value f_frac(BuiltinContext&, ValueList& a)
{
    const double d = real_arg(a[0]);
    // The fraction keeps the sign of the argument: Frac(-2.75) gives -0.75.
    return Value(d - std::trunc(d));
}

Value f_round(BuiltinContext& ctx, ValueList& a)
{
    const Value n = a[0].to_number();
    const long long digits = a.size() > 1 ? a[1].to_integer() : 0;
    // Digits must lie in 0 through 22, and integer arguments come back unchanged whatever the
    // digit count.
    if (digits < 0 || digits > 22) invalid_call();
    if (n.is_integer()) return n;
    const double d = n.to_double();
    if (digits == 0) {
        // nearbyint uses the current rounding mode, which by default rounds halves to even, so
        // Round(2.5) gives 2 and Round(3.5) gives 4.
        const double r = std::nearbyint(d);
        // Only Pascal converts the rounded result through checked_round; Basic keeps it as a
        // double.
        if (ctx.language == Language::Pascal) return Value(checked_round(r));
        return Value(r);
    }
    const double scale = std::pow(10.0, double(digits));
    const double scaled = d * scale;
    // Round(1.2345, 2) scales to 123.45, rounds to 123 and divides back to 1.23; a scaled value
    // that is not finite or beyond 1e17 returns the argument unchanged.
    if (!std::isfinite(scaled) || std::fabs(scaled) > 1e17) return Value(d);
    return Value(std::nearbyint(scaled) / scale);
}

Value f_sqrt(BuiltinContext&, ValueList& a)
{
    const double d = real_arg(a[0]);
    if (d < 0) invalid_call();
    return Value(std::sqrt(d));
}

Value f_square(BuiltinContext&, ValueList& a)
{
    const Value n = a[0].to_number();
    // The square goes through binary_op's multiplication, so the result type and overflow handling
    // follow binary_op for the two operands.
    return binary_op(BinOp::Mul, n, n, 0);
}

Value f_sin(BuiltinContext&, ValueList& a) { return Value(checked_result(std::sin(real_arg(a[0])))); }
Value f_cos(BuiltinContext&, ValueList& a) { return Value(checked_result(std::cos(real_arg(a[0])))); }
Value f_tan(BuiltinContext&, ValueList& a) { return Value(checked_result(std::tan(real_arg(a[0])))); }
Value f_atn(BuiltinContext&, ValueList& a) { return Value(std::atan(real_arg(a[0]))); }
Value f_exp(BuiltinContext&, ValueList& a) { return Value(checked_result(std::exp(real_arg(a[0])))); }

Value f_log(BuiltinContext&, ValueList& a)
{
    const double d = real_arg(a[0]);
    if (d <= 0) invalid_call();
    return Value(std::log(d));
}

Value f_pi(BuiltinContext&, ValueList&) { return Value(M_PI); }

// Rnd ignores its optional argument and always draws a new double in [0, 1) from Qt's global
// generator.
Value f_rnd(BuiltinContext&, ValueList&) { return Value(QRandomGenerator::global()->generateDouble()); }
// Accepts and ignores its argument and returns Empty; the global generator is not reseeded.
Value f_randomize(BuiltinContext&, ValueList&) { return {}; }

Value f_random(BuiltinContext&, ValueList& a)
{
    // Without an argument Random gives a double in [0, 1); with n it gives a whole number from 0
    // to n-1, and any n of 0 or less gives 0.
    if (a.empty()) return Value(QRandomGenerator::global()->generateDouble());
    const long long n = a[0].to_integer();
    if (n <= 0) return Value(0);
    return Value((long long)QRandomGenerator::global()->bounded(quint64(n)));
}

// The low-bit test also works for negatives, since -3 & 1 is 1 in two's complement.
Value f_odd(BuiltinContext&, ValueList& a) { return Value((a[0].to_integer() & 1) != 0); }

// ---------------------------------------------------------------- dates

bool parse_date_text(const QString& text, double* out)
{
    // Tries combined date-and-time formats first, then date-only and then time-only formats; the
    // first format that parses wins.
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    const QLocale loc = QLocale::system();
    const QString date_fmt = loc.dateFormat(QLocale::ShortFormat);
    const QString long_time = long_time_format();
    const QString short_time = loc.timeFormat(QLocale::ShortFormat);
    // A two-digit-year format that Qt places before 1930 moves forward a century, so "05" becomes
    // 2005 while "30" stays 1930; four-digit-year formats are untouched.
    auto fix_century = [](QDate d, const QString& fmt) {
        if (fmt.contains(QLatin1String("yy")) && !fmt.contains(QLatin1String("yyyy")) && d.year() < 1930)
            d = d.addYears(100);
        return d;
    };
    const QString datetime_formats[] = {date_fmt + QLatin1Char(' ') + long_time, date_fmt + QLatin1Char(' ') + short_time,
                                        QStringLiteral("yyyy-MM-dd HH:mm:ss"), QStringLiteral("yyyy-MM-ddTHH:mm:ss"),
                                        QStringLiteral("yyyy-MM-dd HH:mm")};
    for (const QString& f : datetime_formats) {
        QDateTime dt = loc.toDateTime(t, f);
        // Each format is tried with the system locale first, then with QDateTime::fromString's
        // locale-independent parsing as a fallback.
        if (!dt.isValid()) dt = QDateTime::fromString(t, f);
        if (dt.isValid()) {
            *out = date_to_serial(QDateTime(fix_century(dt.date(), f), dt.time()));
            return true;
        }
    }
    const QString date_formats[] = {date_fmt, QStringLiteral("yyyy-MM-dd"), QStringLiteral("M/d/yyyy"),
                                    QStringLiteral("d.M.yyyy")};
    for (const QString& f : date_formats) {
        QDate d = loc.toDate(t, f);
        if (!d.isValid()) d = QDate::fromString(t, f);
        if (d.isValid()) {
            *out = date_to_serial(QDateTime(fix_century(d, f), QTime(0, 0)));
            return true;
        }
    }
    const QString time_formats[] = {long_time, short_time, QStringLiteral("H:mm:ss"), QStringLiteral("H:mm")};
    for (const QString& f : time_formats) {
        QTime tm = loc.toTime(t, f);
        if (!tm.isValid()) tm = QTime::fromString(t, f);
        if (tm.isValid()) {
            *out = tm.msecsSinceStartOfDay() / 86400000.0;
            return true;
        }
    }
    return false;
}

double date_arg(const Value& v)
{
    // Strings are read as date text first and as number text second; anything else is a
    // type-mismatch fault quoting at most 40 characters of the text.
    if (v.is_string()) {
        double serial = 0;
        if (parse_date_text(v.string_value(), &serial)) return serial;
        const Value n = parse_number(v.string_value());
        if (!n.is_empty()) return n.to_double();
        fault(QStringLiteral("Type mismatch: '%1' is no date").arg(v.string_value().left(40)));
    }
    // Non-string values are used directly as date serials via to_double.
    return v.to_double();
}

Value f_now(BuiltinContext&, ValueList&) { return Value::date(date_to_serial(QDateTime::currentDateTime())); }
Value f_date(BuiltinContext&, ValueList&)
{
    // Flooring the serial drops the time of day, leaving today at midnight.
    return Value::date(std::floor(date_to_serial(QDateTime::currentDateTime())));
}
Value f_time(BuiltinContext&, ValueList&)
{
    return Value::date(QTime::currentTime().msecsSinceStartOfDay() / 86400000.0);
}
// Seconds since local midnight, with millisecond resolution.
Value f_timer(BuiltinContext&, ValueList&) { return Value(QTime::currentTime().msecsSinceStartOfDay() / 1000.0); }

Value f_cdate(BuiltinContext&, ValueList& a)
{
    const double d = date_arg(a[0]);
    serial_to_date(d);  // range check
    return Value::date(d);
}

Value f_year(BuiltinContext&, ValueList& a) { return Value(serial_to_date(date_arg(a[0])).date().year()); }
Value f_month(BuiltinContext&, ValueList& a) { return Value(serial_to_date(date_arg(a[0])).date().month()); }
Value f_day(BuiltinContext&, ValueList& a) { return Value(serial_to_date(date_arg(a[0])).date().day()); }
Value f_hour(BuiltinContext&, ValueList& a) { return Value(serial_to_date(date_arg(a[0])).time().hour()); }
Value f_minute(BuiltinContext&, ValueList& a) { return Value(serial_to_date(date_arg(a[0])).time().minute()); }
Value f_second(BuiltinContext&, ValueList& a) { return Value(serial_to_date(date_arg(a[0])).time().second()); }

Value f_weekday(BuiltinContext&, ValueList& a)
{
    // The optional first-day argument must lie in 0 through 7, and 0 is treated as 1 (Sunday).
    const int first = a.size() > 1 ? int(ranged_integer(a[1], 0, 7).int_value()) : 1;
    // Qt numbers Monday 1 to Sunday 7; modulo 7 plus 1 shifts that to Sunday 1 through Saturday 7.
    const int dow = serial_to_date(date_arg(a[0])).date().dayOfWeek() % 7 + 1;  // Sunday 1
    const int f = first == 0 ? 1 : first;
    // A Wednesday (4) with Monday first (2) gives (4 - 2 + 7) % 7 + 1, which is 3.
    return Value((dow - f + 7) % 7 + 1);
}

Value f_dateserial(BuiltinContext&, ValueList& a)
{
    const long long y = ranged_integer(a[0], 100, 9999).int_value();
    const long long m = ranged_integer(a[1], -100000, 100000).int_value();
    const long long d = ranged_integer(a[2], -10000000, 10000000).int_value();
    QDate date(int(y), 1, 1);
    // Month and day are offsets from January 1, so DateSerial(2024, 14, 1) gives February 1, 2025,
    // and DateSerial(2024, 3, 0) steps back to February 29, 2024.
    date = date.addMonths(int(m - 1)).addDays(qint64(d - 1));
    if (!date.isValid()) invalid_call();
    return Value::date(date_to_serial(QDateTime(date, QTime(0, 0))));
}

Value f_timeserial(BuiltinContext&, ValueList& a)
{
    const double h = a[0].to_double(), m = a[1].to_double(), s = a[2].to_double();
    // The parts are not limited individually, so TimeSerial(25, 0, 0) gives 1.0416..., a serial
    // past one day, and negative parts give negative serials.
    return Value::date(checked_result((h * 3600 + m * 60 + s) / 86400.0));
}

Value f_datetostr(BuiltinContext&, ValueList& a)
{
    return Value(QLocale::system().toString(serial_to_date(date_arg(a[0])).date(), QLocale::ShortFormat));
}
Value f_timetostr(BuiltinContext&, ValueList& a)
{
    return Value(QLocale::system().toString(serial_to_date(date_arg(a[0])).time(), long_time_format()));
}
Value f_datetimetostr(BuiltinContext&, ValueList& a) { return Value(format_date_value(date_arg(a[0]))); }

// ------------------------------------------------------------------ arrays

int dim_arg(const ValueArray& arr, const ValueList& a)
{
    // The dimension argument is 1-based and defaults to 1; it is returned 0-based for indexing
    // lower and count.
    const long long d = a.size() > 1 ? a[1].to_integer() : 1;
    if (d < 1 || d > arr.dimensions()) fault(QStringLiteral("Subscript out of range"));
    return int(d - 1);
}

Value f_ubound(BuiltinContext&, ValueList& a)
{
    const ValueArray& arr = array_arg(a[0]);
    return Value(arr.upper(dim_arg(arr, a)));
}

Value f_lbound(BuiltinContext&, ValueList& a)
{
    const ValueArray& arr = array_arg(a[0]);
    return Value(arr.lower[dim_arg(arr, a)]);
}

Value f_array(BuiltinContext&, ValueList& a)
{
    // Array() builds a one-dimensional array with lower bound 0 holding a copy of the arguments,
    // so Array(1, 2, 3) has bounds 0 to 2.
    auto arr = std::make_shared<ValueArray>();
    arr->lower.push_back(0);
    arr->count.push_back(int(a.size()));
    arr->items = a;
    return Value(std::move(arr));
}

// ---------------------------------------------------------- Pascal names

Value f_length(BuiltinContext&, ValueList& a)
{
    // Arrays report their element count; everything else is measured as text.
    if (a[0].is_array()) return Value((long long)a[0].array()->items.size());
    return Value((long long)a[0].to_string().size());
}

Value f_copy(BuiltinContext&, ValueList& a)
{
    const QString s = arg_text(a, 0);
    long long index = a[1].to_integer();
    long long count = a[2].to_integer();
    // An index below 1 is raised to 1, and a count of 0 or less or an index past the end gives an
    // empty string; Copy('hello', 2, 3) gives 'ell'.
    if (index < 1) index = 1;
    if (count <= 0 || index > s.size()) return Value(QString());
    return Value(s.mid(qsizetype(index - 1), qsizetype(std::min<long long>(count, s.size()))));
}

Value f_pos(BuiltinContext&, ValueList& a)
{
    const QString sub = arg_text(a, 0), s = arg_text(a, 1);
    // An empty substring gives 0, and a miss gives indexOf's -1 plus 1, which is also 0.
    if (sub.isEmpty()) return Value(0);
    return Value((long long)s.indexOf(sub) + 1);
}

Value f_inttostr(BuiltinContext&, ValueList& a) { return Value(QString::number(a[0].to_integer())); }

Value f_strtoint(BuiltinContext&, ValueList& a)
{
    const QString s = arg_text(a, 0);
    const Value n = parse_number(s);
    // Only text that parse_number reads as an integer is accepted, so StrToInt('1.5') faults with
    // the text quoted up to 40 characters.
    if (!n.is_integer()) fault(QStringLiteral("'%1' is not a valid integer value").arg(s.left(40)));
    return n;
}

Value f_strtointdef(BuiltinContext&, ValueList& a)
{
    const Value n = parse_number(arg_text(a, 0));
    // Falls back to the second argument, converted to an integer, whenever the text is not an
    // integer.
    return n.is_integer() ? n : Value(a[1].to_integer());
}

Value f_floattostr(BuiltinContext&, ValueList& a) { return Value(format_double(a[0].to_double())); }

Value f_strtofloat(BuiltinContext&, ValueList& a)
{
    const QString s = arg_text(a, 0);
    const Value n = parse_number(s);
    if (n.is_empty()) fault(QStringLiteral("'%1' is not a valid floating point value").arg(s.left(40)));
    return Value(n.to_double());
}

Value f_ord(BuiltinContext&, ValueList& a)
{
    const Value& v = a[0];
    if (v.is_string()) {
        // A string must be exactly one character long; Booleans map to 1 and 0, other values go
        // through to_integer.
        if (v.string_value().size() != 1) fault(QStringLiteral("Ord needs a single character"));
        return Value(int(v.string_value()[0].unicode()));
    }
    if (v.type() == ValueType::Boolean) return Value(v.bool_value() ? 1 : 0);
    return Value(v.to_integer());
}

Value f_upcase(BuiltinContext&, ValueList& a) { return Value(arg_text(a, 0).toUpper()); }

Value f_inc(BuiltinContext&, ValueList& a)
{
    // The sum is written back into a[0], since Inc changes its argument and returns Empty.
    a[0] = binary_op(BinOp::Add, a[0].to_number(), a.size() > 1 ? a[1].to_number() : Value(1), 0);
    return {};
}

Value f_dec(BuiltinContext&, ValueList& a)
{
    a[0] = binary_op(BinOp::Sub, a[0].to_number(), a.size() > 1 ? a[1].to_number() : Value(1), 0);
    return {};
}

Value f_delete(BuiltinContext&, ValueList& a)
{
    QString s = a[0].to_string();
    const long long index = a[1].to_integer(), count = a[2].to_integer();
    // Removal needs a 1-based index inside the string and a positive count; otherwise the string
    // is written back unchanged. Delete('hello', 2, 3) leaves 'ho'.
    if (index >= 1 && index <= s.size() && count > 0)
        s.remove(qsizetype(index - 1), qsizetype(std::min<long long>(count, s.size())));
    a[0] = Value(s);
    return {};
}

Value f_insert(BuiltinContext& ctx, ValueList& a)
{
    const QString src = arg_text(a, 0);
    QString s = a[1].to_string();
    long long index = a[2].to_integer();
    // The length is checked before the index is adjusted, because the result length is the same
    // wherever the text goes.
    check_length(ctx, s.size() + src.size());
    if (index < 1) index = 1;
    // Indexes below 1 insert at the front and indexes past the end append, so Insert('XY', 'abc',
    // 10) gives 'abcXY'.
    if (index > s.size()) index = s.size() + 1;
    s.insert(qsizetype(index - 1), src);
    a[1] = Value(s);
    return {};
}

Value f_setlength(BuiltinContext& ctx, ValueList& a)
{
    const long long n = count_arg(a[1]);
    // A one-dimensional array is resized in place through own_array, new slots take the element
    // type's default value, and count[0] follows the new size.
    if (a[0].is_array()) {
        if (a[0].array()->dimensions() != 1) invalid_call();
        if (n > ctx.max_array) fault(QStringLiteral("Out of memory: array too large"));
        ctx.charge(std::size_t(n) * MemoryMeter::kElementBytes);
        ValueArray& arr = a[0].own_array();
        arr.items.resize(std::size_t(n), default_value(arr.element_type));
        arr.count[0] = int(n);
        return {};
    }
    check_length(ctx, n);
    ctx.charge(std::size_t(n) * sizeof(QChar));
    QString s = a[0].to_string();
    // A string is truncated or padded with spaces to exactly n characters.
    if (n < s.size()) s.truncate(qsizetype(n));
    else s += QString(qsizetype(n - s.size()), QLatin1Char(' '));
    a[0] = Value(s);
    return {};
}

Value f_high(BuiltinContext&, ValueList& a)
{
    // Arrays report their first dimension's upper bound; strings report their length, matching the
    // 1-based indexes Low reports for them.
    if (a[0].is_array()) return Value(a[0].array()->upper(0));
    return Value((long long)a[0].to_string().size());
}

Value f_low(BuiltinContext&, ValueList& a)
{
    if (a[0].is_array()) return Value(a[0].array()->lower[0]);
    return Value(1);
}

Value f_inttohex(BuiltinContext&, ValueList& a)
{
    // The digit count is clamped to 0 through 32 and only pads: IntToHex(255, 4) gives '00FF',
    // while IntToHex(4096, 2) keeps all of '1000'.
    const long long digits = std::clamp<long long>(a[1].to_integer(), 0, 32);
    return Value(radix_text(a[0].to_integer(), 16).rightJustified(qsizetype(digits), QLatin1Char('0')));
}

Value f_comparestr(BuiltinContext&, ValueList& a)
{
    // Unlike StrComp, the raw result of QString::compare is returned, so only its sign is
    // meaningful.
    return Value(arg_text(a, 0).compare(arg_text(a, 1), Qt::CaseSensitive));
}
Value f_comparetext(BuiltinContext&, ValueList& a)
{
    return Value(arg_text(a, 0).compare(arg_text(a, 1), Qt::CaseInsensitive));
}
Value f_sametext(BuiltinContext&, ValueList& a)
{
    return Value(arg_text(a, 0).compare(arg_text(a, 1), Qt::CaseInsensitive) == 0);
}

Value f_concat(BuiltinContext& ctx, ValueList& a)
{
    QString out;
    for (const Value& v : a) {
        const QString s = v.to_string();
        check_length(ctx, out.size() + s.size());
        out += s;
    }
    return Value(out);
}

Value f_power(BuiltinContext&, ValueList& a)
{
    return binary_op(BinOp::Pow, Value(a[0].to_double()), Value(a[1].to_double()), 0);
}

Value f_max(BuiltinContext&, ValueList& a)
{
    const Value l = a[0].to_number(), r = a[1].to_number();
    // On a tie the first argument is chosen; the result stays an integer only when both arguments
    // are integers, otherwise it becomes a double.
    const Value& m = compare_values(l, r) >= 0 ? l : r;
    return l.is_integer() && r.is_integer() ? m : Value(m.to_double());
}

Value f_min(BuiltinContext&, ValueList& a)
{
    const Value l = a[0].to_number(), r = a[1].to_number();
    const Value& m = compare_values(l, r) <= 0 ? l : r;
    return l.is_integer() && r.is_integer() ? m : Value(m.to_double());
}

Value f_ceil(BuiltinContext&, ValueList& a)
{
    const Value n = a[0].to_number();
    return n.is_integer() ? n : Value(checked_round(std::ceil(n.to_double())));
}

Value f_floor(BuiltinContext&, ValueList& a)
{
    const Value n = a[0].to_number();
    return n.is_integer() ? n : Value(checked_round(std::floor(n.to_double())));
}

// Succ and Pred of an ordinal: integers, characters and Booleans.
Value ordinal_step(const Value& v, int by)
{
    // Characters step by one UTF-16 code (Succ('a') gives 'b') and must stay within 0 through
    // 65535; Booleans step between False and True and fault past either end.
    if (v.is_string()) {
        if (v.string_value().size() != 1) fault(QStringLiteral("Type mismatch: an ordinal value is needed"));
        const int code = v.string_value()[0].unicode() + by;
        if (code < 0 || code > 0xFFFF) fault(QStringLiteral("Overflow"));
        return Value(QString(QChar(char16_t(code))));
    }
    if (v.type() == ValueType::Boolean) {
        const int n = (v.bool_value() ? 1 : 0) + by;
        if (n < 0 || n > 1) fault(QStringLiteral("Overflow"));
        return Value(n == 1);
    }
    if (!v.is_integer()) fault(QStringLiteral("Type mismatch: an ordinal value is needed"));
    // Integers step through binary_op's addition; any other type is a type mismatch.
    return binary_op(BinOp::Add, v, Value(by), 0);
}

Value f_succ(BuiltinContext&, ValueList& a) { return ordinal_step(a[0], 1); }
Value f_pred(BuiltinContext&, ValueList& a) { return ordinal_step(a[0], -1); }

// BoolToStr(B): '-1' or '0'; BoolToStr(B, True): 'True' or 'False'.
Value f_booltostr(BuiltinContext&, ValueList& a)
{
    const bool b = a[0].to_bool();
    if (a.size() > 1 && a[1].to_bool()) return Value(b ? QStringLiteral("True") : QStringLiteral("False"));
    return Value(b ? QStringLiteral("-1") : QStringLiteral("0"));
}

Value f_quotedstr(BuiltinContext&, ValueList& a)
{
    QString s = arg_text(a, 0);
    // Each single quote is doubled before the text is wrapped, so O'Hara becomes 'O''Hara'.
    s.replace(QLatin1Char('\''), QStringLiteral("''"));
    return Value(QLatin1Char('\'') + s + QLatin1Char('\''));
}

// ------------------------------------------------------- number formats


// A tristate argument (-1 True, 0 False, -2 the default).
bool tristate(const ValueList& a, std::size_t i, bool fallback)
{
    // A missing or Empty argument and the value -2 both give the fallback; any other nonzero value
    // is true.
    if (a.size() <= i || a[i].is_empty()) return fallback;
    const long long t = a[i].to_integer();
    return t == -2 ? fallback : t != 0;
}

// FormatNumber's rules, shared by FormatCurrency and FormatPercent: digits
// after the decimal point (-1: two), leading zero, parentheses for negative
// numbers, digit groups; separators from the locale.
struct NumberText {
    QString text;      // without sign
    bool negative = false;
};

NumberText number_text(const ValueList& a, double v)
{
    // Argument 1 is the digit count, where -1 or a missing value means two; values outside -1
    // through 99 are invalid.
    const long long digits = a.size() > 1 && !a[1].is_empty() ? a[1].to_integer() : -1;
    if (digits < -1 || digits > 99) invalid_call();
    const bool leading = tristate(a, 2, true);
    const bool group = tristate(a, 4, true);
    std::string whole, fraction;
    // fixed_digits yields unsigned digit strings; an empty whole part means the value rounds to
    // less than one.
    fixed_digits(v, digits < 0 ? 2 : int(digits), &whole, &fraction);
    const QLocale loc = QLocale::system();
    QString out;
    if (whole.empty()) {
        // The leading zero is dropped only when the option is off and a fraction follows, so
        // FormatNumber(0.5, 2, 0) gives ".50" and a zero-digit format always shows "0".
        if (leading || fraction.empty()) out = QStringLiteral("0");
    } else {
        const QString sep = loc.groupSeparator();
        for (std::size_t i = 0; i < whole.size(); ++i) {
            // A separator goes before each position whose remaining digit count is a multiple of
            // three, so "1234567" becomes "1,234,567" with a comma separator.
            if (group && i > 0 && (whole.size() - i) % 3 == 0) out += sep;
            out += QLatin1Char(whole[i]);
        }
    }
    if (!fraction.empty()) out += loc.decimalPoint() + QString::fromLatin1(fraction.c_str());
    NumberText t;
    // Negative only when a nonzero digit survives rounding, so -0.001 with two digits prints as
    // "0.00" with no sign.
    t.negative = v < 0 && (whole.find_first_not_of('0') != std::string::npos ||
                           fraction.find_first_not_of('0') != std::string::npos);
    t.text = out;
    return t;
}

QString signed_text(const ValueList& a, const NumberText& t, const QString& body)
{
    if (!t.negative) return body;
    // Argument 3 chooses parentheses instead of a minus sign for negatives; both wrap the whole
    // body, currency symbol or percent sign included.
    if (tristate(a, 3, false)) return QLatin1Char('(') + body + QLatin1Char(')');
    return QLatin1Char('-') + body;
}

double format_arg(const Value& v)
{
    return checked_result(v.to_double());
}

Value f_formatnumber(BuiltinContext&, ValueList& a)
{
    // Null is returned as Null by each of the three format functions.
    if (a[0].is_null()) return a[0];
    const NumberText t = number_text(a, format_arg(a[0]));
    return Value(signed_text(a, t, t.text));
}

Value f_formatpercent(BuiltinContext&, ValueList& a)
{
    if (a[0].is_null()) return a[0];
    // The value is scaled by 100 before rounding, and the percent sign ends up inside any sign or
    // parentheses.
    const NumberText t = number_text(a, checked_result(format_arg(a[0]) * 100.0));
    return Value(signed_text(a, t, t.text + QLatin1Char('%')));
}

Value f_formatcurrency(BuiltinContext&, ValueList& a)
{
    if (a[0].is_null()) return a[0];
    const NumberText t = number_text(a, format_arg(a[0]));
    const QLocale loc = QLocale::system();
    const QString symbol = loc.currencySymbol(QLocale::CurrencySymbol);
    // The locale's pattern (symbol before or after the number) for one unit.
    QString body = symbol.isEmpty() ? t.text : loc.toCurrencyString(1.0, symbol, 0);
    if (!symbol.isEmpty()) body.replace(QLatin1Char('1'), t.text);
    return Value(signed_text(a, t, body));
}

// ---------------------------------------------------------- date arithmetic

QString interval_arg(const Value& v)
{
    // Interval names are trimmed and lowercased before the lookup, so " YYYY " is accepted;
    // unknown names are invalid calls.
    const QString k = v.to_string().trimmed().toLower();
    static const QStringList known = {QStringLiteral("yyyy"), QStringLiteral("q"), QStringLiteral("m"),
                                      QStringLiteral("y"), QStringLiteral("d"), QStringLiteral("w"),
                                      QStringLiteral("ww"), QStringLiteral("h"), QStringLiteral("n"),
                                      QStringLiteral("s")};
    if (!known.contains(k)) invalid_call();
    return k;
}

Value f_dateadd(BuiltinContext&, ValueList& a)
{
    const QString k = interval_arg(a[0]);
    // The interval is validated before the Null check, so a bad interval faults even when the
    // number or date is Null.
    if (a[1].is_null() || a[2].is_null()) return Value::null();
    const long long n = a[1].to_integer();
    if (n < -10000000000LL || n > 10000000000LL) invalid_call();
    const double serial = date_arg(a[2]);
    const QDateTime dt = serial_to_date(serial);
    QDateTime out;
    if (k == QLatin1String("yyyy") || k == QLatin1String("q") || k == QLatin1String("m")) {
        const long long months = k == QLatin1String("yyyy") ? n * 12 : (k == QLatin1String("q") ? n * 3 : n);
        // Month intervals use QDate::addMonths, which moves to the month's last day when the day
        // does not exist, so January 31 plus one month gives the end of February.
        if (months < -200000 || months > 200000) invalid_call();
        out = QDateTime(dt.date().addMonths(int(months)), dt.time());
    } else if (k == QLatin1String("y") || k == QLatin1String("d") || k == QLatin1String("w")) {
        out = dt.addDays(n);
    } else if (k == QLatin1String("ww")) {
        out = dt.addDays(n * 7);
    } else {
        // Hours, minutes and seconds all become seconds: n is capped at 1e10 above, so n * 3600
        // stays far inside 64 bits.
        const long long unit = k == QLatin1String("h") ? 3600 : (k == QLatin1String("n") ? 60 : 1);
        out = dt.addSecs(n * unit);
    }
    if (!out.isValid()) invalid_call();
    const double result = date_to_serial(out);
    // The result is converted back once so that a date outside serial_to_date's range faults.
    serial_to_date(result);  // range check
    return Value::date(result);
}

Value f_datediff(BuiltinContext&, ValueList& a)
{
    const QString k = interval_arg(a[0]);
    if (a[1].is_null() || a[2].is_null()) return Value::null();
    const double s1 = date_arg(a[1]), s2 = date_arg(a[2]);
    const QDate d1 = serial_to_date(s1).date(), d2 = serial_to_date(s2).date();
    // Only calendar fields are compared, so December 31, 2023 to January 1, 2024 counts as one
    // year, and likewise for quarters and months.
    if (k == QLatin1String("yyyy")) return Value(d2.year() - d1.year());
    if (k == QLatin1String("q"))
        return Value((d2.year() * 4 + (d2.month() - 1) / 3) - (d1.year() * 4 + (d1.month() - 1) / 3));
    if (k == QLatin1String("m")) return Value((d2.year() * 12 + d2.month()) - (d1.year() * 12 + d1.month()));
    const long long days = d1.daysTo(d2);
    if (k == QLatin1String("y") || k == QLatin1String("d")) return Value(days);
    // Whole weeks of seven days, truncated toward zero by C++ integer division.
    if (k == QLatin1String("w")) return Value(days / 7);
    if (k == QLatin1String("ww")) {
        // Week starts (Sunday unless given) between the two dates.
        const int first = a.size() > 3 ? int(ranged_integer(a[3], 0, 7).int_value()) : 1;
        auto week_start = [first](const QDate& d) {
            const int dow = d.dayOfWeek() % 7 + 1;  // Sunday 1
            // Each date is moved back to the start of its week; the day count between the two
            // starts is always a multiple of seven.
            return d.addDays(-((dow - (first == 0 ? 1 : first) + 7) % 7));
        };
        return Value(week_start(d1).daysTo(week_start(d2)) / 7);
    }
    // Hours, minutes, seconds: boundaries crossed, counted in whole seconds.
    const long long t1 = std::llround(s1 * 86400.0), t2 = std::llround(s2 * 86400.0);
    const long long unit = k == QLatin1String("h") ? 3600 : (k == QLatin1String("n") ? 60 : 1);
    // Floor division, so negative times count boundaries the same way: -1 second with a unit of 60
    // gives -1, and 10:59:59 to 11:00:00 in hours gives 1.
    auto floor_div = [](long long x, long long u) { return x >= 0 ? x / u : -((-x + u - 1) / u); };
    return Value(floor_div(t2, unit) - floor_div(t1, unit));
}

Value f_monthname(BuiltinContext&, ValueList& a)
{
    const long long m = a[0].to_integer();
    // The month number must be 1 through 12; the optional second argument selects the locale's
    // short name.
    if (m < 1 || m > 12) invalid_call();
    const bool abbreviate = a.size() > 1 && a[1].to_bool();
    return Value(QLocale::system().monthName(int(m), abbreviate ? QLocale::ShortFormat : QLocale::LongFormat));
}

Value f_isdate(BuiltinContext&, ValueList& a)
{
    const Value& v = a[0];
    // Date values always count; strings count only when they parse as date text; numbers and all
    // other types give false.
    if (v.type() == ValueType::Date) return Value(true);
    if (!v.is_string()) return Value(false);
    double serial = 0;
    return Value(parse_date_text(v.string_value(), &serial));
}

// ----------------------------------------------------------- array helpers

Value f_filter(BuiltinContext&, ValueList& a)
{
    const ValueArray& arr = array_arg(a[0]);
    if (arr.dimensions() != 1) invalid_call();
    const QString match = arg_text(a, 1);
    const bool include = a.size() > 2 ? a[2].to_bool() : true;
    const Qt::CaseSensitivity cs = compare_mode(a, 3);
    QStringList kept;
    for (const Value& item : arr.items) {
        const QString text = item.to_string();
        // Each item is compared as text and kept when its containment test equals the include
        // flag, so include False keeps the items that do not match.
        if (text.contains(match, cs) == include) kept << text;
    }
    return make_string_list(kept);
}

// Erase: every element back to its initial value; the bounds stay.
Value f_erase(BuiltinContext&, ValueList& a)
{
    // A new array with the same bounds and element type replaces a[0]; the old array object is
    // left as it was.
    const ValueArray& arr = array_arg(a[0]);
    auto fresh = std::make_shared<ValueArray>();
    fresh->lower = arr.lower;
    fresh->count = arr.count;
    fresh->element_type = arr.element_type;
    fresh->items.assign(arr.items.size(), default_value(arr.element_type));
    a[0] = Value(std::move(fresh));
    return {};
}

// Upper argument count for functions that take any number of arguments.
constexpr int kMany = 1 << 20;

// Each entry gives the name, the least and most argument counts, a position and the routine. The
// position matches the argument each routine writes back (0 for Inc, Dec, Delete, SetLength and
// Erase, 1 for Insert) and is -1 for routines that write none.
const Builtin kShared[] = {
    {"Len", 1, 1, -1, f_len}, {"Left", 2, 2, -1, f_left}, {"Right", 2, 2, -1, f_right},
    {"Mid", 2, 3, -1, f_mid}, {"InStr", 2, 4, -1, f_instr}, {"InStrRev", 2, 4, -1, f_instrrev},
    {"UCase", 1, 1, -1, f_ucase}, {"LCase", 1, 1, -1, f_lcase}, {"Trim", 1, 1, -1, f_trim},
    {"LTrim", 1, 1, -1, f_ltrim}, {"RTrim", 1, 1, -1, f_rtrim}, {"Replace", 3, 6, -1, f_replace},
    {"Split", 1, 4, -1, f_split}, {"Join", 1, 2, -1, f_join}, {"Space", 1, 1, -1, f_space},
    {"StrReverse", 1, 1, -1, f_strreverse}, {"Asc", 1, 1, -1, f_asc}, {"AscW", 1, 1, -1, f_asc},
    {"Chr", 1, 1, -1, f_chr}, {"ChrW", 1, 1, -1, f_chr}, {"StrComp", 2, 3, -1, f_strcomp},
    {"CStr", 1, 1, -1, f_cstr}, {"CInt", 1, 1, -1, f_cint}, {"CLng", 1, 1, -1, f_clng},
    {"CDbl", 1, 1, -1, f_cdbl}, {"CSng", 1, 1, -1, f_cdbl}, {"CBool", 1, 1, -1, f_cbool},
    {"CByte", 1, 1, -1, f_cbyte}, {"CDate", 1, 1, -1, f_cdate}, {"Val", 1, 1, -1, f_val},
    {"IsNumeric", 1, 1, -1, f_isnumeric}, {"IsEmpty", 1, 1, -1, f_isempty}, {"IsArray", 1, 1, -1, f_isarray},
    {"IsNull", 1, 1, -1, f_isnull}, {"TypeName", 1, 1, -1, f_typename}, {"VarType", 1, 1, -1, f_vartype},
    {"Hex", 1, 1, -1, f_hex}, {"Oct", 1, 1, -1, f_oct},
    {"Abs", 1, 1, -1, f_abs}, {"Sgn", 1, 1, -1, f_sgn}, {"Fix", 1, 1, -1, f_fix},
    {"Round", 1, 2, -1, f_round}, {"Sin", 1, 1, -1, f_sin}, {"Cos", 1, 1, -1, f_cos},
    {"Tan", 1, 1, -1, f_tan}, {"Atn", 1, 1, -1, f_atn}, {"Exp", 1, 1, -1, f_exp}, {"Log", 1, 1, -1, f_log},
    {"Rnd", 0, 1, -1, f_rnd}, {"Randomize", 0, 1, -1, f_randomize},
    {"Now", 0, 0, -1, f_now}, {"Date", 0, 0, -1, f_date}, {"Time", 0, 0, -1, f_time}, {"Timer", 0, 0, -1, f_timer},
    {"Year", 1, 1, -1, f_year}, {"Month", 1, 1, -1, f_month}, {"Day", 1, 1, -1, f_day},
    {"Hour", 1, 1, -1, f_hour}, {"Minute", 1, 1, -1, f_minute}, {"Second", 1, 1, -1, f_second},
    {"Weekday", 1, 2, -1, f_weekday}, {"DateSerial", 3, 3, -1, f_dateserial}, {"TimeSerial", 3, 3, -1, f_timeserial},
    {"UBound", 1, 2, -1, f_ubound}, {"LBound", 1, 2, -1, f_lbound}, {"Array", 0, kMany, -1, f_array},
    {"IsDate", 1, 1, -1, f_isdate}, {"DateAdd", 3, 3, -1, f_dateadd}, {"DateDiff", 3, 4, -1, f_datediff},
    {"MonthName", 1, 2, -1, f_monthname},
};

// Names that Basic and Pascal read differently, such as Int and Sqr, sit in the per-language
// tables instead of the shared one.
const Builtin kBasicOnly[] = {
    {"String", 2, 2, -1, f_string}, {"Int", 1, 1, -1, f_int_floor}, {"Sqr", 1, 1, -1, f_sqrt},
    {"FormatNumber", 1, 5, -1, f_formatnumber}, {"VBFormatNumber", 1, 5, -1, f_formatnumber}, {"FormatCurrency", 1, 5, -1, f_formatcurrency},
    {"FormatPercent", 1, 5, -1, f_formatpercent}, {"Filter", 2, 4, -1, f_filter}, {"Erase", 1, 1, 0, f_erase},
};

const Builtin kPascalOnly[] = {
    {"Length", 1, 1, -1, f_length}, {"Copy", 3, 3, -1, f_copy}, {"Pos", 2, 2, -1, f_pos},
    {"UpperCase", 1, 1, -1, f_ucase}, {"LowerCase", 1, 1, -1, f_lcase},
    {"AnsiUpperCase", 1, 1, -1, f_ucase}, {"AnsiLowerCase", 1, 1, -1, f_lcase},
    {"IntToStr", 1, 1, -1, f_inttostr}, {"StrToInt", 1, 1, -1, f_strtoint}, {"StrToIntDef", 2, 2, -1, f_strtointdef},
    {"FloatToStr", 1, 1, -1, f_floattostr}, {"StrToFloat", 1, 1, -1, f_strtofloat},
    {"TrimLeft", 1, 1, -1, f_ltrim}, {"TrimRight", 1, 1, -1, f_rtrim},
    {"Int", 1, 1, -1, f_fix}, {"Sqr", 1, 1, -1, f_square}, {"Sqrt", 1, 1, -1, f_sqrt},
    {"Ln", 1, 1, -1, f_log}, {"ArcTan", 1, 1, -1, f_atn}, {"Trunc", 1, 1, -1, f_trunc}, {"Frac", 1, 1, -1, f_frac},
    {"Ord", 1, 1, -1, f_ord}, {"UpCase", 1, 1, -1, f_upcase}, {"Odd", 1, 1, -1, f_odd}, {"Pi", 0, 0, -1, f_pi},
    {"Random", 0, 1, -1, f_random},
    {"Inc", 1, 2, 0, f_inc}, {"Dec", 1, 2, 0, f_dec}, {"Delete", 3, 3, 0, f_delete}, {"Insert", 3, 3, 1, f_insert},
    {"SetLength", 2, 2, 0, f_setlength}, {"High", 1, 1, -1, f_high}, {"Low", 1, 1, -1, f_low},
    {"StringOfChar", 2, 2, -1, f_string_of_char}, {"IntToHex", 2, 2, -1, f_inttohex},
    {"CompareStr", 2, 2, -1, f_comparestr}, {"CompareText", 2, 2, -1, f_comparetext},
    {"SameText", 2, 2, -1, f_sametext}, {"Concat", 1, kMany, -1, f_concat}, {"QuotedStr", 1, 1, -1, f_quotedstr},
    {"DateToStr", 1, 1, -1, f_datetostr}, {"TimeToStr", 1, 1, -1, f_timetostr},
    {"DateTimeToStr", 1, 1, -1, f_datetimetostr},
    {"Power", 2, 2, -1, f_power}, {"Max", 2, 2, -1, f_max}, {"Min", 2, 2, -1, f_min},
    {"Ceil", 1, 1, -1, f_ceil}, {"Floor", 1, 1, -1, f_floor}, {"Succ", 1, 1, -1, f_succ},
    {"Pred", 1, 1, -1, f_pred}, {"BoolToStr", 1, 2, -1, f_booltostr},
};

struct Tables {
    QHash<QString, const Builtin*> basic;
    QHash<QString, const Builtin*> pascal;
    Tables()
    {
        // Keys are stored lowercased, so lookups must pass lowercased names; QHash::insert
        // replaces an existing key, so a language-only entry added later wins over a shared one of
        // the same name.
        for (const Builtin& b : kShared) {
            basic.insert(QString::fromLatin1(b.name).toLower(), &b);
            pascal.insert(QString::fromLatin1(b.name).toLower(), &b);
        }
        for (const Builtin& b : kBasicOnly) basic.insert(QString::fromLatin1(b.name).toLower(), &b);
        for (const Builtin& b : kPascalOnly) pascal.insert(QString::fromLatin1(b.name).toLower(), &b);
    }
};

const Tables& tables()
{
    // A function-local static is built once, on first use, and the stored pointers refer to the
    // static arrays above, which live for the whole program.
    static const Tables t;
    return t;
}

}  // namespace

// |v| as fixed-point text with `digits` decimals, rounded half away from
// zero on its 15 significant digits (so 2.345 gives 2.35, as the written
// number suggests): the whole part and the fraction.
void fixed_digits(double v, int digits, std::string* whole, std::string* fraction)
{
    char buf[64];
    // The value is printed with fifteen significant digits in exponent form; its first digit and
    // the fourteen after the point become the mantissa m.
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(v));
    std::string m(1, buf[0]);
    m.append(buf + 2, 14);
    // For 2.345 the exponent is 0, so one digit stands before the point; keep = 1 + 2 = 3, giving
    // "234" with a following '5' that rounds up.
    const int point = std::atoi(std::strchr(buf, 'e') + 1) + 1;  // digits before the point
    const int keep = point + digits;
    std::string kept;
    bool up = false;
    if (keep >= 0) {
        kept = m.substr(0, std::size_t(std::min(keep, 15)));
        // If keep is 15 or more, all fifteen mantissa digits are kept and padded with zeros, and
        // nothing is rounded.
        if (keep < 15) up = m[std::size_t(keep)] >= '5';
        else kept.append(std::size_t(keep - 15), '0');
    }
    if (up) {
        int i = int(kept.size()) - 1;
        while (i >= 0 && kept[std::size_t(i)] == '9') kept[std::size_t(i--)] = '0';
        if (i >= 0) ++kept[std::size_t(i)];
        else kept.insert(kept.begin(), '1');
    }
    // "235" splits into whole "2" and fraction "35"; for 0.005 with two digits the kept digits are
    // "1" after rounding up, so the whole part is empty and the fraction is padded to "01".
    const int whole_len = int(kept.size()) - digits;
    if (whole_len > 0) {
        *whole = kept.substr(0, std::size_t(whole_len));
        *fraction = kept.substr(std::size_t(whole_len));
    } else {
        whole->clear();
        *fraction = std::string(std::size_t(-whole_len), '0') + kept;
    }
}

const Builtin* find_builtin(Language language, const QString& key)
{
    const Tables& t = tables();
    // Basic looks only in its own table; Pascal falls back to the format builtins when its table
    // has no entry.
    if (language == Language::Basic) return t.basic.value(key);
    if (const Builtin* b = t.pascal.value(key)) return b;
    return find_format_builtin(key);
}

bool find_constant(Language language, const QString& key, Value* out)
{
    // Keys are compared with lowercase literals, so callers pass lowercased names; true and false
    // are known in both languages.
    if (key == QLatin1String("true")) { *out = Value(true); return true; }
    if (key == QLatin1String("false")) { *out = Value(false); return true; }
    if (language == Language::Pascal) {
        if (key == QLatin1String("maxint")) { *out = Value(std::numeric_limits<int>::max()); return true; }
        // Pascal knows only maxint here and otherwise defers to the format constants.
        return find_format_constant(key, out);
    }
    // Empty and Nothing both map to the Empty value, while vbTrue is the number -1, not a Boolean.
    static const QHash<QString, Value> constants = {
        {QStringLiteral("empty"), Value()},
        {QStringLiteral("null"), Value::null()},
        {QStringLiteral("nothing"), Value()},
        {QStringLiteral("vbcrlf"), Value(QStringLiteral("\r\n"))},
        {QStringLiteral("vbnewline"), Value(QStringLiteral("\r\n"))},
        {QStringLiteral("vbcr"), Value(QStringLiteral("\r"))},
        {QStringLiteral("vblf"), Value(QStringLiteral("\n"))},
        {QStringLiteral("vbtab"), Value(QStringLiteral("\t"))},
        {QStringLiteral("vbnullstring"), Value(QString())},
        {QStringLiteral("vbnullchar"), Value(QString(QChar(0)))},
        {QStringLiteral("vbbinarycompare"), Value(0)},
        {QStringLiteral("vbtextcompare"), Value(1)},
        {QStringLiteral("vbtrue"), Value(-1)},
        {QStringLiteral("vbfalse"), Value(0)},
        {QStringLiteral("vbsunday"), Value(1)},
        {QStringLiteral("vbmonday"), Value(2)},
        {QStringLiteral("vbtuesday"), Value(3)},
        {QStringLiteral("vbwednesday"), Value(4)},
        {QStringLiteral("vbthursday"), Value(5)},
        {QStringLiteral("vbfriday"), Value(6)},
        {QStringLiteral("vbsaturday"), Value(7)},
    };
    auto it = constants.constFind(key);
    if (it == constants.constEnd()) return false;
    *out = it.value();
    return true;
}

}  // namespace tolvane::script
