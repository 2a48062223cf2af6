#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// The Mazak mode of the simulator (`cncsim --mazak ...`): a Mazak control
// that exchanges Mazatrol programs with the server block by block.
namespace tolvane::cncsim {

// A fault the control plays on purpose.
enum class MazakFault {
    None,
    BadBlock,      // block N goes out with a wrong checksum
    StopMidBlock,  // half of block N goes out, then the control is silent
    StopAfter,     // the control is silent after block N
    DropLine,      // the line drops after block N (and comes back)
};

enum class MazakActionKind { Punch, Read, Wait };

struct MazakAction {
    MazakActionKind kind = MazakActionKind::Wait;
    QString file;       // Punch: the program (CNCLINK layout); Read: where to keep it (optional)
    double seconds = 0; // Wait
    int close_after = 0;  // Read: close with "pA" after this many blocks (0: read to the end)
    MazakFault fault = MazakFault::None;
    int fault_block = 0;
    QString text;       // the action as written
};

struct MazakOptions {
    int file_type = 2;        // --type 2 (Mazatrol) or 3 (Mazatrol T1)
    QString control;          // --control NAME: the control type it accepts when reading
    QString save_dir;         // --save-dir DIR: read programs are kept there
    double answer_timeout = 3.0;  // --timeout: seconds to wait for an answer
    double end_quiet = 1.0;       // --end-quiet: silence after "p4" that ends a read
    double drop_seconds = 1.0;    // --drop: how long a dropped line stays away
    bool repeat = false;          // --repeat SECONDS: start again after the last action
    double repeat_seconds = 0;
    std::vector<MazakAction> actions;
};

// Parses what follows --mazak; false with a message.
bool parse_mazak_arguments(const QStringList& arguments, MazakOptions* options, QString* error);

QString mazak_help_text();

}  // namespace tolvane::cncsim
