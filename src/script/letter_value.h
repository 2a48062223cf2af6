#pragma once
// The letter value: the number that follows a letter (or a short text such
// as ":" or "(G*") in an NC line, read as an arithmetic expression. Drip feed
// reads P, O, ":" and N words with it, the file service the program number of
// an auto-save line, and the script library the value of an address.
//
// Contract of read_letter_value(line, letter):
//   1. Find the first occurrence of `letter` in `line` (exact case; the line
//      is not upper-cased). None, or an empty `letter`: not found, value 0.
//   2. Take the text after that occurrence, with every space (code 32)
//      removed, and keep the longest run at its start made of the number
//      characters "*", "+", "-", ".", "/" and "0" to "9" (with
//      ValueRunChars::WithTab also the tab character, which the script
//      library counts as a number character; a run holding a tab is not a
//      valid expression and reads as 0).
//   3. Evaluate the run with evaluate_expression. An empty run, a syntax
//      error or a mathematical error gives the value 0.
// Examples: the value of P is 1234 in each of M98P1234, M98 P 12 34 and
// M98 P1000+234; the value of X in G1 X1.5*2 is 3; the value of N in G1 X5
// is 0 (not found), in N (empty run) 0, and in X1/0 0 (mathematical error).
//
// The result tells the cases apart for callers that treat a missing value
// differently from a zero one; letter_value() gives just the number.
// Both are pure functions of their arguments and safe on any thread.

#include <QStringView>

namespace tolvane {

enum class ValueRunChars { Standard, WithTab };

struct LetterValue {
    bool letter_found = false;  // the letter occurs in the line
    bool has_run = false;       // a non-empty run of number characters follows it
    int status = 9;             // evaluate_expression status of the run (9 without a run)
    double value = 0.0;         // the run's value; 0 when missing or not valid
};

LetterValue read_letter_value(QStringView line, QStringView letter,
                              ValueRunChars chars = ValueRunChars::Standard);

double letter_value(QStringView line, QStringView letter);

}  // namespace tolvane
