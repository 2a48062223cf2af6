/*
 * Adds the blanks in two passes over the same test. The first pass only counts them, and when
 * there are none the text is returned as it is. The second pass copies into a buffer reserved for
 * exactly n + blanks characters. The parenthesis state is a single flag, so in "N1G2(X5Y)Z3A"
 * blanks go after "1" and "3" but not after "5".
 */
#include "core/word_spacing.h"

namespace tolvane {

QString add_word_spaces(const QString& text)
{
    const qsizetype n = text.size();
    const QChar* c = text.constData();
    // Count the blanks first: a program of many lines is spaced in one pass
    // with one allocation per line.
    qsizetype blanks = 0;
    bool in_parentheses = false;
    // The last character has no successor, so it never gets a blank.
    for (qsizetype k = 0; k + 1 < n; ++k) {
        const char16_t u = c[k].unicode();
        if (u == '(')
            in_parentheses = true;
        else if (u == ')')
            in_parentheses = false;
        const char16_t next = c[k + 1].unicode();
        if (!in_parentheses && ((u >= '0' && u <= '9') || u == '.') && next >= 'A' && next <= 'Z')
            ++blanks;
    }
    if (blanks == 0)
        return text;
    QString out;
    out.reserve(n + blanks);
    in_parentheses = false;
    for (qsizetype k = 0; k < n; ++k) {
        const char16_t u = c[k].unicode();
        out.append(c[k]);
        if (u == '(')
            in_parentheses = true;
        else if (u == ')')
            in_parentheses = false;
        // This condition must match the counting loop's test so that the reserved size is exact.
        if (k + 1 < n && !in_parentheses && ((u >= '0' && u <= '9') || u == '.')) {
            const char16_t next = c[k + 1].unicode();
            if (next >= 'A' && next <= 'Z')
                out.append(QLatin1Char(' '));
        }
    }
    return out;
}

}  // namespace tolvane
