#include "script/expression_evaluator.h"

#include <QVarLengthArray>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tolvane {

namespace {

// Degrees per radian.
constexpr double kDegrees = 57.2957795131;

// Terminal symbols (token kinds).
enum Token : std::uint8_t {
    TPlus, TMinus, TTimes, TDivide, TExpo, TColon, TOParen, TCParen, TNum, TFunc, TEol, TBad,
    kTokenCount
};

// Non-terminal symbols.
enum NonTerminal : std::uint8_t { NExpr, NTerm, NPower, NSigned, NPrimary, kNonTerminalCount };

// The functions, in the order their names are tried, so that ATAN is found
// before TAN and SQRT before SQR.
enum Function : std::uint8_t {
    FAbs, FAtan, FTan, FCotan, FCos, FExp, FLn, FRound, FSin, FSqrt, FSqr, FTrunc, FFix,
    kFunctionCount
};
constexpr std::array<const char*, kFunctionCount> kFunctionNames = {
    "ABS", "ATAN", "TAN", "COTAN", "COS", "EXP", "LN", "ROUND", "SIN", "SQRT", "SQR", "TRUNC", "FIX"};

// Grammar rules, numbered as in the parse table below.
//   1 E -> E + T     2 E -> E - T     3 E -> T
//   4 T -> T * P     5 T -> T / P     6 T -> P
//   7 P -> S ^ P     8 P -> S
//   9 S -> - U      10 S -> U
//  11 U -> num      12 U -> ( E )    13 U -> func ( E )
struct Rule {
    std::uint8_t length;
    NonTerminal lhs;
};
constexpr std::array<Rule, 14> kRules = {{
    {0, NExpr},                                       // unused
    {3, NExpr},    {3, NExpr},  {1, NExpr},           // 1-3
    {3, NTerm},    {3, NTerm},  {1, NTerm},           // 4-6
    {3, NPower},   {1, NPower},                       // 7-8
    {2, NSigned},  {1, NSigned},                      // 9-10
    {1, NPrimary}, {3, NPrimary}, {4, NPrimary},      // 11-13
}};

// Parse actions: 0 is an error, kAccept accepts, a positive value n shifts
// and enters state n - 1, a negative value -r reduces by rule r.
constexpr int kStates = 26;
constexpr std::int8_t kAccept = 100;
constexpr std::int8_t S(int state) { return static_cast<std::int8_t>(state + 1); }
constexpr std::int8_t R(int rule) { return static_cast<std::int8_t>(-rule); }
constexpr std::int8_t E = 0;

// Columns: +  -  *  /  ^  :  (  )  num func end bad
// The states are the SLR(1) item sets of the grammar; the comment names the
// items that characterise each state.
constexpr std::int8_t kAction[kStates][kTokenCount] = {
    /*  0 start             */ {E,     S(5),  E,     E,     E,     E, S(8),  E,      S(7), S(9), E,       E},
    /*  1 E' -> E . end     */ {S(10), S(11), E,     E,     E,     E, E,     E,      E,    E,    kAccept, E},
    /*  2 E -> T .          */ {R(3),  R(3),  S(12), S(13), E,     E, E,     R(3),   E,    E,    R(3),    E},
    /*  3 T -> P .          */ {R(6),  R(6),  R(6),  R(6),  E,     E, E,     R(6),   E,    E,    R(6),    E},
    /*  4 P -> S . [^ P]    */ {R(8),  R(8),  R(8),  R(8),  S(14), E, E,     R(8),   E,    E,    R(8),    E},
    /*  5 S -> - . U        */ {E,     E,     E,     E,     E,     E, S(8),  E,      S(7), S(9), E,       E},
    /*  6 S -> U .          */ {R(10), R(10), R(10), R(10), R(10), E, E,     R(10),  E,    E,    R(10),   E},
    /*  7 U -> num .        */ {R(11), R(11), R(11), R(11), R(11), E, E,     R(11),  E,    E,    R(11),   E},
    /*  8 U -> ( . E )      */ {E,     S(5),  E,     E,     E,     E, S(8),  E,      S(7), S(9), E,       E},
    /*  9 U -> func . ( E ) */ {E,     E,     E,     E,     E,     E, S(17), E,      E,    E,    E,       E},
    /* 10 E -> E + . T      */ {E,     S(5),  E,     E,     E,     E, S(8),  E,      S(7), S(9), E,       E},
    /* 11 E -> E - . T      */ {E,     S(5),  E,     E,     E,     E, S(8),  E,      S(7), S(9), E,       E},
    /* 12 T -> T * . P      */ {E,     S(5),  E,     E,     E,     E, S(8),  E,      S(7), S(9), E,       E},
    /* 13 T -> T / . P      */ {E,     S(5),  E,     E,     E,     E, S(8),  E,      S(7), S(9), E,       E},
    /* 14 P -> S ^ . P      */ {E,     S(5),  E,     E,     E,     E, S(8),  E,      S(7), S(9), E,       E},
    /* 15 S -> - U .        */ {R(9),  R(9),  R(9),  R(9),  R(9),  E, E,     R(9),   E,    E,    R(9),    E},
    /* 16 U -> ( E . )      */ {S(10), S(11), E,     E,     E,     E, E,     S(23),  E,    E,    E,       E},
    /* 17 U -> func ( . E ) */ {E,     S(5),  E,     E,     E,     E, S(8),  E,      S(7), S(9), E,       E},
    /* 18 E -> E + T .      */ {R(1),  R(1),  S(12), S(13), E,     E, E,     R(1),   E,    E,    R(1),    E},
    /* 19 E -> E - T .      */ {R(2),  R(2),  S(12), S(13), E,     E, E,     R(2),   E,    E,    R(2),    E},
    /* 20 T -> T * P .      */ {R(4),  R(4),  R(4),  R(4),  E,     E, E,     R(4),   E,    E,    R(4),    E},
    /* 21 T -> T / P .      */ {R(5),  R(5),  R(5),  R(5),  E,     E, E,     R(5),   E,    E,    R(5),    E},
    /* 22 P -> S ^ P .      */ {R(7),  R(7),  R(7),  R(7),  E,     E, E,     R(7),   E,    E,    R(7),    E},
    /* 23 U -> ( E ) .      */ {R(12), R(12), R(12), R(12), R(12), E, E,     R(12),  E,    E,    R(12),   E},
    /* 24 U -> func ( E . ) */ {S(10), S(11), E,     E,     E,     E, E,     S(25),  E,    E,    E,       E},
    /* 25 U -> func ( E ) . */ {R(13), R(13), R(13), R(13), R(13), E, E,     R(13),  E,    E,    R(13),   E},
};

// State entered after reducing to a non-terminal; -1 where none exists.
// Columns: E  T  P  S  U
constexpr std::int8_t kGoto[kStates][kNonTerminalCount] = {
    /*  0 */ {1, 2, 3, 4, 6},     /*  1 */ {-1, -1, -1, -1, -1},
    /*  2 */ {-1, -1, -1, -1, -1}, /*  3 */ {-1, -1, -1, -1, -1},
    /*  4 */ {-1, -1, -1, -1, -1}, /*  5 */ {-1, -1, -1, -1, 15},
    /*  6 */ {-1, -1, -1, -1, -1}, /*  7 */ {-1, -1, -1, -1, -1},
    /*  8 */ {16, 2, 3, 4, 6},    /*  9 */ {-1, -1, -1, -1, -1},
    /* 10 */ {-1, 18, 3, 4, 6},   /* 11 */ {-1, 19, 3, 4, 6},
    /* 12 */ {-1, -1, 20, 4, 6},  /* 13 */ {-1, -1, 21, 4, 6},
    /* 14 */ {-1, -1, 22, 4, 6},  /* 15 */ {-1, -1, -1, -1, -1},
    /* 16 */ {-1, -1, -1, -1, -1}, /* 17 */ {24, 2, 3, 4, 6},
    /* 18 */ {-1, -1, -1, -1, -1}, /* 19 */ {-1, -1, -1, -1, -1},
    /* 20 */ {-1, -1, -1, -1, -1}, /* 21 */ {-1, -1, -1, -1, -1},
    /* 22 */ {-1, -1, -1, -1, -1}, /* 23 */ {-1, -1, -1, -1, -1},
    /* 24 */ {-1, -1, -1, -1, -1}, /* 25 */ {-1, -1, -1, -1, -1},
};

constexpr int kStackSize = 20;

struct StackEntry {
    std::uint8_t state;
    std::uint8_t kind;      // token kind, or kTokenCount + non-terminal
    std::uint8_t function;  // for function tokens
    double value;
};

struct Lexeme {
    Token kind = TEol;
    std::uint8_t function = 0;
    double value = 0.0;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Converts a number text in the C format ("." decimal point, "E" exponent).
// False when the text does not convert as a whole or is too large for a
// double; a value too small for a double reads as 0.
bool convert_number(const char* first, const char* last, double* out)
{
    double v = 0.0;
    const auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::general);
    if (ptr != last)
        return false;
    if (ec == std::errc()) {
        *out = v;
        return std::isfinite(v);
    }
    if (ec != std::errc::result_out_of_range)
        return false;
    // Out of range: tell overflow from underflow by the decimal magnitude of
    // the first significant digit.
    const char* p = first;
    int magnitude = 0;
    bool significant = false;
    bool after_point = false;
    for (; p != last && *p != 'E'; ++p) {
        if (*p == '.') {
            after_point = true;
            continue;
        }
        if (!significant && *p != '0')
            significant = true;
        if (significant && !after_point)
            ++magnitude;
        else if (!significant && after_point)
            --magnitude;
    }
    int exponent = 0;
    if (p != last) {
        ++p;
        bool negative = false;
        if (p != last && (*p == '+' || *p == '-'))
            negative = *p++ == '-';
        for (; p != last; ++p)
            exponent = exponent * 10 + (*p - '0');
        if (negative)
            exponent = -exponent;
    }
    if (magnitude + exponent > 0)
        return false;  // overflow
    *out = 0.0;
    return true;
}

class Evaluation {
public:
    explicit Evaluation(const char* text, int length) : p_(text), end_(text + length) {}

    ExpressionResult run();

private:
    Lexeme next_token();
    Lexeme read_number();
    double reduce(int rule, const StackEntry* rhs);
    double checked(double v);
    double apply_function(int function, double x);

    const char* p_;
    const char* end_;
    bool math_error_ = false;
    bool mul_div_ = false;
    bool first_token_ = true;
};

Lexeme Evaluation::read_number()
{
    const char* start = p_;
    while (p_ != end_ && is_digit(*p_))
        ++p_;
    if (p_ != end_ && *p_ == '.') {
        ++p_;
        while (p_ != end_ && is_digit(*p_))
            ++p_;
    }
    if (p_ != end_ && *p_ == 'E') {
        ++p_;
        if (p_ != end_ && (*p_ == '+' || *p_ == '-'))
            ++p_;
        for (int i = 0; i < 3 && p_ != end_ && is_digit(*p_); ++i)
            ++p_;
    }
    Lexeme lex;
    lex.kind = TNum;
    double v = 0.0;
    bool converted;
    if (*start == '.') {
        // A leading "." reads as "0.", so "." alone is 0.
        const std::ptrdiff_t n = p_ - start;
        QVarLengthArray<char, 64> buffer(n + 1);
        buffer[0] = '0';
        std::memcpy(buffer.data() + 1, start, static_cast<size_t>(n));
        converted = convert_number(buffer.data(), buffer.data() + n + 1, &v);
    } else {
        converted = convert_number(start, p_, &v);
    }
    if (!converted) {
        math_error_ = true;
        v = 0.0;
    }
    lex.value = v;
    return lex;
}

Lexeme Evaluation::next_token()
{
    Lexeme lex;
    if (p_ == end_) {
        lex.kind = TEol;
    } else {
        const char c = *p_;
        if (is_digit(c) || c == '.')
            lex = read_number();
        else if (c >= 'A' && c <= 'Z') {
            lex.kind = TBad;
            const std::size_t left = static_cast<std::size_t>(end_ - p_);
            for (int f = 0; f < kFunctionCount; ++f) {
                const std::size_t n = std::strlen(kFunctionNames[f]);
                if (n <= left && std::memcmp(p_, kFunctionNames[f], n) == 0) {
                    lex.kind = TFunc;
                    lex.function = static_cast<std::uint8_t>(f);
                    p_ += n;
                    break;
                }
            }
        } else {
            ++p_;
            switch (c) {
            case '+': lex.kind = TPlus; break;
            case '-': lex.kind = TMinus; break;
            case '*': lex.kind = TTimes; break;
            case '/': lex.kind = TDivide; break;
            case '^': lex.kind = TExpo; break;
            case ':': lex.kind = TColon; break;
            case '(': lex.kind = TOParen; break;
            case ')': lex.kind = TCParen; break;
            default: lex.kind = TBad; break;
            }
        }
    }
    if ((lex.kind == TTimes || lex.kind == TDivide) && !first_token_)
        mul_div_ = true;
    first_token_ = false;
    return lex;
}

// A result that is not a finite number is a mathematical error.
double Evaluation::checked(double v)
{
    if (!std::isfinite(v)) {
        math_error_ = true;
        return 0.0;
    }
    return v;
}

double Evaluation::apply_function(int function, double x)
{
    switch (function) {
    case FAbs: return std::fabs(x);
    case FAtan: return checked(std::atan(x) * kDegrees);
    case FTan: return checked(std::tan(x / kDegrees));
    case FCotan: return checked(1.0 / std::tan(x / kDegrees));
    case FCos: return checked(std::cos(x / kDegrees));
    case FSin: return checked(std::sin(x / kDegrees));
    case FExp:
        if (x < -88.0 || x > 88.0)
            break;
        return std::exp(x);
    case FLn:
        if (x <= 0.0)
            break;
        return std::log(x);
    case FSqrt:
        if (x < 0.0)
            break;
        return std::sqrt(x);
    case FSqr:
        if (x < -1e18 || x > 1e18)
            break;
        return x * x;
    case FRound: {
        if (x < -1e9 || x > 1e9)
            break;
        // Halfway goes to the even neighbour, independent of the FPU mode.
        double r = std::floor(x);
        const double fraction = x - r;
        if (fraction > 0.5 || (fraction == 0.5 && std::fmod(r, 2.0) != 0.0))
            r += 1.0;
        return r;
    }
    case FTrunc:
    case FFix:
        if (x < -1e9 || x > 1e9)
            break;
        return std::trunc(x);
    default: break;
    }
    math_error_ = true;
    return 0.0;
}

// The value of the non-terminal formed by `rule` from the entries rhs[0...].
double Evaluation::reduce(int rule, const StackEntry* rhs)
{
    switch (rule) {
    case 1: return checked(rhs[0].value + rhs[2].value);
    case 2: return checked(rhs[0].value - rhs[2].value);
    case 4: return checked(rhs[0].value * rhs[2].value);
    case 5:
        if (rhs[2].value == 0.0) {
            math_error_ = true;
            return 0.0;
        }
        return checked(rhs[0].value / rhs[2].value);
    case 7: {
        const double a = rhs[0].value;
        const double b = rhs[2].value;
        if (a <= 0.0) {
            math_error_ = true;
            return 0.0;
        }
        const double exponent = b * std::log(a);
        if (!(exponent >= -88.0 && exponent <= 88.0)) {
            math_error_ = true;
            return 0.0;
        }
        return std::exp(exponent);
    }
    case 9: return -rhs[1].value;
    case 12: return rhs[1].value;
    case 13: return apply_function(rhs[0].function, rhs[2].value);
    default: return rhs[0].value;  // single-symbol rules pass the value on
    }
}

ExpressionResult Evaluation::run()
{
    StackEntry stack[kStackSize];
    int top = 0;  // number of entries
    Lexeme lookahead = next_token();
    for (;;) {
        const int state = top == 0 ? 0 : stack[top - 1].state;
        const int action = kAction[state][lookahead.kind];
        if (action == kAccept)
            break;
        if (action == E)
            return {0.0, ExpressionSyntaxError};
        if (action > 0) {
            if (top == kStackSize)
                return {0.0, ExpressionSyntaxError};
            stack[top++] = {static_cast<std::uint8_t>(action - 1),
                            static_cast<std::uint8_t>(lookahead.kind), lookahead.function,
                            lookahead.value};
            lookahead = next_token();
            continue;
        }
        const int rule = -action;
        top -= kRules[rule].length;
        const double value = reduce(rule, stack + top);
        const int from = top == 0 ? 0 : stack[top - 1].state;
        const int lhs = kRules[rule].lhs;
        // A reduction pops at least one entry, so the push always fits.
        stack[top++] = {static_cast<std::uint8_t>(kGoto[from][lhs]),
                        static_cast<std::uint8_t>(kTokenCount + lhs), 0, value};
    }
    int status = mul_div_ ? ExpressionValidMulDiv : ExpressionValid;
    if (math_error_)
        return {0.0, status + 4};
    return {stack[top - 1].value, status};
}

}  // namespace

ExpressionResult evaluate_expression(QStringView text)
{
    // Preparation: spaces go, "," becomes "."; characters outside ASCII can
    // only be bad tokens, so they are all read as one such character.
    QVarLengthArray<char, 128> prepared;
    prepared.reserve(text.size());
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c == u' ')
            continue;
        if (c == u',')
            prepared.append('.');
        else if (c < 0x80)
            prepared.append(static_cast<char>(c));
        else
            prepared.append('\x7f');
    }
    if (prepared.isEmpty())
        return {0.0, ExpressionEmpty};
    return Evaluation(prepared.data(), static_cast<int>(prepared.size())).run();
}

}  // namespace tolvane
