#pragma once
// The one spreadsheet connection of the system, shared by every machine's
// scripts, and the script library's hook into it.
//
// The office is spoken to from an office thread (office_thread.h): a
// script's call hands its work over and waits for the answer. Calls take
// turns, one at a time in the order they come. A call ends when the office
// answers, when its script is halted (its time budget, a Reset, the close),
// or when the reply limit has passed since the call began, its wait for the
// turn included: a hung office never holds a machine, or the window, for
// longer. A call given up abandons the office thread and its connection;
// the next call starts a fresh one and connects again, once the abandoned
// call has come back (the office answers again, or has ended).

#include "script/library/spreadsheet_hooks.h"

namespace tolvane {

// The default of [Tolvane] SpreadsheetReplyLimit= (seconds in the file).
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
