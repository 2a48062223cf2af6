#pragma once
// Runs a small script in a fresh engine whose host function Out(S) collects
// the lines a script writes; the outcome holds them joined with "|".

#include "script/script_engine.h"

#include <QString>

namespace tolvane::test {

struct ScriptOutcome {
    bool loaded = false;
    ScriptRunStatus status = ScriptRunStatus::NotReady;
    ScriptError error;   // the load error when not loaded, else the run error
    QString output;
};

ScriptOutcome run_script(const QString& source, ScriptLanguage language);

// "line:column: message" of an outcome's error, for compact expectations.
QString error_place(const ScriptError& e);

}  // namespace tolvane::test
