#pragma once

#include "action_list.h"

#include <QString>
#include <QStringList>

#include <vector>

// The simulator's command line: options for the line and the defaults of the
// actions first, then the actions.
namespace tolvane::cncsim {

struct SimOptions {
    QString link;            // --link PATH
    int baud = 0;            // --baud N; 0 = unpaced
    bool iso = false;        // --iso: ISO code, even parity, 7E2 framing
    bool crlf = true;        // --eol crlf|lf
    QString save_dir;        // --save-dir DIR
    QString wire_log;        // --wire-log PREFIX
    int rx_buffer = 256;     // --rx-buffer N
    double drain_cps = -1;   // --drain CPS; below 0 = the line's character rate
    QString script;          // --script FILE, "-" = standard input
    bool report_mode = false; // --expect
    bool wait_open = true;   // --no-wait-open turns it off
    double settle = 0.2;     // --settle SECONDS
    bool help = false;
    bool mazak = false;      // --mazak: a Mazak control; the arguments after it are its own
    QStringList mazak_arguments;
    ActionDefaults defaults;
    std::vector<Action> actions;

    // Bits on the wire per character: 8N1 = 10, ISO's 7E2 = 11.
    int bits_per_char() const { return iso ? 11 : 10; }
    // The rate at which the control consumes received characters (0 = at once).
    double effective_drain_cps() const;
};

// Parses the arguments (without the program name); false with an error message.
bool parse_command_line(const QStringList &arguments, SimOptions *options, QString *error);

QString help_text();

}  // namespace tolvane::cncsim
