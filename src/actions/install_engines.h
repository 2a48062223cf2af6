#pragma once

namespace tolvane {

// Installs every hook through which a lower layer reaches a higher one: the
// machine table's factories and port operations (core), the port's events
// (port), the ends of transfers and the recognitions of the receive event
// (comm). Both faces, the test fixtures and the benchmarks call it once
// before start_system.
void install_engines();

}  // namespace tolvane
