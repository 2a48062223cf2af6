#pragma once
// The system's start and close, shared by both faces: user data folder,
// dnc.ini, the machine table, the ports; and on close the teardown and the
// close writes.

#include "core/configuration.h"

#include <QString>

namespace tolvane {

class AppView;

struct StartOptions {
    QString data_dir;      // --data; empty: the usual search
    QString machine_name;  // a machine named on the command line
    bool system_bus = false;  // --system-bus: automation on the system bus (headless service)
};

// Builds the whole system with `view` as its face. Returns false only when the
// system cannot run at all.
bool start_system(AppView* view, const StartOptions& options);
// The close sequence: stops every machine, frees ports and engines, and writes
// the close keys when SaveLastMachine is set.
void close_system(const CloseLayout& layout);
// The layout as read at start-up (what a face without windows writes back).
CloseLayout start_layout();

}  // namespace tolvane
