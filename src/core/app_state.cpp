#include "core/app_state.h"

namespace tolvane {

AppState& app()
{
    static AppState state;
    return state;
}

ServiceSettings& service_settings()
{
    static ServiceSettings settings;
    return settings;
}

}  // namespace tolvane
