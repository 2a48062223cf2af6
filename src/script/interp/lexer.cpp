/*
 * Turns source text into a vector of tokens for one of two dialects, a BASIC one and a Pascal one.
 * Both scanners drive the same Reader, which tracks the line and column, and each token records
 * where it starts. Identifiers keep their spelling in text and a lowercased key. Numbers and
 * strings carry a parsed Value, and punctuation is matched against a per-dialect table. Any
 * lexical error throws CompileError at the start of the offending token. Only the BASIC scanner
 * emits Newline tokens, and both scanners end the vector with End.
 */
#include "script/interp/lexer.h"

namespace tolvane::script {

namespace {

// Holds a reference to the source, so the source string must outlive the Reader.
class Reader {
public:
    explicit Reader(const QString& s) : s_(s), n_(s.size()) {}
    bool at_end() const { return i_ >= n_; }
    // Past the end it returns a null QChar, so lookahead tests against real characters fail
    // instead of reading out of range.
    QChar peek(qsizetype ahead = 0) const { return i_ + ahead < n_ ? s_[i_ + ahead] : QChar(); }
    QChar get()
    {
        // Has no bound check, so callers test at_end() or peek() before calling it.
        const QChar c = s_[i_++];
        if (c == QLatin1Char('\n')) { ++line_; col_ = 1; }
        else ++col_;
        return c;
    }
    qsizetype pos() const { return i_; }
    QString slice(qsizetype from) const { return s_.mid(from, i_ - from); }
    // Skips identifier characters (never a line end).
    void skip_ident()
    {
        // Advances the column directly, which is sound only because identifier characters never
        // include a line end.
        while (i_ < n_ && (s_[i_].isLetterOrNumber() || s_[i_] == QLatin1Char('_'))) { ++i_; ++col_; }
    }
    int line() const { return line_; }
    int col() const { return col_; }
    [[noreturn]] void error(const QString& m, int line, int col) const { throw CompileError{m, line, col}; }

private:
    const QString& s_;
    qsizetype n_;
    qsizetype i_ = 0;
    int line_ = 1;
    int col_ = 1;
};

bool ident_start(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
bool ident_part(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }
// Only ASCII digits count here, so a number must start with 0-9 even though identifiers accept any
// Unicode letter or digit.
bool digit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

// Sets text equal to key; the identifier paths overwrite text with the original spelling.
Token make(Tok k, const QString& key, int line, int col)
{
    Token t;
    t.kind = k;
    t.key = key;
    t.text = key;
    t.line = line;
    t.column = col;
    return t;
}

// Decimal number with optional fraction and exponent; "1..5" stays 1, .., 5.
Value read_decimal(Reader& r, int line, int col)
{
    QString text;
    while (digit(r.peek())) text += r.get();
    // Skipping the fraction when a second dot follows lets "1..5" lex as 1, "..", 5 rather than as
    // 1. followed by .5.
    if (r.peek() == QLatin1Char('.') && r.peek(1) != QLatin1Char('.')) {
        text += r.get();
        while (digit(r.peek())) text += r.get();
    }
    // The exponent is taken only if a digit, or a sign and then a digit, follows the e. For
    // "1e+5", e and + are consumed and then 5, while in "2e" the e is left to start an identifier.
    if ((r.peek() == QLatin1Char('e') || r.peek() == QLatin1Char('E')) &&
        (digit(r.peek(1)) || ((r.peek(1) == QLatin1Char('+') || r.peek(1) == QLatin1Char('-')) && digit(r.peek(2))))) {
        text += r.get();
        if (!digit(r.peek())) text += r.get();
        while (digit(r.peek())) text += r.get();
    }
    const Value v = parse_number(text);
    // An empty Value means parse_number rejected the text; the message shows at most 40 characters
    // of it.
    if (v.is_empty())
        r.error(QStringLiteral("Invalid number '%1'").arg(text.left(40)), line, col);
    return v;
}

Value read_radix(Reader& r, int radix, int line, int col)
{
    QString text;
    while (r.peek().isLetterOrNumber()) text += r.get();
    const Value v = parse_number((radix == 16 ? QStringLiteral("&H") : QStringLiteral("&O")) + text);
    if (text.isEmpty() || v.is_empty())
        r.error(QStringLiteral("Invalid number '%1'").arg(text.left(40)), line, col);
    return v;
}

void push_punct(Reader& r, std::vector<Token>& out, const char* const* ops, int line, int col)
{
    // The first table entry that fully matches wins, so two-character operators must sit before
    // their one-character prefixes, as "<>" does before "<".
    for (const char* const* op = ops; *op; ++op) {
        const qsizetype len = qstrlen(*op);
        bool match = true;
        for (qsizetype k = 0; k < len; ++k)
            if (r.peek(k) != QLatin1Char((*op)[k])) { match = false; break; }
        if (match) {
            for (qsizetype k = 0; k < len; ++k) r.get();
            out.push_back(make(Tok::Punct, QString::fromLatin1(*op), line, col));
            return;
        }
    }
    // An unmatched character is named as itself if printable, otherwise as # and its code unit.
    const QChar c = r.peek();
    r.error(QStringLiteral("Invalid character '%1'").arg(c.isPrint() ? QString(c) : QStringLiteral("#%1").arg(c.unicode())),
            line, col);
}

}  // namespace

std::vector<Token> lex_basic(const QString& source)
{
    static const char* const ops[] = {"<>", "<=", ">=", "=<", "=>", "(", ")", ",", ":", "=", "<", ">", "+", "-",
                                      "*", "/", "\\", "^", "&", ".", nullptr};
    Reader r(source);
    std::vector<Token> out;
    // Reserves about one token per four source characters, plus 16.
    out.reserve(std::size_t(source.size() / 4 + 16));
    auto newline = [&](int line, int col) {
        // Blank lines produce no token, and a run of line ends collapses into a single Newline.
        if (!out.empty() && out.back().kind != Tok::Newline)
            out.push_back(make(Tok::Newline, QStringLiteral("\n"), line, col));
    };
    while (!r.at_end()) {
        const QChar c = r.peek();
        const int line = r.line(), col = r.col();
        if (c == QLatin1Char('\n')) { r.get(); newline(line, col); continue; }
        // '\n' is tested first because isSpace would also swallow it; '\r' falls here, so CRLF
        // endings act like LF.
        if (c.isSpace()) { r.get(); continue; }
        if (c == QLatin1Char('\'')) {
            while (!r.at_end() && r.peek() != QLatin1Char('\n')) r.get();
            continue;
        }
        // A lone "_" continues the line. For "_ \r\n", k reaches 3, and the loop consumes four
        // characters, the underscore through the '\n', so no Newline is emitted.
        if (c == QLatin1Char('_') && !ident_part(r.peek(1))) {
            // Line continuation: "_" followed by blanks and a line end.
            qsizetype k = 1;
            while (r.peek(k) == QLatin1Char(' ') || r.peek(k) == QLatin1Char('\t') || r.peek(k) == QLatin1Char('\r')) ++k;
            if (r.peek(k) == QLatin1Char('\n') || r.peek(k).isNull()) {
                for (qsizetype j = 0; j <= k && !r.at_end(); ++j) r.get();
                continue;
            }
            r.error(QStringLiteral("Invalid character '_'"), line, col);
        }
        if (ident_start(c)) {
            const qsizetype from = r.pos();
            r.skip_ident();
            const QString name = r.slice(from);
            const QString key = name.toLower();
            // Matched on the whole identifier, so "remark" stays an identifier and only "rem"
            // starts a comment.
            if (key == QLatin1String("rem")) {
                while (!r.at_end() && r.peek() != QLatin1Char('\n')) r.get();
                continue;
            }
            Token t = make(Tok::Ident, key, line, col);
            t.text = name;
            out.push_back(std::move(t));
            continue;
        }
        // ".5" starts a number, while a dot not followed by a digit falls through to punctuation.
        if (digit(c) || (c == QLatin1Char('.') && digit(r.peek(1)))) {
            Token t = make(Tok::Number, QString(), line, col);
            t.value = read_decimal(r, line, col);
            out.push_back(std::move(t));
            continue;
        }
        // Only & followed by H or O is a radix prefix; any other & is lexed as the "&" operator.
        if (c == QLatin1Char('&') && (r.peek(1) == QLatin1Char('H') || r.peek(1) == QLatin1Char('h') ||
                                      r.peek(1) == QLatin1Char('O') || r.peek(1) == QLatin1Char('o'))) {
            const int radix = r.peek(1).toUpper() == QLatin1Char('H') ? 16 : 8;
            r.get(); r.get();
            Token t = make(Tok::Number, QString(), line, col);
            t.value = read_radix(r, radix, line, col);
            out.push_back(std::move(t));
            continue;
        }
        if (c == QLatin1Char('"')) {
            r.get();
            QString s;
            for (;;) {
                if (r.at_end() || r.peek() == QLatin1Char('\n'))
                    r.error(QStringLiteral("Unterminated string"), line, col);
                const QChar ch = r.get();
                if (ch == QLatin1Char('"')) {
                    // A doubled quote stands for one quote, so "a""b" gives a"b; a string may not
                    // cross a line end.
                    if (r.peek() == QLatin1Char('"')) { r.get(); s += ch; continue; }
                    break;
                }
                s += ch;
            }
            Token t = make(Tok::String, QString(), line, col);
            t.value = Value(s);
            out.push_back(std::move(t));
            continue;
        }
        push_punct(r, out, ops, line, col);
    }
    // Makes the last statement end with a Newline before End, unless the output is empty or
    // already ends in one.
    newline(r.line(), r.col());
    out.push_back(make(Tok::End, QString(), r.line(), r.col()));
    return out;
}

std::vector<Token> lex_pascal(const QString& source)
{
    // ":=" precedes ":" and ".." precedes ".", so "a:=1" and "1..5" split as intended.
    static const char* const ops[] = {":=", "<>", "<=", ">=", "..", "(", ")", "[", "]", ",", ":", ";", "=", "<",
                                      ">", "+", "-", "*", "/", "^", "@", ".", nullptr};
    Reader r(source);
    std::vector<Token> out;
    out.reserve(std::size_t(source.size() / 4 + 16));
    while (!r.at_end()) {
        const QChar c = r.peek();
        const int line = r.line(), col = r.col();
        // Line ends are ordinary whitespace here, and no Newline tokens are produced.
        if (c.isSpace()) { r.get(); continue; }
        if (c == QLatin1Char('/') && r.peek(1) == QLatin1Char('/')) {
            while (!r.at_end() && r.peek() != QLatin1Char('\n')) r.get();
            continue;
        }
        if (c == QLatin1Char('{')) {
            r.get();
            while (!r.at_end() && r.peek() != QLatin1Char('}')) r.get();
            if (r.at_end()) r.error(QStringLiteral("Unterminated comment"), line, col);
            r.get();
            continue;
        }
        if (c == QLatin1Char('(') && r.peek(1) == QLatin1Char('*')) {
            r.get(); r.get();
            while (!r.at_end() && !(r.peek() == QLatin1Char('*') && r.peek(1) == QLatin1Char(')'))) r.get();
            if (r.at_end()) r.error(QStringLiteral("Unterminated comment"), line, col);
            r.get(); r.get();
            continue;
        }
        if (ident_start(c)) {
            const qsizetype from = r.pos();
            r.skip_ident();
            const QString name = r.slice(from);
            Token t = make(Tok::Ident, name.toLower(), line, col);
            t.text = name;
            out.push_back(std::move(t));
            continue;
        }
        // Unlike BASIC, a leading dot never starts a number here.
        if (digit(c)) {
            Token t = make(Tok::Number, QString(), line, col);
            t.value = read_decimal(r, line, col);
            out.push_back(std::move(t));
            continue;
        }
        // "$FF" is read as hexadecimal through the same "&H" parsing as BASIC.
        if (c == QLatin1Char('$')) {
            r.get();
            Token t = make(Tok::Number, QString(), line, col);
            t.value = read_radix(r, 16, line, col);
            out.push_back(std::move(t));
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('#')) {
            // A string is a run of quoted parts and #nn character codes.
            QString s;
            // Quoted parts and #codes must touch each other. 'It''s'#13#10 gives It's followed by
            // CR LF, and any whitespace ends the string.
            while (r.peek() == QLatin1Char('\'') || r.peek() == QLatin1Char('#')) {
                if (r.get() == QLatin1Char('#')) {
                    QString num;
                    // "#$41" takes the code in hexadecimal, which is turned into "&H41" before
                    // parsing.
                    if (r.peek() == QLatin1Char('$')) {
                        r.get();
                        while (r.peek().isLetterOrNumber()) num += r.get();
                        num.prepend(QStringLiteral("&H"));
                    } else {
                        while (digit(r.peek())) num += r.get();
                    }
                    const Value v = parse_number(num);
                    // A code outside 0..0xFFFF is rejected, since each code becomes one UTF-16
                    // unit.
                    if (v.is_empty() || v.int_value() < 0 || v.int_value() > 0xFFFF)
                        r.error(QStringLiteral("Invalid character code"), line, col);
                    s += QChar(char16_t(v.int_value()));
                    continue;
                }
                for (;;) {
                    if (r.at_end() || r.peek() == QLatin1Char('\n'))
                        r.error(QStringLiteral("Unterminated string"), line, col);
                    const QChar ch = r.get();
                    if (ch == QLatin1Char('\'')) {
                        if (r.peek() == QLatin1Char('\'')) { r.get(); s += ch; continue; }
                        break;
                    }
                    s += ch;
                }
            }
            Token t = make(Tok::String, QString(), line, col);
            t.value = Value(s);
            out.push_back(std::move(t));
            continue;
        }
        push_punct(r, out, ops, line, col);
    }
    // A Pascal token vector ends with End alone, without a trailing Newline.
    out.push_back(make(Tok::End, QString(), r.line(), r.col()));
    return out;
}

}  // namespace tolvane::script
