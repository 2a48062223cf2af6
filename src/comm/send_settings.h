#pragma once
// The settings one send works with, copied from the machine's record when the
// send starts (the record's text fields belong to the main thread; the worker
// reads its own copy).

#include "comm/send_line.h"
#include "core/machine_record.h"

namespace tolvane {

struct SendSettings {
    int punch_format = 0;
    TransArray trans_chars_out{};
    int comm_handshake = 0;
    int punch_wait = 0;
    int send_char_or_line = 0;
    bool StripBlankLines = false;
    bool UseLOOP = false;
    bool UseSubprograms = false;
    bool has_line_script = false;  // SendLineScript is set
    QString strip_chars;           // translated_strip_chars_string
    send_line::LineRules rules;    // comments and end-of-block

    static SendSettings from_record(const MachineSettingsRecord& r);
};

}  // namespace tolvane
