#pragma once
// The comment delimiters of the script library: one pair for the whole
// system, "(" and ")" at first. Each rule that looks at comments first takes
// them from the machine selected in the main window (which need not be the
// script's machine): its StartCommentChar and EndCommentChar, each only when
// it is not empty, so an empty setting leaves the delimiter last in force.

#include "script/library/line_text.h"

namespace tolvane {

// Main thread only: refreshes the pair from the selected machine and
// returns it.
CommentDelimiters refresh_comment_delimiters_on_main();

// Any thread: the refreshed pair. Off the main thread the selected machine
// is read through a hand-over for `script_machine`, unless it was read less
// than a quarter of a second ago: then that pair is used and a new read is
// posted to the main thread without waiting for it. While the machine is
// closing the pair last in force is used.
CommentDelimiters refresh_comment_delimiters(int script_machine);

// The pair last in force, without a refresh.
CommentDelimiters comment_delimiters_in_force();

}  // namespace tolvane
