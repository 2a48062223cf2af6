// Script functions of the line in transit, the transfer state, the machine's
// switchable settings, the nine script globals and the status text.

#include "core/machine_table.h"
#include "core/main_thread.h"
#include "core/status.h"
#include "script/host_library.h"
#include "script/library/script_design_ops.h"
#include "script/script_engine.h"

namespace tolvane {

namespace {

using script::Value;
using script::ValueList;

MachineSettingsRecord& record_of(ScriptEngine& engine) { return script_machine(engine).rec; }

// DNCSetting: Item 1 StripBlankLines, 2 SelectStart, 3 RepeatSend; Value 0
// or 1. Anything else changes nothing. The record only: dnc.ini keeps its
// values until the settings are saved.
void dnc_setting(MachineSettingsRecord& r, long long item, long long value)
{
    if (value != 0 && value != 1)
        return;
    const bool on = value == 1;
    switch (item) {
    case 1: r.StripBlankLines = on; break;
    case 2: r.SelectStart = on; break;
    case 3: r.RepeatSend = on; break;
    default: break;
    }
}

}  // namespace

void register_transfer_functions(HostLibrary& library)
{
    const auto none = HostResultKind::None;
    const auto variant = HostResultKind::Variant;

    library.add_function("GetIOLine", "", variant,
                         [](ScriptEngine& e, const ValueList&) { return Value(record_of(e).global_basic_line); });
    library.add_function("SetIOLine", "Line: string", none, [](ScriptEngine& e, const ValueList& a) {
        record_of(e).global_basic_line = a[0].string_value();
        return Value();
    });
    library.add_function("IsFirstLine", "", variant,
                         [](ScriptEngine& e, const ValueList&) { return Value(bool(record_of(e).is_first_line)); });
    library.add_function("IsLastLine", "", variant,
                         [](ScriptEngine& e, const ValueList&) { return Value(bool(record_of(e).is_last_line)); });
    library.add_function("GetMachineName", "", variant,
                         [](ScriptEngine& e, const ValueList&) { return Value(record_of(e).global_machinename); });
    library.add_function("DNCSetting", "Item: Integer; Value: Integer", none,
                         [](ScriptEngine& e, const ValueList& a) {
                             // The record's settings are written on the main thread only; a
                             // line script runs on its machine's worker or port thread.
                             MachineSettingsRecord& r = record_of(e);
                             const long long item = a[0].int_value(), value = a[1].int_value();
                             run_on_main_blocking(e.tag(), [&r, item, value] { dnc_setting(r, item, value); });
                             return Value();
                         });
    library.add_function("Note", "S: string", none, [](ScriptEngine& e, const ValueList& a) {
        script_machine(e);
        note(e.tag(), a[0].string_value());
        return Value();
    });

    for (int k = 0; k < 9; ++k) {
        library.add_property(
            QStringLiteral("Global%1").arg(k + 1), HostParamType::Variant,
            [k](ScriptEngine& e) { return script_machine(e).script_globals[std::size_t(k)]; },
            [k](ScriptEngine& e, const Value& v) { script_machine(e).script_globals[std::size_t(k)] = v; });
    }
}

}  // namespace tolvane
