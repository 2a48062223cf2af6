#pragma once
// Spreadsheet colour indexes (1 to 56) as RGB colours.

namespace tolvane {

// The RGB colour (0xRRGGBB) of a colour index 1 to 56; -1 for the indexes
// that mean "no colour" (-4142 none, -4105 automatic); -2 for any other
// index, which has no colour.
int colour_index_rgb(int index);

}  // namespace tolvane
