#pragma once
// The screen's density as the window sizes its images and list entries:
// screen_ppi from the screen, screen_scale = screen_ppi / 96, at least 1.

namespace tolvane {

int screen_ppi();
double screen_scale();
// Notes a new density (start-up, and when the window moves to another screen).
void set_screen_ppi(int ppi);
double scale_for_ppi(int ppi);
// The larger image list is used above 150 pixels per inch.
bool large_images();

}  // namespace tolvane
