#pragma once
// What the running copy does with the instance socket's messages: load a
// handed file into the current machine's editor (code 3, with "File
// Loaded"; code 4 then selects the named machine), come forward, and answer
// the query for the current machine's name. Main thread.

#include "remote/single_instance.h"

#include <functional>

namespace tolvane::instance {

struct InstanceFace {
    // Restores the window when minimised and brings it forward; nothing
    // without a window.
    std::function<void()> bring_forward;
    // The main window's handle; 0 without a window.
    std::function<quint32()> window_handle;
};

// The handlers of the instance socket for the running system.
InstanceHandlers system_handlers(InstanceFace face);

quint32 handle_data_message(quint32 code, const QString& text, const InstanceFace& face);
quint32 handle_query(quint32 function, const InstanceFace& face, QString* answer, bool* answered);

}  // namespace tolvane::instance
