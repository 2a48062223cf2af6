/*
 * Pure text edits on one NC line. Most functions split the line with split_comment into the text
 * before and after the comment, then act on the first occurrence of an address and the run of
 * number characters behind it. They append the comment again at the end, so a comment from the
 * middle of an edited line ends up last. comment_span sets the comment's bounds and looks only at
 * the first start delimiter and the first end delimiter. Values are read with the C locale,
 * read_letter_value or evaluate_expression, and written back through the number_formats helpers.
 * rotate builds on get_value and replace_value.
 */
#include "script/library/line_text.h"

#include "core/word_spacing.h"
#include "script/expression_evaluator.h"
#include "script/letter_value.h"
#include "script/library/number_formats.h"

#include <QLocale>
#include <cmath>

namespace tolvane::line_text {

namespace {

// strip_spaces ends each non-empty result with this.
const QString kCrLf = QStringLiteral("\r\n");

// The characters of a value run are the tab, the arithmetic signs, the point and the digits; a
// letter or a blank ends the run. In "X10.5Y3" the run after X is "10.5".
bool is_number_char(QChar c)
{
    const char16_t u = c.unicode();
    return u == '\t' || u == '*' || u == '+' || u == '-' || u == '.' || u == '/' ||
           (u >= '0' && u <= '9');
}

// Length of the run of number characters starting at `from`.
qsizetype number_run(const QString& s, qsizetype from)
{
    qsizetype k = from;
    while (k < s.size() && is_number_char(s[k]))
        ++k;
    return k - from;
}

// Characters at or below the blank removed at both ends.
QString trim_controls(const QString& s)
{
    // Removes every character with a code at or below 32, so tabs, CR and LF go as well as blanks,
    // but only at the two ends.
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && s[b].unicode() <= 32)
        ++b;
    while (e > b && s[e - 1].unicode() <= 32)
        --e;
    return s.mid(b, e - b);
}

// Where the comment begins and the index just past its end delimiter (or
// the line's end); begin < 0 when the line has no comment to take out.
struct CommentSpan {
    qsizetype begin = -1;
    qsizetype end = -1;
};

// Only the first start delimiter and the first end delimiter are looked at. In "X1 (a) (b)" the
// span covers "(a)". In "X1) (c)" the first end delimiter comes before the start, so there is no
// span at all.
CommentSpan comment_span(const QString& line, const CommentDelimiters& d)
{
    // An empty start delimiter means no line has a comment.
    if (d.start.isEmpty())
        return {};
    const qsizetype s = line.indexOf(d.start);
    if (s < 0)
        return {};
    const qsizetype e = d.end.isEmpty() ? -1 : line.indexOf(d.end);
    // With no end delimiter set, or none on the line, the comment runs to the line's end.
    if (e < 0)
        return {s, line.size()};
    if (e < s)
        return {};  // the end delimiter comes first: nothing to take out
    return {s, std::min(line.size(), e + d.end.size())};
}

// The line split into the part the value edits work on and the comment set
// aside for the end.
struct SplitLine {
    QString work;
    QString comment;
};

SplitLine split_comment(const QString& line, const CommentDelimiters& d)
{
    // When the end delimiter comes first, has_comment is true but comment_span finds nothing. work
    // is then the whole line and still holds the start delimiter, which the value edits treat as a
    // second comment.
    if (!has_comment(line, d))
        return {line, QString()};
    return {strip_comment(line, d), comment(line, d)};
}

double read_plain_number(const QString& text)
{
    bool ok = false;
    // The C locale reads '.' as the decimal point whatever the user's locale is. An expression
    // such as "1+2" is no plain number, so it throws.
    const double v = QLocale::c().toDouble(text, &ok);
    if (!ok || text.isEmpty())
        throw ValueTextError{text};
    return v;
}

enum class ValueEdit { Scale, Offset };

QString edit_value(ValueEdit edit, const QString& address, double operand, const QString& line,
                   const CommentDelimiters& d)
{
    if (address.isEmpty())
        return line;
    const SplitLine split = split_comment(line, d);
    // After the split, any start delimiter still in work means a second comment, or an end
    // delimiter before the start, and the line is left as it is.
    if (!d.start.isEmpty() && split.work.contains(d.start))
        return line;  // a second comment
    const qsizetype p = split.work.indexOf(address);
    // An operand of zero leaves the line unchanged for both scale and offset.
    if (p < 0 || operand == 0.0)
        return line;
    // The run starts one character after the address's position, so only a one-letter address
    // lines up with its value.
    const qsizetype run = number_run(split.work, p + 1);
    const double number = read_plain_number(split.work.mid(p + 1, run));
    double value = 0;
    if (edit == ValueEdit::Scale) {
        if (number == 0.0)
            return line;
        // Only the scaled value is rounded, to four decimals. The offset sum is written as
        // computed.
        value = round_decimals(number * operand, 4);
    } else {
        value = number + operand;
    }
    // The old run is replaced and the comment goes last. Scaling X by 1.5 in "G1 X10 (a) Y2" reads
    // 10, writes format_general(15) in its place and puts "(a)" after Y2.
    return split.work.left(p + 1) + format_general(value) + split.work.mid(p + 1 + run) + split.comment;
}

}  // namespace

bool has_comment(const QString& line, const CommentDelimiters& d)
{
    return !d.start.isEmpty() && line.contains(d.start);
}

QString comment(const QString& line, const CommentDelimiters& d)
{
    const CommentSpan span = comment_span(line, d);
    return span.begin < 0 ? QString() : line.mid(span.begin, span.end - span.begin);
}

QString strip_comment(const QString& line, const CommentDelimiters& d)
{
    const CommentSpan span = comment_span(line, d);
    if (span.begin < 0)
        return line;
    QString out = line;
    out.remove(span.begin, span.end - span.begin);
    return out;
}

double get_value(const QString& address, const QString& line, const CommentDelimiters& d)
{
    // An empty address gives kMissingValue before the line is looked at.
    if (address.isEmpty())
        return kMissingValue;
    const QString without_comment = strip_comment(line, d);
    if (without_comment.isEmpty())
        return kMissingValue;
    // The address is upper-cased with the default locale and the line is not, so a lower-case
    // letter in the line does not match.
    const QString upper = QLocale().toUpper(address);
    const QString compact = strip_spaces(without_comment, d);
    const LetterValue v = read_letter_value(compact, upper, ValueRunChars::WithTab);
    // The letter must be found and followed by a value run; otherwise the result is kMissingValue.
    if (!v.letter_found || !v.has_run)
        return kMissingValue;
    return v.value;
}

bool has_address(const QString& address, const QString& line, const CommentDelimiters& d)
{
    if (address.isEmpty())
        return false;
    // This is a case-sensitive substring test against the comment-free line.
    return strip_comment(line, d).contains(QLocale().toUpper(address));
}

QString strip_spaces(const QString& line, const CommentDelimiters& d)
{
    if (line.isEmpty())
        return line;
    QString rest = line;
    QString kept;
    // The comment is set aside trimmed, so the blanks inside it survive while the rest of the line
    // loses every ' '.
    if (has_comment(line, d)) {
        kept = trim_controls(comment(line, d));
        rest = strip_comment(line, d);
    }
    if (rest == kCrLf)
        return kept + kCrLf;
    rest = trim_controls(rest);
    // Only ' ' is removed; tabs inside the text stay. "G1 X5 (a b)" followed by CR LF comes out as
    // "G1X5(a b)" followed by CR LF.
    rest.remove(QLatin1Char(' '));
    return rest + kept + kCrLf;
}

QString add_spaces(const QString& line, const CommentDelimiters& d)
{
    if (line.isEmpty())
        return line;
    const SplitLine split = split_comment(line, d);
    return add_word_spaces(split.work) + split.comment;
}

QString remove_word(const QString& address, const QString& line, const CommentDelimiters& d)
{
    const SplitLine split = split_comment(line, d);
    // When the address is the start delimiter, the result is the comment-free part, not trimmed.
    if (has_comment(line, d) && !d.start.isEmpty() && address == d.start)
        return split.work;
    const qsizetype p = address.isEmpty() ? -1 : split.work.indexOf(address);
    // An empty or absent address returns the original line with its comment where it was.
    if (p < 0)
        return line;
    // The blank before the word goes with it; a word at the very start has none.
    const qsizetype from = p > 0 ? p - 1 : p;
    // The word ends after the run behind the address's first character. For "G1 X5 Y2" with Y, p
    // is 6, from is 5 and to is 8, which leaves "G1 X5". With G, from is 0 and to is 2, and the
    // trim drops the leading blank of " X5 Y2".
    const qsizetype to = p + 1 + number_run(split.work, p + 1);
    QString work = split.work;
    work.remove(from, to - from);
    return trim_controls(work + split.comment);
}

QString replace_value(const QString& address, double value, const QString& line)
{
    // The whole line is searched with no delimiters, so the first occurrence wins even when it
    // lies inside the comment.
    const qsizetype p = address.isEmpty() ? -1 : line.indexOf(address);
    if (p < 0)
        return line;
    const qsizetype run = number_run(line, p + 1);
    return line.left(p + 1) + format_number(value) + line.mid(p + 1 + run);
}

QString scale_value(const QString& address, double factor, const QString& line, const CommentDelimiters& d)
{
    return edit_value(ValueEdit::Scale, address, factor, line, d);
}

QString offset_value(const QString& address, double amount, const QString& line, const CommentDelimiters& d)
{
    return edit_value(ValueEdit::Offset, address, amount, line, d);
}

QString change_value(const QString& address, double old_value, double new_value, int num_format,
                     const QString& line, const CommentDelimiters& d)
{
    int decimals = -1;  // general format
    int mode = num_format;
    // Decoding examples: 42 is general format with mode 42, which never replaces. 205 is two
    // implied decimals with mode 5. 450 is four decimals with mode 50, which never replaces. 901
    // is no decimals with mode 1. The 900 and 400 tests come first, so the /100 and %100
    // arithmetic only sees 100 to 399. A negative num_format keeps a negative mode.
    if (num_format >= 900) {
        decimals = 0;
        mode = num_format - 900;
    } else if (num_format >= 400) {
        decimals = 4;
        mode = num_format - 400;
    } else if (num_format >= 100) {
        decimals = num_format / 100;
        mode = num_format % 100;
    }
    // Mode 4 keeps the comment in the searched text, so an address inside the comment can be
    // changed.
    const SplitLine split = mode == 4 ? SplitLine{line, QString()} : split_comment(line, d);
    QString work = split.work;
    const qsizetype p = address.isEmpty() ? -1 : work.indexOf(address);
    // A start delimiter left in work blocks the change, except in mode 4, where work is the whole
    // line.
    const bool second_comment = !d.start.isEmpty() && work.contains(d.start);
    if (p >= 0 && (!second_comment || mode == 4)) {
        // Here the run starts after the whole address text, unlike the other value edits.
        const qsizetype at = p + address.size();
        const qsizetype run = number_run(work, at);
        // The run is handed to evaluate_expression, not read as a plain number.
        const double found = evaluate_expression(QStringView(work).mid(at, run)).value;
        bool replace = false;
        double written = new_value;
        switch (mode) {
        // This is an exact floating-point equality test against old_value.
        case 0: replace = found == old_value; break;
        case 1:
        case 4: replace = true; break;
        case 2: replace = found < old_value; break;
        case 3: replace = found > old_value; break;
        case 5:
            replace = true;
            // Mode 5 keeps the found value and only rewrites it in the chosen format.
            written = found;
            break;
        default: break;
        }
        if (replace) {
            const QString text = decimals < 0 ? format_general(written)
                                              : format_implied_decimals(written, decimals);
            work = work.left(at) + text + work.mid(at + run);
        }
    }
    return work + split.comment;
}

void rotate_point(double* x, double* y, double cx, double cy, double degrees)
{
    // This factor converts between radians and degrees.
    constexpr double kDegrees = 57.29577951;
    if (degrees == 0.0)
        return;
    const double dx = *x - cx;
    const double dy = *y - cy;
    // A point this far out collapses onto the centre.
    const double r = (std::fabs(dx) > 200000 || std::fabs(dy) > 200000) ? 0.0 : std::sqrt(dx * dx + dy * dy);
    double theta = 0.0;
    // A point on the centre keeps theta at 0, and with r at 0 it stays on the centre.
    if (*x != cx || *y != cy) {
        double adx = std::fabs(dx);
        double ady = std::fabs(dy);
        double qx = cx;
        double qy = cy;
        // A zero distance on an axis becomes 1e-7 and the centre is nudged by the same amount. The
        // quadrant tests below then see the point strictly on one side. For example, (0, 5) about
        // the origin gives b ≈ 90, and with qx = 1e-7 > 0 the first branch gives theta = 180 - 90
        // = 90.
        if (ady == 0.0) {
            ady = 1e-7;
            qy += 1e-7;
        }
        if (adx == 0.0) {
            adx = 1e-7;
            qx += 1e-7;
        }
        const double b = std::atan(ady / adx) * kDegrees;
        if (qx > *x && *y > qy)
            theta = 180 - b;
        else if (qx > *x && qy > *y)
            theta = b + 180;
        else if (*x > qx && qy > *y)
            theta = 360 - b;
        else
            theta = b;
        // At most two full turns are taken off, or added below.
        for (int k = 0; k < 2 && theta > 360; ++k)
            theta -= 360;
        for (int k = 0; k < 2 && theta < 0; ++k)
            theta += 360;
    }
    // Continuing the example, (0, 5) turned by 90 gives a = 180 degrees in radians, which puts the
    // point at about (-5, 0).
    const double a = (theta + degrees) / kDegrees;
    *x = cx + r * std::cos(a);
    *y = cy + r * std::sin(a);
}

QString rotate(double degrees, const QString& line, const CommentDelimiters& d)
{
    if (line.isEmpty() || degrees == 0.0)
        return line;
    const SplitLine split = split_comment(line, d);
    QString work = split.work;
    const QString letters[4] = {QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("I"),
                                QStringLiteral("J")};
    bool present[4];
    double value[4];
    bool any = false;
    for (int k = 0; k < 4; ++k) {
        // Presence is a plain contains test on the comment-free text. A letter that is missing is
        // taken as 0.
        present[k] = work.contains(letters[k]);
        value[k] = present[k] ? get_value(letters[k], work, d) : 0.0;
        any = any || present[k];
    }
    if (!any)
        return line;
    // The I/J pair is rotated about the origin just like X/Y.
    rotate_point(&value[0], &value[1], 0, 0, degrees);
    rotate_point(&value[2], &value[3], 0, 0, degrees);
    // X and Y are always written; I and J when the line holds an arc centre,
    // both of them then, since the rotated centre needs both.
    const bool arc = present[2] || present[3];
    for (int k = 0; k < 4; ++k) {
        if (present[k])
            work = replace_value(letters[k], value[k], work);
        else if (k < 2 || arc)
            work += letters[k] + format_number(value[k]);
    }
    return work + split.comment;
}

}  // namespace tolvane::line_text
