/*
 * Provides the parsers' common base: a cursor over a token vector, helpers that test, accept or
 * demand a keyword or punctuation, errors thrown as CompileError at a token, and factories for
 * tree nodes stamped with their token's position. Two limits bound recursion. add_child tracks
 * each node's depth and fails past kMaxExprDepth, while a Nest guard counts one nested construct
 * for as long as it lives and fails past kMaxNesting. Derived parsers fill prog_, the program
 * passed in, as they go.
 */
#pragma once
// Token cursor, error reporting and tree building shared by both parsers.
// Nesting is limited so that deep or huge input ends in a compile error
// instead of exhausting the stack.

#include "script/interp/ast.h"
#include "script/interp/lexer.h"

namespace tolvane::script {

constexpr int kMaxExprDepth = 1000;   // depth of one expression tree
constexpr int kMaxNesting = 200;      // nested parentheses, blocks, unary operators

class ParserBase {
protected:
    ParserBase(std::vector<Token> tokens, Program& program) : toks_(std::move(tokens)), prog_(program) {}

    // advance does not step past the last token, so cur() stays in range once the input is used
    // up, and peek returns that last token for any position beyond it.
    const Token& cur() const { return toks_[pos_]; }
    const Token& peek(int k = 1) const
    {
        const std::size_t i = pos_ + std::size_t(k);
        return i < toks_.size() ? toks_[i] : toks_.back();
    }
    void advance() { if (pos_ + 1 < toks_.size()) ++pos_; }
    bool is(const char* key) const { return is_at(cur(), key); }
    static bool is_at(const Token& t, const char* key)
    {
        // Only identifiers and punctuation match by key, so a string literal whose text equals a
        // keyword does not match.
        return (t.kind == Tok::Ident || t.kind == Tok::Punct) && t.key == QLatin1String(key);
    }
    bool accept(const char* key)
    {
        if (!is(key)) return false;
        advance();
        return true;
    }
    void expect(const char* key, const char* shown = nullptr)
    {
        // The message shows `shown` when one is given, so a token can be displayed differently
        // from its key.
        if (!accept(key))
            error(QStringLiteral("Expected '%1'").arg(QString::fromLatin1(shown ? shown : key)));
    }
    QString expect_ident(const char* what = "identifier")
    {
        if (cur().kind != Tok::Ident)
            error(QStringLiteral("Expected %1").arg(QString::fromLatin1(what)));
        // Returns the name as written, not its lower-case key.
        QString name = cur().text;
        advance();
        return name;
    }
    [[noreturn]] void error(const QString& message) const { error_at(message, cur()); }
    [[noreturn]] static void error_at(const QString& message, const Token& at)
    {
        throw CompileError{message, at.line, at.column};
    }
    static QString shown(const Token& t)
    {
        switch (t.kind) {
        case Tok::End: return QStringLiteral("end of file");
        case Tok::Newline: return QStringLiteral("end of line");
        case Tok::String: return QStringLiteral("string");
        case Tok::Number: return QStringLiteral("number");
        // Identifiers and punctuation are quoted with their written text.
        default: return QStringLiteral("'%1'").arg(t.text);
        }
    }

    ExprPtr node(ExprKind kind, const Token& at) const
    {
        auto e = std::make_unique<Expr>();
        e->kind = kind;
        e->line = at.line;
        e->column = at.column;
        return e;
    }
    // Adds a child and keeps the tree depth within bounds.
    void add_child(Expr& parent, ExprPtr child) const
    {
        // A parent's depth is one more than its deepest child's; the limit is checked only when a
        // child raises it.
        if (child->depth + 1 > parent.depth) {
            parent.depth = child->depth + 1;
            if (parent.depth > kMaxExprDepth)
                throw CompileError{QStringLiteral("Expression too complex"), parent.line, parent.column};
        }
        parent.args.push_back(std::move(child));
    }
    ExprPtr binary(BinOp op, ExprPtr a, ExprPtr b, const Token& at) const
    {
        auto e = node(ExprKind::Binary, at);
        e->op = op;
        add_child(*e, std::move(a));
        add_child(*e, std::move(b));
        return e;
    }
    ExprPtr unary(unsigned char which, ExprPtr a, const Token& at) const
    {
        auto e = node(ExprKind::Unary, at);
        e->unary = which;
        add_child(*e, std::move(a));
        return e;
    }
    ExprPtr constant(Value v, const Token& at) const
    {
        auto e = node(ExprKind::Constant, at);
        e->value = std::move(v);
        return e;
    }
    StmtPtr stmt(StmtKind kind, const Token& at) const
    {
        auto s = std::make_unique<Stmt>();
        s->kind = kind;
        s->line = at.line;
        s->column = at.column;
        return s;
    }

    // The constructor counts one level and may throw; the destructor gives the level back when the
    // construct's parse returns or unwinds.
    struct Nest {
        ParserBase& p;
        explicit Nest(ParserBase& parser) : p(parser)
        {
            if (++p.nesting_ > kMaxNesting)
                p.error(QStringLiteral("Program too deeply nested"));
        }
        ~Nest() { --p.nesting_; }
    };

    // Evaluates a constant declaration's expression: literals, operators and
    // constants declared before it.
    Value fold_constant(const Expr& e, const Scope* local) const;

    std::vector<Token> toks_;
    std::size_t pos_ = 0;
    Program& prog_;
    int nesting_ = 0;
};

}  // namespace tolvane::script
