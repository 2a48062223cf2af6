#include "editor/renumber.h"

#include "core/machine_table.h"
#include "core/status.h"
#include "core/word_spacing.h"

#include <algorithm>

namespace tolvane {

namespace {

// The characters that may follow an address letter as its number.
bool is_number_char(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || u == '\t' || u == '*' || u == '+' || u == '-' || u == '.'
           || u == '/';
}

bool is_blank(QChar c) { return c.unicode() <= 32; }

qsizetype skip_blanks(const QString& s, qsizetype from)
{
    while (from < s.size() && is_blank(s[from]))
        ++from;
    return from;
}

qsizetype skip_number_chars(const QString& s, qsizetype from)
{
    while (from < s.size() && is_number_char(s[from]))
        ++from;
    return from;
}

// The end of an old N word's number that begins after the N at `from`.
// Blanks between the N and its digits belong to the word ("N 10" is an N
// word), so the old number never ends up glued to the new one.
qsizetype skip_old_number(const QString& s, qsizetype from)
{
    return skip_number_chars(s, skip_blanks(s, from));
}

// Blanks and control characters removed at both ends.
QString trim_blanks(const QString& s)
{
    const qsizetype from = skip_blanks(s, 0);
    qsizetype to = s.size();
    while (to > from && is_blank(s[to - 1]))
        --to;
    return s.mid(from, to - from);
}

bool only_blanks(const QString& s) { return skip_blanks(s, 0) == s.size(); }

}  // namespace

RenumberSettings renumber_settings(const MachineSettingsRecord& r)
{
    RenumberSettings s;
    s.start = r.RenumberStart;
    s.increment = r.RenumberIncrement;
    s.existing_only = r.ExistingOnly;
    s.add_spaces = r.AddSpaces;
    s.include_comments = r.IncludeComments;
    s.start_comment = r.StartCommentChar;
    s.end_comment = r.EndCommentChar;
    return s;
}

qint64 renumber_first_number(const RenumberSettings& s) { return std::clamp(s.start, 0, 1000); }

int renumber_step(const RenumberSettings& s)
{
    if (s.increment > 100)
        return 100;
    if (s.increment < 0)
        return 5;
    return s.increment;
}

RenumberLineResult renumber_line(const QString& original, const RenumberSettings& s, qint64 number,
                                 QString* out, bool* comment_rules)
{
    using R = RenumberLineResult;
    const qsizetype lead = skip_blanks(original, 0);
    if (lead == original.size())
        return R::Skipped;  // empty, or blanks only
    QString line = original.mid(lead);
    const QChar first = line[0];
    if (s.existing_only && first != u'N')
        return R::Skipped;
    if (first == u'%' || first == u'$' || first == u':' || first == u'O')
        return R::Skipped;  // tape marks, paths, program numbers
    if (line.startsWith(QLatin1String("IF")) || line.startsWith(QLatin1String("NB")))
        return R::Skipped;

    const bool numbering = renumber_step(s) > 0;
    QString comment;
    bool has_comment = false;
    if (!s.start_comment.isEmpty()) {
        if (comment_rules)
            *comment_rules = true;
        const QString end = s.end_comment.isEmpty() ? QStringLiteral(")") : s.end_comment;
        const qsizetype from = line.indexOf(s.start_comment);
        if (from >= 0) {
            const qsizetype end_at = line.indexOf(end);
            // An end delimiter before the start one means there is no comment.
            if (end_at < 0 || end_at >= from) {
                const qsizetype to = end_at < 0 ? line.size() : end_at + end.size();
                comment = line.mid(from, to - from);
                line.remove(from, to - from);
                has_comment = true;
            }
        }
        if (!s.include_comments && only_blanks(line))
            return R::Skipped;  // a comment line
        if (!s.include_comments && !s.existing_only && has_comment) {
            // The comment goes to the end; an old number is dropped, no new one given.
            if (line.startsWith(u'N'))
                line = trim_blanks(line.mid(skip_old_number(line, 1)));
            *out = line + comment;
            return R::Rewritten;
        }
        if (s.existing_only && numbering && !s.include_comments && has_comment
            && line.startsWith(u'N'))
            return R::Skipped;
    }

    // Block delete: numbered behind the slash. Blanks after the slash go, so
    // that an old number there is recognised as one.
    const bool block_delete = line.startsWith(u'/');
    if (block_delete)
        line.remove(0, skip_blanks(line, 1));

    // A word that begins with N (NEXT, END) keeps its letters: it becomes the
    // rest after a new, empty N word.
    const qsizetype first_n = line.indexOf(u'N');
    if (first_n >= 0) {
        const qsizetype ne = line.indexOf(QLatin1String("NE"));
        const qsizetype end_word = line.indexOf(QLatin1String("END"));
        if (ne == first_n || (end_word >= 0 && end_word + 1 == first_n))
            line.prepend(u'N');
    }

    QString rest;
    if (line.startsWith(u'N'))
        rest = line.mid(skip_blanks(line, skip_old_number(line, 1)));
    else
        rest = std::move(line);

    QString result;
    if (numbering) {
        const QString digits = QString::number(number);
        result.reserve(2 + digits.size() + rest.size() + comment.size() + 1);
        if (block_delete)
            result.append(u'/');
        result.append(u'N').append(digits).append(rest);
    } else {
        if (block_delete)
            rest.prepend(u'/');
        result = std::move(rest);
    }

    if (s.add_spaces) {
        result = add_word_spaces(result);
        if (has_comment)
            result.append(u' ');
    } else {
        result.remove(u' ');
    }
    if (!s.start_comment.isEmpty())
        result.append(comment);
    *out = std::move(result);
    return R::Numbered;
}

RenumberResult renumber_lines(QStringList& lines, const RenumberSettings& s)
{
    RenumberResult result;
    qint64 counter = renumber_first_number(s);
    const int step = renumber_step(s);
    const qsizetype count = lines.size();
    QString out;
    for (qsizetype k = 0; k < count; ++k) {
        const QString& line = lines.at(k);
        const RenumberLineResult r = renumber_line(line, s, counter, &out, &result.comment_rules);
        if (r == RenumberLineResult::Skipped)
            continue;
        if (r == RenumberLineResult::Numbered) {
            ++result.numbered;
            counter += step;
        }
        if (out != line) {
            lines[k] = std::move(out);
            ++result.changed;
        }
    }
    return result;
}

RenumberResult renumber(int current_machine)
{
    RenumberResult result;
    if (!machine_exists(current_machine))
        return result;
    MachineView* view = machine_view(current_machine);
    if (!view)
        return result;
    MachineSettingsRecord& r = machine_record(current_machine);
    if (r.punching) {
        note(current_machine, QStringLiteral("Cannot Renumber While Sending"));
        result.refused = true;
        return result;
    }
    QStringList lines = view->lines();
    if (lines.isEmpty())
        return result;
    result = renumber_lines(lines, renumber_settings(r));
    // A missing end delimiter of comments becomes ")" in the machine's
    // settings (in memory; the configuration dialog's Save writes it).
    if (result.comment_rules && r.EndCommentChar.isEmpty())
        r.EndCommentChar = QStringLiteral(")");
    if (result.changed > 0)
        view->set_lines(lines);
    view->move_caret_to_line(0);
    if (result.numbered > 0 || result.changed > 0) {
        r.memo_modified = true;
        view->set_modified(true);
    }
    return result;
}

}  // namespace tolvane
