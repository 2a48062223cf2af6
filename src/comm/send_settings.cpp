/*
 * Builds a send's settings from the machine record field by field. The end-of-block text comes
 * from EOB_type and punch_format, and only the presence of SendLineScript is kept.
 */
#include "comm/send_settings.h"

#include "comm/control_strings.h"

namespace tolvane {

SendSettings SendSettings::from_record(const MachineSettingsRecord& r)
{
    SendSettings s;
    s.punch_format = r.punch_format;
    s.trans_chars_out = r.trans_chars_out;
    s.comm_handshake = r.comm_handshake;
    s.punch_wait = r.punch_wait;
    s.send_char_or_line = r.send_char_or_line;
    s.StripBlankLines = r.StripBlankLines;
    s.UseLOOP = r.UseLOOP;
    s.UseSubprograms = r.UseSubprograms;
    // The script text itself is not copied; only whether one is set.
    s.has_line_script = !r.SendLineScript.isEmpty();
    s.strip_chars = r.translated_strip_chars_string;
    s.rules.strip_comments = r.StripComments;
    s.rules.comment_start = r.StartCommentChar;
    s.rules.comment_end = r.EndCommentChar;
    s.rules.eob = tape::end_of_block(r.EOB_type, r.punch_format);
    return s;
}

}  // namespace tolvane
