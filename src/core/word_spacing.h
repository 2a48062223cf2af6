#pragma once
// The word-spacing rule of NC lines: one blank between an address's number
// and the next address letter ("N10G1X5.Y2" -> "N10 G1 X5. Y2"). Renumbering
// and the scripts' AddSpaces both use it, so it lives below both.

#include <QString>

namespace tolvane {

// Copies text and puts one blank after a digit or '.' that is followed by an
// upper-case letter A ... Z, except inside parentheses: a '(' opens and a ')'
// closes the parenthesised part (no nesting). Blanks already there stay;
// a lower-case letter never gets a blank in front.
QString add_word_spaces(const QString& text);

}  // namespace tolvane
