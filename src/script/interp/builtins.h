#pragma once
// The standard library: string, conversion, math and date functions of the
// VBScript kind, reached from Pascal also under the usual Pascal names.

#include "script/interp/ast.h"

namespace tolvane::script {

struct BuiltinContext {
    Language language = Language::Basic;
    long long max_string = 0;
    long long max_array = 0;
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

}  // namespace tolvane::script
