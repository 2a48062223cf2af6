#pragma once
// The standard library: string, conversion, math and date functions of the
// VBScript kind, reached from Pascal also under the usual Pascal names.

#include "script/interp/ast.h"

#include <string>

namespace tolvane::script {

class MemoryMeter;

struct BuiltinContext {
    Language language = Language::Basic;
    long long max_string = 0;
    long long max_array = 0;
    MemoryMeter* memory = nullptr;  // the run's memory total; charged before large allocations
    // Charges `bytes` to the run's memory total before they are allocated.
    void charge(std::size_t bytes);
};

using BuiltinFn = Value (*)(BuiltinContext& ctx, ValueList& args);

struct Builtin {
    const char* name;
    int min_args;
    int max_args;
    int ref_arg;      // index of an argument passed by reference (-1 none)
    BuiltinFn fn;
};

const Builtin* find_builtin(Language language, const QString& key);
bool find_constant(Language language, const QString& key, Value* out);

// Digits of |v| rounded to `digits` places after the point, half away from
// zero on its 15 significant digits: the whole part (empty when zero) and
// the fraction.
void fixed_digits(double v, int digits, std::string* whole, std::string* fraction);

// Pascal's formatting functions (format_functions.cpp): Format, FormatFloat,
// FloatToStrF, StringReplace, and their constants.
const Builtin* find_format_builtin(const QString& key);
bool find_format_constant(const QString& key, Value* out);

}  // namespace tolvane::script
