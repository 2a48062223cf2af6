#pragma once
// Renumbering of NC programs: every eligible line gets an N word with a
// running number at its start, old numbers are replaced and the line's
// spacing is normalised. The line rules are pure functions; renumber() runs
// them over a machine's editor (main thread).

#include <QString>
#include <QStringList>

namespace tolvane {

struct MachineSettingsRecord;

// The settings of one run, as the machine record holds them.
struct RenumberSettings {
    int start = 10;       // first number; a run clamps it to 0 ... 1000
    int increment = 10;   // step; above 100 runs as 100, negative as 5; 0 removes numbers
    bool existing_only = false;    // only lines that already begin with N
    bool add_spaces = false;       // one blank between words; off: no blanks at all
    bool include_comments = false; // lines with a comment are numbered like the others
    QString start_comment = QStringLiteral("(");  // empty: no comment handling
    QString end_comment = QStringLiteral(")");    // empty: ")"
};

RenumberSettings renumber_settings(const MachineSettingsRecord& r);

// The first number and the step a run really uses.
qint64 renumber_first_number(const RenumberSettings& s);
int renumber_step(const RenumberSettings& s);

enum class RenumberLineResult {
    Skipped,    // left exactly as it was, no number used
    Rewritten,  // comment moved to the end and the old number dropped, no number used
    Numbered,   // took the number given
};

// One line with the number it gets when it is numbered. *out is set unless
// the line is skipped. *comment_rules is set when the line reached the
// comment rules (they were on and the line was not skipped before them).
RenumberLineResult renumber_line(const QString& line, const RenumberSettings& s, qint64 number,
                                 QString* out, bool* comment_rules = nullptr);

struct RenumberResult {
    int numbered = 0;    // lines that took a number (or lost theirs, with step 0)
    int changed = 0;     // lines whose text is now different
    bool comment_rules = false;  // some line reached the comment rules
    bool refused = false;        // the editor is being sent; nothing was done
};

// Renumbers lines in place, from the first to the last.
RenumberResult renumber_lines(QStringList& lines, const RenumberSettings& s);

// The Renumber command: renumbers the editor of machine current_machine with
// its renumber settings, puts the caret on the first line and marks the text
// modified when a line was numbered or changed. While the editor's program is
// being sent nothing is changed (the send reads the lines as it goes) and the
// status says so. Main thread.
RenumberResult renumber(int current_machine);

}  // namespace tolvane
