#pragma once
// Tokens of both languages. The Basic lexer keeps line ends (they end a
// statement) and joins lines continued with " _"; the Pascal lexer drops line
// ends and skips the three comment forms.

#include "core/value.h"

#include <vector>

namespace tolvane::script {

struct CompileError {
    QString message;
    int line = 0;
    int column = 0;
};

enum class Tok : unsigned char { Ident, Number, String, Punct, Newline, End };

struct Token {
    Tok kind = Tok::End;
    QString key;    // identifiers: lower case; punctuation: its text
    QString text;   // identifiers as written
    Value value;    // numbers and strings
    int line = 0;
    int column = 0;
};

std::vector<Token> lex_basic(const QString& source);
std::vector<Token> lex_pascal(const QString& source);

}  // namespace tolvane::script
