/*
 * Finds the first exact occurrence of a letter in an NC line and reads the number after it. The
 * characters that follow, with spaces skipped, are gathered while they are number characters, and
 * the run is evaluated as an expression. read_letter_value reports each failure case separately;
 * letter_value() keeps only the number.
 */
#include "script/letter_value.h"

#include "script/expression_evaluator.h"

#include <QVarLengthArray>

namespace tolvane {

namespace {

// A tab counts only with WithTab.
bool is_number_char(char16_t c, ValueRunChars chars)
{
    switch (c) {
    case u'*': case u'+': case u'-': case u'.': case u'/':
        return true;
    case u'\t':
        return chars == ValueRunChars::WithTab;
    default:
        return c >= u'0' && c <= u'9';
    }
}

}  // namespace

LetterValue read_letter_value(QStringView line, QStringView letter, ValueRunChars chars)
{
    LetterValue result;
    if (letter.isEmpty())
        return result;
    const qsizetype at = line.indexOf(letter);
    if (at < 0)
        return result;
    result.letter_found = true;

    QVarLengthArray<QChar, 64> run;
    for (qsizetype i = at + letter.size(); i < line.size(); ++i) {
        const char16_t c = line[i].unicode();
        if (c == u' ')
            continue;
        if (!is_number_char(c, chars))
            break;
        run.append(QChar(c));
    }
    if (run.isEmpty())
        return result;
    result.has_run = true;
    const ExpressionResult r = evaluate_expression(QStringView(run.data(), run.size()));
    result.status = r.status;
    // Any status other than ok gives 0.
    result.value = r.ok() ? r.value : 0.0;
    return result;
}

double letter_value(QStringView line, QStringView letter)
{
    return read_letter_value(line, letter).value;
}

}  // namespace tolvane
