#pragma once
// Preparing one NC line for the line: the text rules every sent line passes
// (comment stripping, the NUL leader, trailing line breaks). Pure functions,
// safe on any thread; the per-machine settings come in as arguments.

#include <QString>
#include <QStringView>

namespace tolvane {
namespace send_line {

// Removes the first comment of the line. With a non-empty `end`, the text
// from the first occurrence of `start` through the first occurrence of `end`
// goes (nothing when `end` is missing or comes before `start`); with an
// empty `end`, everything from the first `start` on. An empty `start` never
// matches. `removed` (optional) tells whether anything was taken out.
QString strip_comment(const QString& line, QStringView start, QStringView end,
                      bool* removed = nullptr);

// The NUL leader: when the line holds "$" and "%" and the first "$" comes
// before the first "%", eight characters of code 0 go in directly in front
// of that "%" (the leader a control expects before a program that names
// itself with $NAME%).
QString insert_nul_leader(QString line);

// Removes every CR and LF at the end of the line.
QString remove_trailing_breaks(QString line);

// What the send step and the single-line senders do to a line before the
// end-of-block characters: strip characters (already applied by the caller
// where the order says so), comment stripping when `strip_comments`, the NUL
// leader and trailing line breaks, then `eob` appended. A line that comment
// stripping empties stays empty and gets no end-of-block characters.
struct LineRules {
    bool strip_comments = false;
    QString comment_start;
    QString comment_end;
    QString eob;
};
QString prepare(const QString& line, const LineRules& rules);

}  // namespace send_line
}  // namespace tolvane
