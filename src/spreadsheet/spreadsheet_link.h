#pragma once
// The one spreadsheet connection of the system, shared by every machine's
// scripts, and the script library's hook into it.
//
// A call runs on the script's own thread and holds the connection for its
// duration; a script of another machine waits meanwhile (a halt of the
// waiting script ends its wait). A call that waits for the office ends when
// the office answers, when the calling script is halted (its time budget,
// a Reset, the close), or when the office has not answered for
// kOfficeReplyLimitMs: the connection is then cut and dropped, so a hung
// office never holds a machine, or the window, for longer.

#include "script/library/spreadsheet_hooks.h"

namespace tolvane {

constexpr int kOfficeReplyLimitMs = 15000;

// One spreadsheet function's call: connects when no sheet is held (with the
// notes "Cannot Find Excel", "Excel Workbook Not Found", "No Excel Sheet" or
// "Excel Start" on the machine's log), then does the cell's work when row
// and column are both above 0.
script::Value spreadsheet_call(ScriptEngine& engine, const SpreadsheetCall& call);
// Drops the connection; the next call connects again.
void release_spreadsheet();

// Installs the script library's spreadsheet hook.
void install_spreadsheet_link();

}  // namespace tolvane
