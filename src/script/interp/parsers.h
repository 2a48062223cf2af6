#pragma once
// The two front ends and the name resolution they share. Each throws
// CompileError with the line and column of the fault.

#include "script/interp/ast.h"
#include "script/interp/lexer.h"

namespace tolvane {
class HostLibrary;
}

namespace tolvane::script {

std::unique_ptr<Program> parse_basic(const QString& source);
std::unique_ptr<Program> parse_pascal(const QString& source);

// Resolves every name of the program: variables to slots, calls to routines,
// standard functions and host functions (the engine's own library first, then
// the shared one). Checks argument counts and assignment targets.
void resolve_program(Program& program, const HostLibrary* engine_library);

}  // namespace tolvane::script
