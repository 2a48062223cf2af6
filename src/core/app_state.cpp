/*
 * Holds the one AppState, made on first call and shared by all callers.
 */
#include "core/app_state.h"

namespace tolvane {

AppState& app()
{
    static AppState state;
    return state;
}

}  // namespace tolvane
