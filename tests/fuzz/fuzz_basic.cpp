// libFuzzer target: Basic scripts are compiled and run under a statement budget.

#include "script_fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return tolvane::fuzz::run_script_input(data, size, tolvane::ScriptLanguage::Basic);
}
