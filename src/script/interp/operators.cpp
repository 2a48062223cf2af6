/*
 * Implements the runtime's binary and unary operators on Value. binary_op sends any Null operand
 * to null_op, then dispatches by operator: arith for + - * / ^, integer_op for div, mod and
 * shifts, compare_values for the relations, and logic_op for the logical operators. Arithmetic
 * first tries an exact 64-bit integer result and falls back to double on overflow, passing doubles
 * through checked_result. Errors are raised through fault with the text the script sees, and
 * values_equal is compare_values reduced to equality.
 */
#include "script/interp/operators.h"

#include <cmath>

namespace tolvane::script {

namespace {

// Empty counts as 0, Booleans as -1/0; a string that holds no number is a
// type mismatch.
Value numeric(const Value& v)
{
    // Dates are converted as well, so arithmetic sees a date's numeric form and not the date type.
    return v.is_numeric() && v.type() != ValueType::Boolean && v.type() != ValueType::Date
               ? v : v.to_number();
}

bool both_integer(const Value& a, const Value& b)
{
    return a.is_integer() && b.is_integer();
}

Value arith(BinOp op, const Value& x, const Value& y)
{
    const Value a = numeric(x), b = numeric(y);
    // Only Add, Sub and Mul have an integer path. For example, 2^62 + 2^62 overflows long long, so
    // the switch breaks out and the sum is done in double; Div and Pow always use double, so 7 / 2
    // is 3.5.
    if (both_integer(a, b)) {
        const long long l = a.int_value(), r = b.int_value();
        long long out;
        switch (op) {
        case BinOp::Add: if (!__builtin_add_overflow(l, r, &out)) return Value(out); break;
        case BinOp::Sub: if (!__builtin_sub_overflow(l, r, &out)) return Value(out); break;
        case BinOp::Mul: if (!__builtin_mul_overflow(l, r, &out)) return Value(out); break;
        default: break;
        }
    }
    const double l = a.to_double(), r = b.to_double();
    switch (op) {
    case BinOp::Add: return Value(checked_result(l + r));
    case BinOp::Sub: return Value(checked_result(l - r));
    case BinOp::Mul: return Value(checked_result(l * r));
    case BinOp::Div:
        // Zero is checked before dividing, so x / 0 is a fault and not infinity.
        if (r == 0.0) fault(QStringLiteral("Division by zero"));
        return Value(checked_result(l / r));
    case BinOp::Pow: {
        // 0 to a negative power would be infinite and is reported as division by zero; a NaN from
        // pow, as for (-8) ^ 0.5, is an invalid argument.
        if (l == 0.0 && r < 0.0) fault(QStringLiteral("Division by zero"));
        const double p = std::pow(l, r);
        if (std::isnan(p)) fault(QStringLiteral("Invalid procedure call or argument"));
        return Value(checked_result(p));
    }
    default: break;
    }
    return {};
}

Value integer_op(BinOp op, const Value& x, const Value& y)
{
    // Both operands are converted to integers first, whatever their types.
    const long long l = x.to_integer(), r = y.to_integer();
    switch (op) {
    case BinOp::IntDiv:
        if (r == 0) fault(QStringLiteral("Division by zero"));
        // Dividing by -1 is done as 0 - l, so the one quotient that does not fit, for the smallest
        // long long, is caught as Overflow.
        if (r == -1) { long long out; if (__builtin_sub_overflow(0LL, l, &out)) fault(QStringLiteral("Overflow")); return Value(out); }
        return Value(l / r);
    case BinOp::Mod:
        if (r == 0) fault(QStringLiteral("Division by zero"));
        // Any value mod -1 is 0; returning it here keeps the smallest long long % -1 from reaching
        // the hardware remainder.
        if (r == -1) return Value(0);
        return Value(l % r);
    // Counts outside 0..63 give 0. Shifting the unsigned form makes shr fill with zeros, so -1 shr
    // 60 is 15.
    case BinOp::Shl: return Value(r < 0 || r > 63 ? 0LL : (long long)((unsigned long long)l << r));
    case BinOp::Shr: return Value(r < 0 || r > 63 ? 0LL : (long long)((unsigned long long)l >> r));
    default: break;
    }
    return {};
}

Value logic_op(BinOp op, const Value& a, const Value& b)
{
    // Two Booleans give a Boolean; every other pairing is handled bitwise below.
    if (a.type() == ValueType::Boolean && b.type() == ValueType::Boolean) {
        const bool l = a.bool_value(), r = b.bool_value();
        switch (op) {
        case BinOp::And: return Value(l && r);
        case BinOp::Or: return Value(l || r);
        case BinOp::Xor: return Value(l != r);
        case BinOp::Eqv: return Value(l == r);
        case BinOp::Imp: return Value(!l || r);
        default: break;
        }
    }
    // A Boolean meeting a string such as "True" or a number works bitwise on
    // the integer forms (True is -1), the variant rule.
    const long long l = a.to_integer(), r = b.to_integer();
    switch (op) {
    case BinOp::And: return Value(l & r);
    case BinOp::Or: return Value(l | r);
    case BinOp::Xor: return Value(l ^ r);
    // With True as -1 and False as 0, -1 Imp 0 is ~(-1) | 0 = 0, the integer form of False.
    case BinOp::Eqv: return Value(~(l ^ r));
    case BinOp::Imp: return Value(~l | r);
    default: break;
    }
    return {};
}

bool is_false(const Value& v)
{
    // Only Boolean False or integer 0 decide an And on their own; a double 0.0 or a string leaves
    // the result Null.
    return (v.type() == ValueType::Boolean && !v.bool_value()) || (v.is_integer() && v.int_value() == 0);
}

bool is_true(const Value& v)
{
    // Integer -1, the integer form of True, decides an Or; other nonzero integers do not.
    return (v.type() == ValueType::Boolean && v.bool_value()) || (v.is_integer() && v.int_value() == -1);
}

// An operator with a Null operand: Null, except where the other operand
// decides alone (False And Null is False, True Or Null is True, and so on)
// and in concatenation, where Null counts as an empty text.
Value null_op(BinOp op, const Value& a, const Value& b)
{
    // When both operands are Null, other is Null too, which the Concat case tests.
    const Value& other = a.is_null() ? b : a;
    switch (op) {
    case BinOp::Concat:
        if (other.is_null()) return Value::null();
        return Value(other.to_string());
    case BinOp::And:
        // Returns the deciding operand itself, so 0 And Null is 0 and False And Null is False.
        return is_false(other) ? other : Value::null();
    case BinOp::Or:
        return is_true(other) ? other : Value::null();
    case BinOp::Imp:
        // Null Imp x is decided only by a true x; x Imp Null only by a false x, giving True or -1
        // to match x's kind.
        if (a.is_null()) return is_true(b) ? b : Value::null();
        return is_false(a) ? (a.type() == ValueType::Boolean ? Value(true) : Value(-1)) : Value::null();
    default:
        return Value::null();
    }
}

}  // namespace

int compare_values(const Value& a, const Value& b)
{
    if (a.is_array() || b.is_array())
        fault(QStringLiteral("Type mismatch: cannot compare arrays"));
    auto cmp_num = [](double l, double r) { return l < r ? -1 : (l > r ? 1 : 0); };
    if (a.is_string() && b.is_string()) {
        const int c = a.string_value().compare(b.string_value(), Qt::CaseSensitive);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // Two Empty values are equal before any string or number rule applies.
    if (a.is_empty() && b.is_empty())
        return 0;
    if (a.is_string() || b.is_string()) {
        const Value& s = a.is_string() ? a : b;
        const Value& other = a.is_string() ? b : a;
        // Empty against a string compares as an empty text: equal to "", less than any other
        // string. The sign is already set for the operand order, so it is returned without the
        // flip at the end.
        if (other.is_empty()) {
            const int c = a.is_string() ? (s.string_value().isEmpty() ? 0 : 1)
                                        : (s.string_value().isEmpty() ? 0 : -1);
            return c;
        }
        const Value n = parse_number(s.string_value());
        int c;
        // A string that parses as a number compares numerically with a number, so "10" > 9. A
        // Boolean, or a string holding no number, is compared as text against the other operand's
        // to_string.
        if (!n.is_empty() && other.type() != ValueType::Boolean) {
            if (n.is_integer() && other.is_integer())
                c = n.int_value() < other.int_value() ? -1 : (n.int_value() > other.int_value() ? 1 : 0);
            else
                c = cmp_num(n.to_double(), other.to_double());
        } else {
            const int t = s.string_value().compare(other.to_string(), Qt::CaseSensitive);
            c = t < 0 ? -1 : (t > 0 ? 1 : 0);
        }
        // c was worked out as string against other, so it is negated when the string was the right
        // operand.
        return a.is_string() ? c : -c;
    }
    if (a.is_integer() && b.is_integer())
        return a.int_value() < b.int_value() ? -1 : (a.int_value() > b.int_value() ? 1 : 0);
    return cmp_num(a.to_double(), b.to_double());
}

bool values_equal(const Value& a, const Value& b)
{
    return compare_values(a, b) == 0;
}

Value binary_op(BinOp op, const Value& a, const Value& b, long long max_string)
{
    // Null is handled before the dispatch, so no operator below receives a Null operand.
    if (a.is_null() || b.is_null()) [[unlikely]]
        return null_op(op, a, b);
    switch (op) {
    case BinOp::Add:
        // + on two strings concatenates, limited to max_string characters; a string plus Empty is
        // the string unchanged; every other mix, such as "1" + 2, goes through arith, where
        // strings become numbers.
        if (a.is_string() && b.is_string()) {
            if (a.string_value().size() + b.string_value().size() > max_string)
                fault(QStringLiteral("Out of string space"));
            return Value(a.string_value() + b.string_value());
        }
        if ((a.is_string() && b.is_empty()) || (a.is_empty() && b.is_string()))
            return a.is_string() ? a : b;
        return arith(op, a, b);
    case BinOp::Sub:
    case BinOp::Mul:
    case BinOp::Div:
    case BinOp::Pow:
        return arith(op, a, b);
    case BinOp::IntDiv:
    case BinOp::Mod:
    case BinOp::Shl:
    case BinOp::Shr:
        return integer_op(op, a, b);
    case BinOp::Concat: {
        // & turns both sides into text with to_string, under the same length limit as + on
        // strings.
        const QString l = a.to_string(), r = b.to_string();
        if (l.size() + r.size() > max_string)
            fault(QStringLiteral("Out of string space"));
        return Value(l + r);
    }
    case BinOp::Eq: return Value(compare_values(a, b) == 0);
    case BinOp::Ne: return Value(compare_values(a, b) != 0);
    case BinOp::Lt: return Value(compare_values(a, b) < 0);
    case BinOp::Gt: return Value(compare_values(a, b) > 0);
    case BinOp::Le: return Value(compare_values(a, b) <= 0);
    case BinOp::Ge: return Value(compare_values(a, b) >= 0);
    case BinOp::And:
    case BinOp::Or:
    case BinOp::Xor:
    case BinOp::Eqv:
    case BinOp::Imp:
        return logic_op(op, a, b);
    }
    return {};
}

Value negate(const Value& a)
{
    if (a.is_null()) return a;
    const Value n = numeric(a);
    if (n.is_integer()) {
        long long out;
        // Negating the smallest long long overflows, so that value falls through and comes back as
        // a positive double.
        if (!__builtin_sub_overflow(0LL, n.int_value(), &out))
            return Value(out);
    }
    return Value(-n.to_double());
}

Value logical_not(const Value& a)
{
    // Not keeps a Boolean Boolean, makes Empty -1 as for 0, returns Null unchanged and complements
    // anything else bitwise, so Not 5 is -6.
    if (a.type() == ValueType::Boolean)
        return Value(!a.bool_value());
    if (a.is_empty())
        return Value(-1);
    if (a.is_null())
        return a;
    return Value(~a.to_integer());
}

}  // namespace tolvane::script
