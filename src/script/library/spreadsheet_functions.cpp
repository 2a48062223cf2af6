// Script functions that write to, read from and colour the cells of the
// running spreadsheet application's active sheet.

#include "script/host_library.h"
#include "script/library/script_design_ops.h"
#include "script/library/script_library_support.h"
#include "script/library/spreadsheet_hooks.h"

namespace tolvane {

// Function-local static: one hook set for the process, built on first use and shared by the code
// that installs the hooks and the functions that read them.
ScriptSpreadsheetHooks& script_spreadsheet_hooks()
{
    static ScriptSpreadsheetHooks hooks;
    return hooks;
}

namespace {

using script::Value;
using script::ValueList;

Value spreadsheet_call(ScriptEngine& e, const SpreadsheetCall& call)
{
    // Goes through required_hook under the name "Spreadsheet", so a missing call hook is handled
    // the same way for all three cell functions.
    return required_hook(script_spreadsheet_hooks().call, "Spreadsheet")(e, call);
}

}  // namespace

void register_spreadsheet_functions(HostLibrary& library)
{
    const auto none = HostResultKind::None;
    const auto variant = HostResultKind::Variant;

    library.add_function("ExcelAdd", "Row: Integer; Col: Integer; S: string", none,
                         [](ScriptEngine& e, const ValueList& a) {
                             // Row and column are passed on unchanged, still 1-based; colour_index
                             // stays 0 because SetValue does not read it.
                             SpreadsheetCall call{SpreadsheetOp::SetValue, a[0].to_int32(), a[1].to_int32(),
                                                  a[2].string_value(), 0};
                             spreadsheet_call(e, call);
                             return Value();
                         });
    library.add_function("ExcelGet", "Row: Integer; Col: Integer", variant, [](ScriptEngine& e, const ValueList& a) {
        SpreadsheetCall call{SpreadsheetOp::GetValue, a[0].to_int32(), a[1].to_int32(), QString(), 0};
        const Value v = spreadsheet_call(e, call);
        // An empty result becomes an empty string, so ExcelGet always gives the script text.
        return Value(v.is_empty() ? QString() : v.to_string());
    });
    // The colour index is taken as a number and truncated, as a colour
    // index property does with a fraction.
    library.add_function("ExcelColor", "Row: Integer; Col: Integer; Color: Double", none,
                         [](ScriptEngine& e, const ValueList& a) {
                             const double colour = a[2].to_double();
                             // The negated test also rejects NaN. The bounds match the 32-bit int
                             // range, so int(colour) truncates toward zero without overflow: 5.9
                             // gives 5, and -3.7 gives -3.
                             if (!(colour > -2147483648.0 && colour < 2147483648.0))
                                 script::fault(QStringLiteral("Overflow"));
                             SpreadsheetCall call{SpreadsheetOp::SetColour, a[0].to_int32(), a[1].to_int32(),
                                                  QString(), int(colour)};
                             spreadsheet_call(e, call);
                             return Value();
                         });
    library.add_function("release_excel", "", none, [](ScriptEngine&, const ValueList&) {
        // A missing release hook is not a fault; the call then does nothing.
        if (const auto& release = script_spreadsheet_hooks().release)
            release();
        return Value();
    });
}

}  // namespace tolvane
