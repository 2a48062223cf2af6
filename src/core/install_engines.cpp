#include "core/engine_hooks.h"

namespace tolvane {

void install_engines()
{
    // Each engine library adds its install call here as it lands.
}

}  // namespace tolvane
