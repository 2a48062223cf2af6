#pragma once
// What the face gives the automation service: how it closes, its window,
// and whether callers are other users (the system bus), whose file names
// are then kept inside the machines' request folders.

#include <functional>

namespace tolvane::automation {

struct AutomationOptions {
    // Closes the system as the operator would (the window's close, or the
    // headless service's stop). Run on the main thread after the reply.
    std::function<void()> close;
    // The main window's handle; 0 without a window.
    std::function<int()> window_handle;
    // Callers are other users: a file name they hand over must lie inside
    // the machine's request folders, as a name from a machine must.
    bool confine_paths = false;
    // The Renumber command on a machine's editor program; false when it was
    // refused because the editor is being sent. Given by the face, which
    // owns the editor tools; without it Renumber is refused.
    std::function<bool(int)> renumber;
};

}  // namespace tolvane::automation
