#pragma once
// What the spreadsheet functions of the script library need from the layer
// that speaks to the office suite (spreadsheet/): one cell call on the
// active sheet of the running spreadsheet, connecting first when no sheet is
// held, and the release of the connection. The faces install it at start-up;
// without it the functions fail with a clear message.

#include "core/value.h"

#include <QString>
#include <functional>

namespace tolvane {

class ScriptEngine;

enum class SpreadsheetOp : unsigned char { SetValue, GetValue, SetColour };

struct SpreadsheetCall {
    SpreadsheetOp op = SpreadsheetOp::GetValue;
    int row = 0;     // 1-based, as the script gives it
    int column = 0;  // 1-based
    QString text;    // SetValue
    int colour_index = 0;  // SetColour
};

struct ScriptSpreadsheetHooks {
    // Runs on the script's thread; the value read for GetValue (empty
    // otherwise, and when the call could not reach a sheet). Throws a script
    // fault for a call the office refuses.
    std::function<script::Value(ScriptEngine& engine, const SpreadsheetCall& call)> call;
    // Drops the connection, so that the next call connects again.
    std::function<void()> release;
};

ScriptSpreadsheetHooks& script_spreadsheet_hooks();

}  // namespace tolvane
