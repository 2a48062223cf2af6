// The expression evaluator on arbitrary text. Every result keeps the status
// rules, and short texts (too short to fill the parse stack) are compared
// with a separate recursive-descent evaluation of the same grammar, so a
// wrong entry in the parse table shows up as a difference.
#include "script/expression_evaluator.h"

#include <QString>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace tolvane;

namespace {

// Reference is a recursive-descent evaluator over the prepared ASCII text: expr handles + and -,
// term handles * and /, power handles ^, signed_primary handles one leading minus, and primary
// handles numbers, parentheses and function calls. Errors set flags instead of throwing, so
// parsing runs to the end and run() turns the flags into a status.
class Reference {
public:
    explicit Reference(std::string text) : s_(std::move(text)) {}

    // Empty text gives status 9 before any token is read. A syntax error, including tokens left
    // over after a whole expression, gives {0, 0}. Otherwise the status is 1, or 2 once any * or /
    // token was read, and a math error adds 4 and zeroes the value. Example: "4/0" reads "/"
    // (status 2), and dividing by zero sets math_, so the result is {0, 6}.
    ExpressionResult run()
    {
        if (s_.empty())
            return {0.0, 9};
        next();
        const double v = expr();
        if (!syntax_ && kind_ != End)
            syntax_ = true;
        if (syntax_)
            return {0.0, 0};
        const int status = muldiv_ ? 2 : 1;
        return math_ ? ExpressionResult{0.0, status + 4} : ExpressionResult{v, status};
    }

private:
    // No rule accepts Colon or Bad, so either one ends the parse with a syntax error.
    enum Kind { Plus, Minus, Times, Divide, Expo, Colon, Open, Close, Num, Func, End, Bad };

    // A non-finite intermediate value becomes a math error with value 0, so inf and NaN never
    // reach a result.
    double fin(double v)
    {
        if (!std::isfinite(v)) {
            math_ = true;
            return 0.0;
        }
        return v;
    }

    // Converts the characters scanned from start to p_. A lone "." becomes "0.", which reads as 0.
    // Text that from_chars cannot consume whole, such as "1E" or "1E+", is a math error, not a
    // syntax error.
    double number(size_t start)
    {
        std::string t = s_.substr(start, p_ - start);
        if (t[0] == '.')
            t = "0" + t;
        double v = 0;
        const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        if (ptr != t.data() + t.size()) {
            math_ = true;
            return 0.0;
        }
        if (ec == std::errc::result_out_of_range) {
            // Too large is an error, too small reads as 0 (strtod in the C
            // locale tells which).
            if (std::isinf(std::strtod(t.c_str(), nullptr))) {
                math_ = true;
                return 0.0;
            }
            return 0.0;
        }
        return v;
    }

    // A number is digits, an optional "." and digits, then an optional uppercase E with a sign and
    // at most three digits. A fourth exponent digit starts a new Num token, which then fails as a
    // syntax error.
    void next()
    {
        if (p_ >= s_.size()) {
            kind_ = End;
            return;
        }
        const char c = s_[p_];
        if ((c >= '0' && c <= '9') || c == '.') {
            const size_t start = p_;
            while (p_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_])))
                ++p_;
            if (p_ < s_.size() && s_[p_] == '.') {
                ++p_;
                while (p_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_])))
                    ++p_;
            }
            if (p_ < s_.size() && s_[p_] == 'E') {
                ++p_;
                if (p_ < s_.size() && (s_[p_] == '+' || s_[p_] == '-'))
                    ++p_;
                for (int i = 0; i < 3 && p_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_])); ++i)
                    ++p_;
            }
            kind_ = Num;
            value_ = number(start);
            return;
        }
        // Names match by prefix in this order and are case-sensitive, so ATAN is tried before TAN
        // and SQRT before SQR. The index f selects the case in apply. "SINX" reads as SIN followed
        // by a Bad token.
        static const char* names[] = {"ABS", "ATAN", "TAN", "COTAN", "COS", "EXP", "LN",
                                      "ROUND", "SIN", "SQRT", "SQR", "TRUNC", "FIX"};
        for (int f = 0; f < 13; ++f) {
            if (s_.compare(p_, std::strlen(names[f]), names[f]) == 0) {
                p_ += std::strlen(names[f]);
                kind_ = Func;
                function_ = f;
                return;
            }
        }
        // muldiv_ is set when the token is read, so it counts toward status 2 even if its operand
        // later fails.
        ++p_;
        switch (c) {
        case '+': kind_ = Plus; break;
        case '-': kind_ = Minus; break;
        case '*': kind_ = Times; muldiv_ = true; break;
        case '/': kind_ = Divide; muldiv_ = true; break;
        case '^': kind_ = Expo; break;
        case ':': kind_ = Colon; break;
        case '(': kind_ = Open; break;
        case ')': kind_ = Close; break;
        default: kind_ = Bad; break;
        }
    }

    // Once syntax_ is set, every later expect fails without reading, so the first error stays.
    bool expect(Kind k)
    {
        if (syntax_ || kind_ != k) {
            syntax_ = true;
            return false;
        }
        next();
        return true;
    }

    // Works left to right: "8-2-1" gives (8-2)-1 = 5.
    double expr()
    {
        double v = term();
        while (!syntax_ && (kind_ == Plus || kind_ == Minus)) {
            const Kind op = kind_;
            next();
            const double t = term();
            v = fin(op == Plus ? v + t : v - t);
        }
        return v;
    }

    double term()
    {
        double v = power();
        while (!syntax_ && (kind_ == Times || kind_ == Divide)) {
            const Kind op = kind_;
            next();
            const double p = power();
            if (op == Times)
                v = fin(v * p);
            else if (p == 0.0) {
                math_ = true;
                v = 0.0;
            } else
                v = fin(v / p);
        }
        return v;
    }

    // The recursion makes ^ right-associative: "2^3^2" gives 2^9 = 512. The value is exp(b·ln a),
    // so "0^2" and "(-2)^2" are math errors. An exponent product outside [-88, 88] is also a math
    // error, and the negated test catches NaN as well.
    double power()
    {
        const double a = signed_primary();
        if (syntax_ || kind_ != Expo)
            return a;
        next();
        const double b = power();
        if (a <= 0.0) {
            math_ = true;
            return 0.0;
        }
        const double e = b * std::log(a);
        if (!(e >= -88.0 && e <= 88.0)) {
            math_ = true;
            return 0.0;
        }
        return std::exp(e);
    }

    // The minus applies to the base before ^, so "-2^2" has base -2 and is a math error. "--1" and
    // "+1" reach primary with a sign token and fail as syntax errors.
    double signed_primary()
    {
        if (kind_ == Minus) {
            next();
            return -primary();
        }
        return primary();
    }

    // A function name must be followed directly by "(". Because spaces are removed, "SIN 30" reads
    // as SIN then Num, and expect(Open) fails.
    double primary()
    {
        if (syntax_)
            return 0.0;
        if (kind_ == Num) {
            const double v = value_;
            next();
            return v;
        }
        if (kind_ == Open) {
            next();
            const double v = expr();
            expect(Close);
            return v;
        }
        if (kind_ == Func) {
            const int f = function_;
            next();
            if (!expect(Open))
                return 0.0;
            const double x = expr();
            if (!expect(Close))
                return 0.0;
            return apply(f, x);
        }
        syntax_ = true;
        return 0.0;
    }

    double error()
    {
        math_ = true;
        return 0.0;
    }

    // k is degrees per radian, so the trig functions take and give degrees: SIN(30) = 0.5. ROUND
    // uses nearbyint, so ties follow the current rounding mode (ROUND(2.5) is 2 in the default
    // mode). TRUNC and FIX share the default case. ABS never fails.
    double apply(int f, double x)
    {
        const double k = 57.2957795131;
        switch (f) {
        case 0: return std::fabs(x);
        case 1: return fin(std::atan(x) * k);
        case 2: return fin(std::tan(x / k));
        case 3: return fin(1.0 / std::tan(x / k));
        case 4: return fin(std::cos(x / k));
        case 5: return x < -88 || x > 88 ? error() : std::exp(x);
        case 6: return x <= 0 ? error() : std::log(x);
        case 7: return x < -1e9 || x > 1e9 ? error() : std::nearbyint(x);
        case 8: return fin(std::sin(x / k));
        case 9: return x < 0 ? error() : std::sqrt(x);
        case 10: return x < -1e18 || x > 1e18 ? error() : x * x;
        default: return x < -1e9 || x > 1e9 ? error() : std::trunc(x);
        }
    }

    // p_ is the read position. kind_, value_ and function_ describe the current token. Once set,
    // syntax_ and math_ are never cleared.
    std::string s_;
    size_t p_ = 0;
    Kind kind_ = End;
    double value_ = 0;
    int function_ = 0;
    bool syntax_ = false;
    bool math_ = false;
    bool muldiv_ = false;
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    // Latin-1 maps each byte to one character.
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data),
                                             static_cast<qsizetype>(size));
    const ExpressionResult r = evaluate_expression(text);
    // These are the only statuses the evaluator may return. Every value must be finite, and a
    // failed result must carry 0.
    check(r.status == 0 || r.status == 1 || r.status == 2 || r.status == 5 ||
          r.status == 6 || r.status == 9);
    check(std::isfinite(r.value));
    if (!r.ok())
        check(r.value == 0.0);

    // The prepared text: spaces removed, "," read as ".", other characters
    // outside ASCII are bad characters either way.
    std::string prepared;
    for (const QChar c : text) {
        if (c == u' ')
            continue;
        // A non-ASCII character becomes 0x7f, which next() reads as a Bad token.
        prepared += c == u',' ? '.' : (c.unicode() < 0x80 ? char(c.unicode()) : '\x7f');
    }
    if (prepared.size() > 20)
        return 0;  // may need more than the 20 stack entries
    const ExpressionResult e = Reference(prepared).run();
    check(r.status == e.status);
    // The values must match exactly or within a relative 1e-12 (absolute below magnitude 1), so
    // last-bit rounding differences pass.
    check(r.value == e.value ||
          std::fabs(r.value - e.value) <= 1e-12 * std::max(1.0, std::fabs(e.value)));
    return 0;
}
