/*
 * Keeps one process-wide density, 96 pixels per inch until set, from which the scale and the
 * large-image choice are derived.
 */
#include "app/screen_density.h"

#include <algorithm>

namespace tolvane {
namespace {

int g_ppi = 96;

}  // namespace

int screen_ppi() { return g_ppi; }
double screen_scale() { return scale_for_ppi(g_ppi); }
// Zero or a negative value falls back to 96, so the scale can never reach zero.
void set_screen_ppi(int ppi) { g_ppi = ppi > 0 ? ppi : 96; }
// For example 144 gives 1.5 and 72 gives 1.0, because densities below 96 are not scaled down.
double scale_for_ppi(int ppi) { return std::max(1.0, ppi / 96.0); }
bool large_images() { return g_ppi > 150; }

}  // namespace tolvane
