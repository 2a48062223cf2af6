/*
 * run_script_input creates one ScriptEngine on its first call and reuses it for every later input.
 * Each input is decoded as UTF-8, loaded in the given language, and run only when loading
 * succeeds. The limits, the four host functions and the Global1 property are registered once and
 * shared. The values scripts store in io_line and Global1 also carry over from one input to the
 * next.
 */
#pragma once
// Shared body of the script fuzz targets: compile the input as a script and,
// when it compiles, run it under a statement budget and small limits, with a
// few host functions of the line-script kind to call.

#include "script/script_engine.h"

#include <QString>
#include <cstddef>
#include <cstdint>

namespace tolvane::fuzz {

inline int run_script_input(const std::uint8_t* data, std::size_t size, ScriptLanguage language)
{
    // The static initializer runs once, and the engine is never deleted, so it lives as long as
    // the process.
    static ScriptEngine* engine = [] {
        auto* e = new ScriptEngine(0);
        ScriptLimits limits;
        limits.max_statements = 20000;
        limits.max_string_length = 20000;
        limits.max_array_elements = 20000;
        // 1u << 20 is 1,048,576 bytes.
        limits.max_stack_bytes = 1u << 20;
        limits.max_call_depth = 500;
        e->set_limits(limits);
        static QString io_line = QStringLiteral("N10 G1 X1.5 Y-2 (NOTE)");
        using script::Value;
        using script::ValueList;
        e->library().add_function(QStringLiteral("GetIOLine"), QString(), HostResultKind::Variant,
                                  [](ScriptEngine&, const ValueList&) { return Value(io_line); });
        e->library().add_function(QStringLiteral("SetIOLine"), QStringLiteral("Line: string"), HostResultKind::None,
                                  [](ScriptEngine&, const ValueList& a) {
                                      // Only the first 200 characters are kept, so io_line, which
                                      // persists between inputs, cannot grow beyond that.
                                      io_line = a[0].string_value().left(200);
                                      return Value();
                                  });
        e->library().add_function(QStringLiteral("Scale_S"), QStringLiteral("Address: string; Value: Double; Line: string"),
                                  HostResultKind::Variant, [](ScriptEngine&, const ValueList& a) {
                                      // Returns Line + Address + the number's text: ("X", 2.5, "G1
                                      // ") gives "G1 X2.5".
                                      return Value(a[2].string_value() + a[0].string_value() +
                                                   QString::number(a[1].double_value()));
                                  });
        e->library().add_function(QStringLiteral("LineCount"), QString(), HostResultKind::Integer,
                                  [](ScriptEngine&, const ValueList&) { return Value(3); });
        static Value global;
        e->library().add_property(QStringLiteral("Global1"), HostParamType::Variant,
                                  [](ScriptEngine&) { return global; },
                                  [](ScriptEngine&, const Value& v) { global = v.is_array() ? Value() : v; });
        return e;
    }();
    const QString source = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    if (engine->load_source(source, language, QStringLiteral("fuzz")))
        engine->run();
    return 0;
}

}  // namespace tolvane::fuzz
