#pragma once
// The expression evaluator: the value of a small arithmetic text such as the
// "1.5*2" of an NC word X1.5*2, with ordinary precedence, parentheses, one
// unary minus on a primary, right-associative powers and named functions
// whose angles are in degrees.
//
// Input preparation: every space is removed and every "," is read as ".";
// "." is always the decimal point, whatever the user's locale.
//
// Grammar ("+", "-", "*", "/" left-associative, "^" right-associative):
//   expression: expression "+" term | expression "-" term | term
//   term:       term "*" power | term "/" power | power
//   power:      signed "^" power | signed
//   signed:     "-" primary | primary
//   primary:    number | "(" expression ")" | function "(" expression ")"
// so "-2^2" is (-2)^2, "2^3^2" is 2^9, "2*-3" is -6, and "--5" and "+5" are
// syntax errors.
//
// Numbers: digits with at most one "." (a leading "." reads as "0."), then
// optionally an upper-case "E", an optional sign and at most three digits.
// Functions (upper case only): ABS ATAN TAN COTAN COS EXP LN ROUND SIN SQRT
// SQR TRUNC FIX. ROUND takes a value exactly halfway to the even integer.
//
// The parser is a table-driven shift-reduce parser with a stack of at most
// 20 entries; the stack starts empty and every shifted token (the closing
// parenthesis too) takes one entry, while a reduction replaces the entries of
// a rule by one. So 18 nested parentheses around a number are accepted (18
// entries for "(", one for the inner expression, one for the ")" being
// matched) and 19 are a syntax error; a long flat sum stays shallow.
//
// Every evaluation keeps its state on the caller's stack: the function may be
// called from several threads at once.

#include <QStringView>

namespace tolvane {

enum ExpressionStatus : int {
    ExpressionSyntaxError = 0,       // also a stack overflow; value 0
    ExpressionValid = 1,             // valid, without "*" or "/"
    ExpressionValidMulDiv = 2,       // valid, with a "*" or "/" after the first token
    ExpressionMathError = 5,         // valid syntax (1 + 4) but a mathematical error; value 0
    ExpressionMathErrorMulDiv = 6,   // valid syntax (2 + 4) but a mathematical error; value 0
    ExpressionEmpty = 9,             // the prepared text is empty; value 0
};

struct ExpressionResult {
    double value = 0.0;
    int status = ExpressionEmpty;

    // The text formed a syntactically valid expression (status 1, 2, 5 or 6).
    bool valid_syntax() const { return status == 1 || status == 2 || status == 5 || status == 6; }
    // A usable value: valid syntax and no mathematical error (status 1 or 2).
    bool ok() const { return status == 1 || status == 2; }
};

// Mathematical errors (value 0, status 5 or 6): division by 0; a ^ b with
// a <= 0 or b*ln(a) outside -88 ... 88; EXP outside -88 ... 88; LN of a value
// <= 0; SQRT of a negative value; SQR outside -1e18 ... 1e18; ROUND, TRUNC
// and FIX outside -1e9 ... 1e9; a number text that does not convert (such as
// "1E") or that is too large for a double; any intermediate result that is
// not a finite number (such as COTAN(0) or 1E300*1E300).
ExpressionResult evaluate_expression(QStringView text);

}  // namespace tolvane
