/*
 * Turns one NC line into the text that goes to the machine. strip_comment, insert_nul_leader and
 * remove_trailing_breaks each return a new string. prepare applies them in that order and then
 * appends the end-of-block text.
 */
#include "comm/send_line.h"

namespace tolvane {
namespace send_line {

QString strip_comment(const QString& line, QStringView start, QStringView end, bool* removed)
{
    if (removed)
        *removed = false;
    if (start.isEmpty())
        return line;
    const qsizetype from = line.indexOf(start);
    if (from < 0)
        return line;
    qsizetype to = line.size();  // one past the last removed character
    if (!end.isEmpty()) {
        const qsizetype close = line.indexOf(end);
        // Both searches start at the beginning of the line, so an end mark that occurs only before
        // the first start mark leaves the line unchanged.
        if (close < 0 || close < from)
            return line;
        to = close + end.size();
    }
    if (removed)
        *removed = to > from;
    QString out = line;
    // Example: "G1 X1 (A) Y2" with "(" and ")" removes positions 6 to 8 and gives "G1 X1  Y2".
    out.remove(from, to - from);
    return out;
}

QString insert_nul_leader(QString line)
{
    const qsizetype dollar = line.indexOf(u'$');
    if (dollar < 0)
        return line;
    const qsizetype percent = line.indexOf(u'%');
    if (percent < 0 || dollar > percent)
        return line;
    // Example: "$A%" has "$" at 0 and "%" at 2, so eight NULs go in at position 2.
    line.insert(percent, QString(8, QChar(0)));
    return line;
}

QString remove_trailing_breaks(QString line)
{
    qsizetype n = line.size();
    while (n > 0 && (line[n - 1] == u'\r' || line[n - 1] == u'\n'))
        --n;
    line.truncate(n);
    return line;
}

QString prepare(const QString& line, const LineRules& rules)
{
    QString out = line;
    if (rules.strip_comments) {
        bool removed = false;
        out = strip_comment(out, rules.comment_start, rules.comment_end, &removed);
        // Only a line emptied by stripping is returned bare. A line that was empty to begin with
        // still gets the end-of-block text.
        if (removed && out.isEmpty())
            return out;
    }
    // The leader goes in before the trailing breaks are removed; the end-of-block text comes last.
    out = remove_trailing_breaks(insert_nul_leader(std::move(out)));
    out += rules.eob;
    return out;
}

}  // namespace send_line
}  // namespace tolvane
