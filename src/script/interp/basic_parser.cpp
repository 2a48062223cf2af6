// The Basic front end: VBScript-like statements and expressions to the shared tree.

#include "script/interp/parser_base.h"
#include "script/interp/parsers.h"

#include <QSet>

namespace tolvane::script {

namespace {

// Lower-case words that cannot serve as a routine, variable or loop-variable name, start an
// assignment or call statement, or stand as a primary. Words such as "on", "err", "goto" and
// "resume" are absent, so they are checked only in the statement forms that look for them.
const QSet<QString>& reserved_words()
{
    static const QSet<QString> words = {
        QStringLiteral("and"), QStringLiteral("or"), QStringLiteral("not"), QStringLiteral("xor"),
        QStringLiteral("eqv"), QStringLiteral("imp"), QStringLiteral("mod"), QStringLiteral("is"),
        QStringLiteral("then"), QStringLiteral("else"), QStringLiteral("elseif"), QStringLiteral("end"),
        QStringLiteral("if"), QStringLiteral("for"), QStringLiteral("to"), QStringLiteral("step"),
        QStringLiteral("next"), QStringLiteral("each"), QStringLiteral("in"), QStringLiteral("while"),
        QStringLiteral("wend"), QStringLiteral("do"), QStringLiteral("loop"), QStringLiteral("until"),
        QStringLiteral("select"), QStringLiteral("case"), QStringLiteral("dim"), QStringLiteral("redim"),
        QStringLiteral("const"), QStringLiteral("sub"), QStringLiteral("function"), QStringLiteral("exit"),
        QStringLiteral("call"), QStringLiteral("set"), QStringLiteral("option"), QStringLiteral("byval"),
        QStringLiteral("byref"), QStringLiteral("private"), QStringLiteral("public"), QStringLiteral("preserve"),
        QStringLiteral("as"), QStringLiteral("return"),
    };
    return words;
}

// parse_block stops at any of these words without consuming it, and the enclosing construct checks
// which word it expected. The final nullptr ends the scan in at_block_end.
const char* const kBlockEnds[] = {"end", "else", "elseif", "next", "wend", "loop", "case", nullptr};

class BasicParser : public ParserBase {
public:
    BasicParser(std::vector<Token> tokens, Program& program) : ParserBase(std::move(tokens), program) {}

    // The top-level loop handles Option Explicit, routines and statements of the main program. A
    // block-end word here has no construct to close, so it is reported as unexpected.
    void parse()
    {
        for (;;) {
            skip_separators();
            if (cur().kind == Tok::End) break;
            if (accept("option")) {
                expect("explicit", "Explicit");
                prog_.option_explicit = true;
                end_statement();
                continue;
            }
            // A Public or Private in front of Sub or Function is skipped. Without one of those
            // after it, Public or Private falls through to parse_statement, where it declares like
            // Dim.
            if ((is("public") || is("private")) && (is_at(peek(), "sub") || is_at(peek(), "function")))
                advance();
            if (is("sub") || is("function")) {
                parse_proc();
                continue;
            }
            if (at_block_end())
                error(QStringLiteral("Unexpected %1").arg(shown(cur())));
            parse_statement(prog_.main);
            end_statement();
        }
    }

private:
    // While a routine is being parsed, declarations and constants go into its scope; at top level
    // they go into the globals.
    Scope& scope() { return proc_ ? proc_->scope : prog_.globals; }

    // Else counts as a statement end so that the Then part of a one-line If stops before Else.
    // end_statement does not accept Else, so it is valid only where an inline If consumes it.
    bool at_stmt_end() const
    {
        return cur().kind == Tok::Newline || cur().kind == Tok::End || is(":") || is("else");
    }
    void end_statement()
    {
        if (cur().kind == Tok::Newline || cur().kind == Tok::End || is(":")) return;
        error(QStringLiteral("Expected end of statement, found %1").arg(shown(cur())));
    }
    void skip_separators()
    {
        while (cur().kind == Tok::Newline || is(":")) advance();
    }
    bool at_block_end() const
    {
        for (const char* const* k = kBlockEnds; *k; ++k)
            if (is(*k)) return true;
        return false;
    }
    void expect_line_end()
    {
        if (cur().kind == Tok::Newline || cur().kind == Tok::End || is(":")) return;
        error(QStringLiteral("Expected end of line, found %1").arg(shown(cur())));
    }

    Block parse_block()
    {
        // The block ends without consuming its closing word. A Sub or Function found here would be
        // nested, because parse enters parse_proc only at top level.
        Nest nest(*this);
        Block out;
        for (;;) {
            skip_separators();
            if (cur().kind == Tok::End || at_block_end()) return out;
            if (is("sub") || is("function"))
                error(QStringLiteral("Sub or Function inside a routine or block"));
            parse_statement(out);
            end_statement();
        }
    }

    // Statements after a one-line "If ... Then", up to the line end or Else.
    void parse_inline(Block& out)
    {
        for (;;) {
            parse_statement(out);
            // After a ":", another statement follows unless the line ends or Else comes next. So
            // "If a Then b: c" gives two statements, and "If a Then b: Else c" is accepted.
            if (!accept(":")) return;
            if (cur().kind == Tok::Newline || cur().kind == Tok::End || is("else")) return;
        }
    }

    void parse_proc()
    {
        const Token at = cur();
        const bool is_function = is("function");
        advance();
        if (proc_) error_at(QStringLiteral("Nested Sub or Function"), at);
        const Token name_tok = cur();
        const QString name = expect_ident("routine name");
        const QString key = name.toLower();
        // The routine name is checked against routines already indexed and against reserved words;
        // variables are not checked here.
        if (prog_.proc_index.contains(key) || reserved_words().contains(key))
            error_at(QStringLiteral("Name redefined: '%1'").arg(name), name_tok);
        auto proc = std::make_unique<Proc>();
        proc->name = name;
        proc->key = key;
        proc->is_function = is_function;
        proc->line = at.line;
        proc->column = at.column;
        if (accept("(")) {
            if (!is(")")) {
                do {
                    Param p;
                    p.by_ref = true;  // the Basic default
                    if (accept("byval")) p.by_ref = false;
                    else if (accept("byref")) p.by_ref = true;
                    const Token pt = cur();
                    p.name = expect_ident("parameter name");
                    // "x()" marks an array parameter. The parentheses are consumed and nothing
                    // about them is recorded.
                    if (accept("(")) expect(")");
                    p.type = parse_as_type();
                    if (proc->scope.find(p.name.toLower()) >= 0)
                        error_at(QStringLiteral("Name redefined: '%1'").arg(p.name), pt);
                    // Only a ByVal parameter's slot gets its declared type; a ByRef parameter's
                    // slot is Variant, while the Param still records p.type. Because parameters
                    // are added first, they occupy slots 0 to n-1 in declaration order.
                    proc->scope.add(p.name, p.by_ref ? VarType::Variant : p.type);
                    proc->params.push_back(p);
                } while (accept(","));
            }
            expect(")");
        }
        if (is_function) proc->result_type = parse_as_type();
        expect_line_end();
        // The result slot is added after every parameter, so it never shifts parameter slots. Its
        // name starts with "\x01", which no script identifier can spell.
        if (is_function)
            proc->result_slot = proc->scope.add(QStringLiteral("\x01result"), proc->result_type);
        Proc* raw = proc.get();
        // The routine is indexed before its body is parsed, so any later routine with the same key
        // is rejected at the proc_index check.
        prog_.proc_index.insert(key, raw);
        prog_.procs.push_back(std::move(proc));
        proc_ = raw;
        // Each routine starts with an empty loop stack, so Exit For, Exit Do and Exit While inside
        // it only see loops written in this routine.
        loops_.clear();
        // For a typed function, an Init at the top of the body sets the result to its type's
        // default before any other statement runs. The target is left as a Name with the
        // function's name, to be resolved after parsing.
        if (is_function && raw->result_type != VarType::Variant) {
            auto s = stmt(StmtKind::Init, at);
            s->var_type = raw->result_type;
            s->target = node(ExprKind::Name, at);
            s->target->name = name;
            raw->body.push_back(std::move(s));
        }
        Block body = parse_block();
        for (auto& st : body) raw->body.push_back(std::move(st));
        // The closing words must match the routine's kind, so "End Sub" after a Function is an
        // error.
        expect("end", is_function ? "End Function" : "End Sub");
        expect(is_function ? "function" : "sub", is_function ? "Function" : "Sub");
        // proc_ is cleared before end_statement, so following top-level declarations go to the
        // globals again.
        proc_ = nullptr;
        end_statement();
    }

    void parse_statement(Block& out)
    {
        const Token at = cur();
        if (at.kind != Tok::Ident)
            error(QStringLiteral("Expected statement, found %1").arg(shown(at)));
        const QString& k = at.key;
        // "Public Const" and "Private Const" skip the modifier and parse as Const. Any other
        // Public or Private is handled by parse_dim, which skips its first word whatever it is.
        if ((k == QLatin1String("public") || k == QLatin1String("private")) && is_at(peek(), "const")) {
            advance();
            return parse_const();
        }
        if (k == QLatin1String("dim") || k == QLatin1String("public") || k == QLatin1String("private"))
            return parse_dim(out);
        // "On" and "Err" are dispatched only when the next token fits ("Error" or "."). Otherwise
        // they fall through and are parsed as ordinary names.
        if (k == QLatin1String("on") && is_at(peek(), "error")) return parse_on_error(out);
        if (k == QLatin1String("err") && is_at(peek(), ".")) return parse_err_method(out);
        if (k == QLatin1String("redim")) return parse_redim(out);
        if (k == QLatin1String("const")) return parse_const();
        if (k == QLatin1String("if")) return parse_if(out);
        if (k == QLatin1String("for")) return parse_for(out);
        if (k == QLatin1String("while")) return parse_while(out);
        if (k == QLatin1String("do")) return parse_do(out);
        if (k == QLatin1String("select")) return parse_select(out);
        if (k == QLatin1String("exit")) return parse_exit(out);
        if (k == QLatin1String("return")) {
            // "Return" ends the routine; in a function "Return value" sets its result too.
            if (!proc_) error(QStringLiteral("'Return' outside a Sub or Function"));
            advance();
            auto s = stmt(StmtKind::Exit, at);
            s->exit_kind = LoopKind::Proc;
            if (!at_stmt_end()) {
                if (!proc_->is_function) error(QStringLiteral("A Sub returns no value"));
                // A value after Return is parsed only in a function. "Return" alone in a function
                // leaves expr null.
                s->expr = parse_expr();
            }
            out.push_back(std::move(s));
            return;
        }
        if (k == QLatin1String("call")) {
            advance();
            auto s = stmt(StmtKind::Call, at);
            // With Call, the name and any argument list come from parse_name. has_parens is set
            // even for a bare "Call Foo", so the node is always treated as written with an
            // argument list.
            s->expr = parse_name();
            s->expr->has_parens = true;
            out.push_back(std::move(s));
            return;
        }
        // Set is dropped, so "Set x = y" becomes the same Assign as "x = y". The next token must
        // still be a non-reserved identifier.
        if (k == QLatin1String("set")) advance();
        else if (k == QLatin1String("option"))
            error(QStringLiteral("Option Explicit must stand outside routines"));
        if (reserved_words().contains(cur().key) || cur().kind != Tok::Ident)
            error(QStringLiteral("Expected statement, found %1").arg(shown(cur())));
        parse_assign_or_call(out);
    }

    // "On Error Resume Next" or "On Error GoTo 0".
    void parse_on_error(Block& out)
    {
        const Token at = cur();
        // Skips "On" and "Error", which parse_statement has already checked.
        advance();
        advance();
        auto s = stmt(StmtKind::OnError, at);
        if (accept("resume")) {
            expect("next", "Next");
            s->flag = true;
        } else if (accept("goto")) {
            // Only the integer literal 0 is accepted after GoTo, so "On Error GoTo Handler" is an
            // error. flag stays false for GoTo 0 and is true for Resume Next.
            if (cur().kind != Tok::Number || !cur().value.is_integer() || cur().value.int_value() != 0)
                error(QStringLiteral("Only 'On Error GoTo 0' is supported"));
            advance();
        } else {
            error(QStringLiteral("Expected 'Resume Next' or 'GoTo 0' after 'On Error'"));
        }
        out.push_back(std::move(s));
    }

    // "Err.Clear" and "Err.Raise number[, source[, description]]".
    void parse_err_method(Block& out)
    {
        const Token at = cur();
        // Skips "Err" and "."; the member name follows.
        advance();
        advance();
        const Token member = cur();
        const QString name = expect_ident("Err member").toLower();
        auto s = stmt(StmtKind::ErrMethod, at);
        if (name == QLatin1String("clear")) {
            // Both "Err.Clear" and "Err.Clear()" are accepted; flag stays false for Clear.
            if (accept("(")) expect(")");
        } else if (name == QLatin1String("raise")) {
            s->flag = true;
            std::vector<ExprPtr> args;
            if (is("(")) {
                // A parenthesized argument list is tried first. If more tokens follow it, the
                // position is rewound and the arguments are parsed as a plain comma list. For
                // example, "Err.Raise (n) + 1" gives one argument, "(n) + 1".
                const std::size_t save = pos_;
                args = parse_paren_args();
                if (!at_stmt_end()) {  // "Err.Raise (n) + 1": the parenthesis opened an expression
                    pos_ = save;
                    args.clear();
                }
            }
            if (args.empty())
                do args.push_back(parse_expr());
                while (accept(","));
            // The do-while always parses at least one expression, so only the upper limit of 3
            // needs checking here.
            if (args.size() > 3) error_at(QStringLiteral("Err.Raise takes 1 to 3 arguments"), member);
            s->args = std::move(args);
        } else {
            error_at(QStringLiteral("Err has no method '%1'").arg(member.text), member);
        }
        out.push_back(std::move(s));
    }

    // Err.Number, Err.Description, Err.Source in an expression (Err alone is
    // settled by the resolver, as a script may have a variable of that name).
    ExprPtr parse_err_property()
    {
        auto e = node(ExprKind::ErrProperty, cur());
        advance();
        expect(".");
        const Token member = cur();
        const QString name = expect_ident("Err property").toLower();
        // These codes (0 Number, 1 Description, 2 Source) are the unary values that
        // ExprKind::ErrProperty expects.
        if (name == QLatin1String("number")) e->unary = 0;
        else if (name == QLatin1String("description")) e->unary = 1;
        else if (name == QLatin1String("source")) e->unary = 2;
        else error_at(QStringLiteral("Err has no property '%1'").arg(member.text), member);
        return e;
    }

    void parse_assign_or_call(Block& out)
    {
        // The first identifier becomes the target Name. What follows decides the form: an
        // assignment with or without indexes, a call with a parenthesized list, or a call with a
        // bare comma list.
        const Token at = cur();
        auto target = node(ExprKind::Name, at);
        target->name = at.text;
        advance();
        if (is(".")) error(QStringLiteral("Objects are not supported"));
        if (is("(")) {
            const std::size_t save = pos_;
            std::vector<ExprPtr> args = parse_paren_args();
            // "a(1, 2) = x": the indexes become children of the target and has_parens is set, so
            // the target carries its argument list.
            if (is("=")) {
                advance();
                for (auto& a : args) add_child(*target, std::move(a));
                target->has_parens = true;
                auto s = stmt(StmtKind::Assign, at);
                s->target = std::move(target);
                s->expr = parse_expr();
                out.push_back(std::move(s));
                return;
            }
            if (at_stmt_end()) {
                // "Sub1 (x)": without Call, the parentheses around a lone
                // argument belong to it, so it is passed by value.
                if (args.size() == 1) args[0]->by_value = true;
                for (auto& a : args) add_child(*target, std::move(a));
                target->has_parens = true;
                auto s = stmt(StmtKind::Call, at);
                s->expr = std::move(target);
                out.push_back(std::move(s));
                return;
            }
            // After the rewind, the comma list below re-reads "(a) + 1" as the first argument.
            // parse_primary marks "(a)" by_value there.
            pos_ = save;  // "Foo (a) + 1, b": arguments without a list
        } else if (is("=")) {
            advance();
            auto s = stmt(StmtKind::Assign, at);
            s->target = std::move(target);
            s->expr = parse_expr();
            out.push_back(std::move(s));
            return;
        }
        // "Foo a, b" gives two children with has_parens false. "Foo" alone gives a call with no
        // children.
        if (!at_stmt_end()) {
            do add_child(*target, parse_expr());
            while (accept(","));
        }
        auto s = stmt(StmtKind::Call, at);
        s->expr = std::move(target);
        out.push_back(std::move(s));
    }

    ExprPtr parse_name()
    {
        const Token at = cur();
        if (at.kind != Tok::Ident || reserved_words().contains(at.key))
            error(QStringLiteral("Expected name, found %1").arg(shown(at)));
        auto e = node(ExprKind::Name, at);
        e->name = at.text;
        advance();
        if (is("(")) {
            for (auto& a : parse_paren_args()) add_child(*e, std::move(a));
            // has_parens is set even for an empty "()", which tells "f()" apart from a bare "f".
            e->has_parens = true;
        }
        if (is(".")) error(QStringLiteral("Objects are not supported"));
        return e;
    }

    std::vector<ExprPtr> parse_paren_args()
    {
        Nest nest(*this);
        expect("(");
        std::vector<ExprPtr> args;
        if (!is(")")) {
            do args.push_back(parse_expr());
            while (accept(","));
        }
        expect(")");
        return args;
    }

    void declare(const Token& at, const QString& name, VarType type)
    {
        Scope& sc = scope();
        const QString key = name.toLower();
        // The name is checked against the current scope's variables and constants, and against
        // routine names only at top level. A local may therefore reuse a routine's name or a
        // global's name.
        if (sc.find(key) >= 0 || sc.constants.contains(key) || (!proc_ && prog_.proc_index.contains(key)))
            error_at(QStringLiteral("Name redefined: '%1'").arg(name), at);
        sc.add(name, type);
    }

    // "As Type" after a variable, parameter or function: the declared type.
    VarType parse_as_type()
    {
        // Without "As", the type is Variant. The width-specific integer types all become Integer,
        // and Single, Currency and Decimal become Double.
        if (!accept("as")) return VarType::Variant;
        const Token at = cur();
        const QString k = expect_ident("type name").toLower();
        if (k == QLatin1String("integer") || k == QLatin1String("long") || k == QLatin1String("short") ||
            k == QLatin1String("byte") || k == QLatin1String("longlong"))
            return VarType::Integer;
        if (k == QLatin1String("double") || k == QLatin1String("single") || k == QLatin1String("currency") ||
            k == QLatin1String("decimal"))
            return VarType::Double;
        if (k == QLatin1String("string")) return VarType::String;
        if (k == QLatin1String("boolean")) return VarType::Boolean;
        if (k == QLatin1String("date")) return VarType::Date;
        if (k == QLatin1String("variant") || k == QLatin1String("object")) return VarType::Variant;
        error_at(QStringLiteral("Unknown type '%1'").arg(at.text), at);
    }

    // "(bounds)" of Dim and ReDim: upper bounds, or "lo To hi".
    void parse_bounds(Stmt& s)
    {
        expect("(");
        if (!is(")")) {
            do {
                auto first = parse_expr();
                if (accept("to")) {
                    // Each dimension adds a lo, hi pair to s.args. "(5)" gives 0, 5, and "(1 To 3,
                    // 4)" gives 1, 3, 0, 4. An empty "()" adds nothing.
                    add_bound(s, std::move(first));
                    add_bound(s, parse_expr());
                } else {
                    // The implicit lower bound 0 takes the position of the token after the bound,
                    // for error reporting only.
                    add_bound(s, constant(Value(0), cur()));
                    add_bound(s, std::move(first));
                }
            } while (accept(","));
        }
        expect(")");
    }
    static void add_bound(Stmt& s, ExprPtr e) { s.args.push_back(std::move(e)); }

    void parse_dim(Block& out)
    {
        // Skips Dim, Public or Private, whichever started the statement.
        advance();
        do {
            const Token at = cur();
            const QString name = expect_ident("variable name");
            if (reserved_words().contains(name.toLower()))
                error_at(QStringLiteral("Expected variable name"), at);
            StmtPtr redim;
            // "Dim a(5)" becomes a ReDim statement that sizes the array at this point in the
            // program. The element type goes into var_type, while the variable itself is declared
            // Variant.
            if (is("(")) {
                redim = stmt(StmtKind::ReDim, at);
                redim->target = node(ExprKind::Name, at);
                redim->target->name = name;
                parse_bounds(*redim);
            }
            const VarType type = parse_as_type();
            if (redim) {
                redim->var_type = type;
                declare(at, name, VarType::Variant);
                out.push_back(std::move(redim));
            } else {
                // The variable is declared before its initializer is parsed, so in "Dim x = x + 1"
                // the right side names the new x.
                declare(at, name, type);
                if (is("=")) {
                    const Token eq = cur();
                    advance();
                    // "Dim x = 5" becomes an Assign positioned at the "=" token.
                    auto s = stmt(StmtKind::Assign, eq);
                    s->target = node(ExprKind::Name, at);
                    s->target->name = name;
                    s->expr = parse_expr();
                    out.push_back(std::move(s));
                } else if (type != VarType::Variant) {
                    auto s = stmt(StmtKind::Init, at);
                    s->var_type = type;
                    s->target = node(ExprKind::Name, at);
                    s->target->name = name;
                    out.push_back(std::move(s));
                }
            }
        } while (accept(","));
    }

    void parse_redim(Block& out)
    {
        advance();
        // Preserve applies to every variable in the list. ReDim does not declare its target; the
        // name is resolved later.
        const bool preserve = accept("preserve");
        do {
            const Token at = cur();
            auto s = stmt(StmtKind::ReDim, at);
            s->flag = preserve;
            s->target = node(ExprKind::Name, at);
            s->target->name = expect_ident("variable name");
            parse_bounds(*s);
            // Unlike Dim, ReDim needs at least one bound, so "ReDim a()" is an error.
            if (s->args.empty()) error(QStringLiteral("Expected array bounds"));
            out.push_back(std::move(s));
        } while (accept(","));
    }

    void parse_const()
    {
        advance();
        do {
            const Token at = cur();
            const QString name = expect_ident("constant name");
            expect("=");
            auto e = parse_expr();
            // The expression must fold to a value now. Only that value is stored, and no
            // expression node is kept.
            const Value v = fold_constant(*e, proc_ ? &proc_->scope : nullptr);
            Scope& sc = scope();
            const QString key = name.toLower();
            // This is the same clash check as declare, except that routine names are not checked.
            if (sc.find(key) >= 0 || sc.constants.contains(key))
                error_at(QStringLiteral("Name redefined: '%1'").arg(name), at);
            sc.constants.insert(key, v);
        } while (accept(","));
    }

    void parse_if(Block& out)
    {
        const Token at = cur();
        advance();
        auto s = stmt(StmtKind::If, at);
        s->conds.push_back(parse_expr());
        expect("then", "Then");
        // Anything after Then on the same line makes a one-line If, with one condition and one or
        // two blocks. "If a Then b Else" followed by the line end gives an empty else block.
        if (cur().kind != Tok::Newline && cur().kind != Tok::End && !is(":")) {
            Block then_block;
            parse_inline(then_block);
            s->blocks.push_back(std::move(then_block));
            if (accept("else")) {
                Block else_block;
                if (cur().kind != Tok::Newline && cur().kind != Tok::End)
                    parse_inline(else_block);
                s->blocks.push_back(std::move(else_block));
            }
            out.push_back(std::move(s));
            return;
        }
        // In the multi-line form, blocks[i] belongs to conds[i] and an optional last block is the
        // else block. So blocks.size() equals conds.size() exactly when there is no Else.
        s->blocks.push_back(parse_block());
        for (;;) {
            if (accept("elseif")) {
                s->conds.push_back(parse_expr());
                expect("then", "Then");
                s->blocks.push_back(parse_block());
                continue;
            }
            // Parsing stops after Else, so an ElseIf following an Else fails at the End If check.
            if (accept("else")) {
                s->blocks.push_back(parse_block());
            }
            break;
        }
        if (!is("end")) error(QStringLiteral("Expected 'End If', found %1").arg(shown(cur())));
        advance();
        expect("if", "If");
        out.push_back(std::move(s));
    }

    ExprPtr loop_variable()
    {
        const Token at = cur();
        if (at.kind != Tok::Ident || reserved_words().contains(at.key))
            error(QStringLiteral("Expected loop variable"));
        auto e = node(ExprKind::Name, at);
        e->name = at.text;
        advance();
        return e;
    }

    void parse_for(Block& out)
    {
        const Token at = cur();
        advance();
        // For Each also pushes For, so "Exit For" leaves it.
        if (accept("each")) {
            auto s = stmt(StmtKind::ForEach, at);
            s->target = loop_variable();
            expect("in", "In");
            s->expr = parse_expr();
            loops_.push_back(LoopKind::For);
            s->body = parse_block();
            loops_.pop_back();
            expect("next", "Next");
            // Any identifier after Next is consumed without comparing it to the loop variable,
            // unlike the counted For below. Else is excluded so that an inline If's Else is not
            // taken as that name.
            if (cur().kind == Tok::Ident && !is("else")) advance();
            out.push_back(std::move(s));
            return;
        }
        auto s = stmt(StmtKind::For, at);
        s->target = loop_variable();
        expect("=");
        s->expr = parse_expr();
        expect("to", "To");
        s->expr2 = parse_expr();
        // Without Step, expr3 stays null.
        if (accept("step")) s->expr3 = parse_expr();
        loops_.push_back(LoopKind::For);
        s->body = parse_block();
        loops_.pop_back();
        expect("next", "Next");
        if (cur().kind == Tok::Ident && !is("else")) {
            // The name after Next is compared case-insensitively with the loop variable, so "For i
            // ... Next j" is an error.
            if (cur().key != s->target->name.toLower())
                error(QStringLiteral("'Next %1' does not match 'For %2'").arg(cur().text, s->target->name));
            advance();
        }
        out.push_back(std::move(s));
    }

    void parse_while(Block& out)
    {
        const Token at = cur();
        advance();
        auto s = stmt(StmtKind::While, at);
        // This pre-test loop leaves flag false (loop while the condition is true) and is left by
        // "Exit While".
        s->exit_kind = LoopKind::While;
        s->expr = parse_expr();
        loops_.push_back(LoopKind::While);
        s->body = parse_block();
        loops_.pop_back();
        expect("wend", "Wend");
        out.push_back(std::move(s));
    }

    void parse_do(Block& out)
    {
        const Token at = cur();
        advance();
        ExprPtr pre;
        bool pre_until = false;
        if (is("while") || is("until")) {
            pre_until = is("until");
            advance();
            pre = parse_expr();
        }
        // Do is pushed whichever condition form follows, so "Exit Do" works in all three shapes
        // built below.
        loops_.push_back(LoopKind::Do);
        Block body = parse_block();
        loops_.pop_back();
        expect("loop", "Loop");
        // A condition after Loop makes a post-test DoLoop whose flag is true for Until. A
        // condition both after Do and after Loop is an error.
        if (is("while") || is("until")) {
            if (pre) error(QStringLiteral("Loop condition given twice"));
            auto s = stmt(StmtKind::DoLoop, at);
            s->exit_kind = LoopKind::Do;
            s->flag = is("until");
            advance();
            s->expr = parse_expr();
            s->body = std::move(body);
            out.push_back(std::move(s));
            return;
        }
        // A condition only after Do becomes a pre-test While statement. Its exit_kind is Do, so
        // "Exit Do" rather than "Exit While" leaves it.
        if (pre) {
            auto s = stmt(StmtKind::While, at);
            s->exit_kind = LoopKind::Do;
            s->flag = pre_until;
            s->expr = std::move(pre);
            s->body = std::move(body);
            out.push_back(std::move(s));
            return;
        }
        // With no condition, a DoLoop with null expr repeats until an Exit.
        auto s = stmt(StmtKind::DoLoop, at);
        s->exit_kind = LoopKind::Do;
        s->body = std::move(body);
        out.push_back(std::move(s));
    }

    void parse_select(Block& out)
    {
        const Token at = cur();
        advance();
        expect("case", "Case");
        auto s = stmt(StmtKind::Select, at);
        s->expr = parse_expr();
        expect_line_end();
        // The first Case may start on a later line. A statement before the first Case ends the
        // while loop and then fails the End Select check.
        skip_separators();
        while (is("case")) {
            advance();
            if (accept("else")) {
                s->has_else = true;
                s->blocks.push_back(parse_block());
                // Case Else must come last; a Case after it fails the End Select check.
                break;
            }
            std::vector<CaseItem> items;
            do {
                CaseItem item;
                if (accept("is")) {
                    item.is_compare = true;
                    // relop only reads the operator, so advance consumes it. "Case Is < 5" gives
                    // is_compare with Lt.
                    item.is_op = relop();
                    advance();
                    item.lo = parse_expr();
                } else {
                    item.lo = parse_expr();
                    if (accept("to")) item.hi = parse_expr();
                }
                items.push_back(std::move(item));
            } while (accept(","));
            // cases[i] pairs with blocks[i]. When has_else is true, the extra last block is the
            // else block.
            s->cases.push_back(std::move(items));
            s->blocks.push_back(parse_block());
        }
        if (!is("end")) error(QStringLiteral("Expected 'Case' or 'End Select', found %1").arg(shown(cur())));
        advance();
        expect("select", "Select");
        out.push_back(std::move(s));
    }

    BinOp relop() const
    {
        if (is("=")) return BinOp::Eq;
        if (is("<>")) return BinOp::Ne;
        if (is("<")) return BinOp::Lt;
        if (is(">")) return BinOp::Gt;
        // "=<" and "=>" are accepted as <= and >=. No operator is consumed here; callers advance
        // past it.
        if (is("<=") || is("=<")) return BinOp::Le;
        if (is(">=") || is("=>")) return BinOp::Ge;
        error(QStringLiteral("Expected comparison operator"));
    }

    void parse_exit(Block& out)
    {
        const Token at = cur();
        advance();
        auto s = stmt(StmtKind::Exit, at);
        auto in_loop = [&](LoopKind k) {
            // The whole loop stack of the routine is searched, so "Exit For" inside a Do that is
            // inside a For is accepted.
            for (LoopKind l : loops_) if (l == k) return true;
            return false;
        };
        if (accept("sub")) {
            // Exit Sub in a Function, or Exit Function in a Sub, is an error; both set exit_kind
            // Proc.
            if (!proc_ || proc_->is_function) error_at(QStringLiteral("'Exit Sub' outside a Sub"), at);
            s->exit_kind = LoopKind::Proc;
        } else if (accept("function")) {
            if (!proc_ || !proc_->is_function) error_at(QStringLiteral("'Exit Function' outside a Function"), at);
            s->exit_kind = LoopKind::Proc;
        } else if (accept("for")) {
            if (!in_loop(LoopKind::For)) error_at(QStringLiteral("'Exit For' outside a For loop"), at);
            s->exit_kind = LoopKind::For;
        } else if (accept("do")) {
            if (!in_loop(LoopKind::Do)) error_at(QStringLiteral("'Exit Do' outside a Do loop"), at);
            s->exit_kind = LoopKind::Do;
        } else if (accept("while")) {
            if (!in_loop(LoopKind::While)) error_at(QStringLiteral("'Exit While' outside a While loop"), at);
            s->exit_kind = LoopKind::While;
        } else {
            error(QStringLiteral("Expected 'Sub', 'Function', 'For', 'Do' or 'While' after 'Exit'"));
        }
        out.push_back(std::move(s));
    }

    // ------------------------------------------------------------ expressions
    // Imp < Eqv < Xor < Or < And < Not < comparison < & < + - < Mod < \ < * / < unary - < ^

    ExprPtr parse_expr()
    {
        Nest nest(*this);
        return parse_logic(0);
    }

    ExprPtr parse_logic(int level)
    {
        // ops[level] and codes[level] are parallel, from the loosest (Imp) to the tightest (And).
        // Every level is left-associative: "a Or b Or c" is (a Or b) Or c.
        static const char* const ops[] = {"imp", "eqv", "xor", "or", "and"};
        static const BinOp codes[] = {BinOp::Imp, BinOp::Eqv, BinOp::Xor, BinOp::Or, BinOp::And};
        if (level == 5) return parse_not();
        auto left = parse_logic(level + 1);
        while (is(ops[level])) {
            const Token at = cur();
            advance();
            left = binary(codes[level], std::move(left), parse_logic(level + 1), at);
        }
        return left;
    }

    ExprPtr parse_not()
    {
        // Not binds looser than comparison, so "Not a = b" is Not (a = b). "Not Not x" nests.
        if (is("not")) {
            Nest nest(*this);
            const Token at = cur();
            advance();
            return unary(1, parse_not(), at);
        }
        return parse_compare();
    }

    bool at_relop() const
    {
        return is("=") || is("<>") || is("<") || is(">") || is("<=") || is(">=") || is("=<") || is("=>");
    }

    ExprPtr parse_compare()
    {
        auto left = parse_concat();
        // Comparisons chain left to right: "a < b < c" compares (a < b) with c.
        while (at_relop()) {
            const Token at = cur();
            const BinOp op = relop();
            advance();
            left = binary(op, std::move(left), parse_concat(), at);
        }
        return left;
    }

    ExprPtr parse_concat()
    {
        auto left = parse_additive();
        while (is("&")) {
            const Token at = cur();
            advance();
            left = binary(BinOp::Concat, std::move(left), parse_additive(), at);
        }
        return left;
    }

    ExprPtr parse_additive()
    {
        // Mod binds tighter than + and -, so "a + b Mod c" is a + (b Mod c).
        auto left = parse_mod();
        while (is("+") || is("-")) {
            const Token at = cur();
            const BinOp op = is("+") ? BinOp::Add : BinOp::Sub;
            advance();
            left = binary(op, std::move(left), parse_mod(), at);
        }
        return left;
    }

    ExprPtr parse_mod()
    {
        auto left = parse_intdiv();
        while (is("mod")) {
            const Token at = cur();
            advance();
            left = binary(BinOp::Mod, std::move(left), parse_intdiv(), at);
        }
        return left;
    }

    ExprPtr parse_intdiv()
    {
        auto left = parse_mul();
        while (is("\\")) {
            const Token at = cur();
            advance();
            left = binary(BinOp::IntDiv, std::move(left), parse_mul(), at);
        }
        return left;
    }

    ExprPtr parse_mul()
    {
        auto left = parse_unary();
        while (is("*") || is("/")) {
            const Token at = cur();
            const BinOp op = is("*") ? BinOp::Mul : BinOp::Div;
            advance();
            left = binary(op, std::move(left), parse_unary(), at);
        }
        return left;
    }

    ExprPtr parse_unary()
    {
        // A unary sign binds looser than ^ and tighter than * and /. So "-2^2" is -(2^2) = -4, and
        // "2*-3" parses.
        if (is("-") || is("+")) {
            Nest nest(*this);
            const Token at = cur();
            const bool minus = is("-");
            advance();
            auto operand = parse_unary();
            // A unary plus adds no node; the operand is returned as it is.
            return minus ? unary(0, std::move(operand), at) : std::move(operand);
        }
        return parse_pow();
    }

    ExprPtr parse_pow_operand()
    {
        // The right operand of ^ may carry signs, as in "2^-1" = 0.5. A sign before the left
        // operand is handled by parse_unary instead.
        if (is("-") || is("+")) {
            Nest nest(*this);
            const Token at = cur();
            const bool minus = is("-");
            advance();
            auto operand = parse_pow_operand();
            return minus ? unary(0, std::move(operand), at) : std::move(operand);
        }
        return parse_primary();
    }

    ExprPtr parse_pow()
    {
        auto left = parse_primary();
        // ^ is left-associative here: "2^3^2" is (2^3)^2 = 64.
        while (is("^")) {
            const Token at = cur();
            advance();
            left = binary(BinOp::Pow, std::move(left), parse_pow_operand(), at);
        }
        return left;
    }

    ExprPtr parse_primary()
    {
        const Token at = cur();
        switch (at.kind) {
        case Tok::Number:
        case Tok::String:
            advance();
            return constant(at.value, at);
        case Tok::Punct:
            if (at.key == QLatin1String("(")) {
                Nest nest(*this);
                advance();
                auto e = parse_expr();
                expect(")");
                // A parenthesized expression is marked by_value, so "(x)" used as an argument is
                // passed by value rather than by reference.
                e->by_value = true;
                return e;
            }
            break;
        case Tok::Ident:
            // "Err." followed by a member is read as an Err property. A bare Err goes to
            // parse_name like any variable.
            if (at.key == QLatin1String("err") && is_at(peek(), ".")) return parse_err_property();
            // Reserved words cannot start an operand, so "x = Then" reports an expected
            // expression.
            if (!reserved_words().contains(at.key)) return parse_name();
            break;
        default:
            break;
        }
        error(QStringLiteral("Expected expression, found %1").arg(shown(at)));
    }

    // The routine whose body is being parsed; null at top level.
    Proc* proc_ = nullptr;
    // The kinds of loops enclosing the current point in the current routine, innermost last.
    // parse_exit searches it.
    std::vector<LoopKind> loops_;
};

}  // namespace

std::unique_ptr<Program> parse_basic(const QString& source)
{
    // The program comes back with names still as unresolved Name nodes; constants are already
    // folded into the scopes.
    auto program = std::make_unique<Program>();
    program->language = Language::Basic;
    BasicParser parser(lex_basic(source), *program);
    parser.parse();
    return program;
}

}  // namespace tolvane::script
