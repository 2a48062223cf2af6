#pragma once
// Operators of the runtime, shared by both languages. Integer arithmetic that
// overflows continues in double; a result that is no finite number is an
// "Overflow" error, so no value ever holds infinity or NaN. Null spreads
// through operators as in VBScript (Null + 1 is Null, Null & "x" is "x").

#include "core/value.h"

namespace tolvane::script {

enum class BinOp : unsigned char {
    Add, Sub, Mul, Div, IntDiv, Mod, Pow, Concat,
    Eq, Ne, Lt, Gt, Le, Ge,
    And, Or, Xor, Eqv, Imp, Shl, Shr
};

Value binary_op(BinOp op, const Value& a, const Value& b, long long max_string);
Value negate(const Value& a);
Value logical_not(const Value& a);

// -1, 0 or 1. Numbers compare as numbers, strings by code unit; a number and a
// string compare as numbers when the string holds a number, else as text.
int compare_values(const Value& a, const Value& b);
bool values_equal(const Value& a, const Value& b);

}  // namespace tolvane::script
