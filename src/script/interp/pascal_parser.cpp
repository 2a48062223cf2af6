// The Pascal front end: declarations, statements and expressions to the shared tree.

#include "script/interp/parser_base.h"
#include "script/interp/parsers.h"

#include <QSet>
#include <algorithm>
#include <functional>

namespace tolvane::script {

namespace {

// Words that cannot name a variable, constant, type or statement target. Declaration lists also
// stop at them, so a 'begin' after a var list ends that list.
const QSet<QString>& reserved_words()
{
    static const QSet<QString> words = {
        QStringLiteral("and"), QStringLiteral("array"), QStringLiteral("begin"), QStringLiteral("case"),
        QStringLiteral("const"), QStringLiteral("div"), QStringLiteral("do"), QStringLiteral("downto"),
        QStringLiteral("else"), QStringLiteral("end"), QStringLiteral("for"), QStringLiteral("function"),
        QStringLiteral("if"), QStringLiteral("in"), QStringLiteral("mod"), QStringLiteral("not"),
        QStringLiteral("of"), QStringLiteral("or"), QStringLiteral("procedure"), QStringLiteral("program"),
        QStringLiteral("repeat"), QStringLiteral("then"), QStringLiteral("to"), QStringLiteral("type"),
        QStringLiteral("until"), QStringLiteral("uses"), QStringLiteral("var"), QStringLiteral("while"),
        QStringLiteral("xor"), QStringLiteral("shl"), QStringLiteral("shr"), QStringLiteral("otherwise"),
        QStringLiteral("with"), QStringLiteral("try"), QStringLiteral("except"), QStringLiteral("finally"),
        QStringLiteral("unit"), QStringLiteral("interface"), QStringLiteral("implementation"),
        QStringLiteral("goto"), QStringLiteral("label"), QStringLiteral("nil"),
    };
    return words;
}

// Declared ahead because TypeSpec points to a RecordType.
struct RecordType;

// A declared type: a simple type, a record, or an array of either.
struct TypeSpec {
    // For arrays this is the element type; a record's own TypeSpec leaves it Variant and sets
    // record.
    VarType type = VarType::Variant;
    bool is_array = false;
    bool dynamic = false;
    // Kept as unevaluated, shared expressions, so they can be folded for a record's initial value
    // or cloned into a ReDim for each variable.
    std::vector<std::shared_ptr<const Expr>> bounds;  // lo, hi pairs of a static array
    std::shared_ptr<const RecordType> record;         // the record (of the elements, for an array)
};

// A record is kept as a one-dimensional array of its fields; field names
// become indexes when the program is read.
struct RecordType {
    QString name;
    // Keys are the fields' lower-case token keys, so field names are case-insensitive.
    QHash<QString, int> index;      // field key -> position
    std::vector<TypeSpec> fields;
    // Variables, array elements and enclosing records copy this value, so each starts as a
    // complete record.
    Value initial;                  // a record with every field at its initial value
};

// 1 << 16 caps each static array field at 65,536 elements when a record's initial value is built.
constexpr long long kMaxRecordElements = 1 << 16;  // array fields of a record's initial value

class PascalParser : public ParserBase {
public:
    PascalParser(std::vector<Token> tokens, Program& program) : ParserBase(std::move(tokens), program) {}

    // Reads an optional program header and uses list, the declarations, then the main begin ...
    // end. A source holding only declarations is accepted, and the final '.' may be a ';' or left
    // out.
    void parse()
    {
        if (is("unit")) error(QStringLiteral("Units are not supported"));
        if (accept("program")) {
            expect_ident("program name");
            expect(";");
        }
        if (accept("uses")) {
            // The host library is always present; other script files are never loaded.
            do expect_ident("unit name");
            while (accept(","));
            expect(";");
        }
        parse_declarations(prog_.main);
        // Runs before the main block is parsed, so every forward routine must be defined among the
        // declarations.
        check_forwards(cur());
        if (cur().kind == Tok::End) return;
        if (!is("begin")) error(QStringLiteral("Expected 'begin', found %1").arg(shown(cur())));
        parse_compound(prog_.main);
        if (!accept(".")) accept(";");
        if (cur().kind != Tok::End)
            error(QStringLiteral("Text after the end of the program: %1").arg(shown(cur())));
    }

private:
    // The current routine's scope, or the globals at program level.
    Scope& scope() { return proc_ ? proc_->scope : prog_.globals; }

    // Sections may repeat and come in any order; the loop ends at the first token that starts none
    // of them. Each list inside a section ends at a reserved word or a non-identifier, and init
    // receives the statements that set up the declared variables.
    void parse_declarations(Block& init)
    {
        for (;;) {
            if (accept("var")) {
                while (cur().kind == Tok::Ident && !reserved_words().contains(cur().key)) parse_var_decl(init);
            } else if (accept("const")) {
                while (cur().kind == Tok::Ident && !reserved_words().contains(cur().key)) parse_const_decl(init);
            } else if (is("procedure") || is("function")) {
                parse_proc();
            } else if (accept("type")) {
                while (cur().kind == Tok::Ident && !reserved_words().contains(cur().key)) parse_type_decl();
            } else {
                return;
            }
        }
    }

    // Name = type; a type alias, an array type or a record.
    void parse_type_decl()
    {
        const Token at = cur();
        const QString name = expect_ident("type name");
        const QString key = name.toLower();
        // types_ is one table for the whole parse, so a type declared inside a routine stays
        // visible after it and cannot be declared again.
        if (types_.contains(key)) error_at(QStringLiteral("Name redefined: '%1'").arg(name), at);
        expect("=");
        TypeSpec t;
        // A record body is read only here, directly in a type declaration.
        if (accept("record")) {
            t.record = parse_record(name);
        } else {
            t = parse_type();
        }
        expect(";");
        types_.insert(key, t);
    }

    std::shared_ptr<const RecordType> parse_record(const QString& name)
    {
        Nest nest(*this);
        auto r = std::make_shared<RecordType>();
        r->name = name;
        // The record's initial value is a one-dimensional array with lower bound 0 and one item
        // per field.
        auto initial = std::make_shared<ValueArray>();
        initial->lower.push_back(0);
        while (!is("end")) {
            std::vector<Token> names;
            do {
                names.push_back(cur());
                expect_ident("field name");
            } while (accept(","));
            expect(":");
            const Token type_at = cur();
            const TypeSpec t = parse_type();
            // Names declared together share one TypeSpec and take consecutive indexes, so in "X,
            // Y: Integer; Z: Double" X is 0, Y is 1 and Z is 2.
            for (const Token& n : names) {
                if (r->index.contains(n.key)) error_at(QStringLiteral("Field redefined: '%1'").arg(n.text), n);
                r->index.insert(n.key, int(r->fields.size()));
                r->fields.push_back(t);
                initial->items.push_back(initial_value(t, type_at));
            }
            // A ';' before 'end' is allowed: after it the loop condition sees 'end' and stops.
            if (!accept(";")) break;
        }
        expect("end");
        // One dimension whose element count is the number of fields.
        initial->count.push_back(int(initial->items.size()));
        r->initial = Value(std::move(initial));
        return r;
    }

    // The value a new variable of a record field's type starts with.
    Value initial_value(const TypeSpec& t, const Token& at) const
    {
        // Scalars start at their type's default, records at a copy of the record's initial value,
        // and dynamic arrays empty, with upper bound -1 below lower bound 0.
        if (!t.is_array) return t.record ? t.record->initial : default_value(t.type);
        if (t.dynamic) return Value(make_array({0}, {-1}, t.type, 0));
        std::vector<int> lower, upper;
        for (std::size_t i = 0; i + 1 < t.bounds.size(); i += 2) {
            // Bounds are folded as constants in the current scope, so a bound that is not constant
            // is a compile error.
            lower.push_back(fold_constant(*t.bounds[i], proc_ ? &proc_->scope : nullptr).to_int32());
            upper.push_back(fold_constant(*t.bounds[i + 1], proc_ ? &proc_->scope : nullptr).to_int32());
        }
        try {
            // A fault while building the array, such as passing the element cap, is reported at
            // the field's type.
            auto a = make_array(lower, upper, t.type, kMaxRecordElements);
            // Each element of an array of records gets its own copy of the record.
            if (t.record)
                for (Value& item : a->items) item = t.record->initial;
            return Value(std::move(a));
        } catch (const ScriptFault& f) {
            error_at(f.message, at);
        }
    }

    TypeSpec parse_type()
    {
        TypeSpec t;
        if (accept("array")) {
            t.is_array = true;
            if (accept("[")) {
                do {
                    // Bounds are stored as lo, hi pairs, one pair per dimension, so array[1..3,
                    // 0..4] keeps four expressions.
                    t.bounds.push_back(parse_simple());
                    expect("..");
                    t.bounds.push_back(parse_simple());
                } while (accept(","));
                expect("]");
            } else {
                t.dynamic = true;
            }
            expect("of");
            const TypeSpec element = parse_type();
            // Nested array types are refused; several dimensions are written in one bracket list.
            if (element.is_array) error(QStringLiteral("Arrays of arrays are not supported; use array[a..b, c..d]"));
            // The array takes its element's simple type and record.
            t.type = element.type;
            t.record = element.record;
            return t;
        }
        // Record types must be named in a type section before they are used.
        if (is("record")) error(QStringLiteral("Declare the record as a type first"));
        const Token at = cur();
        const QString name = expect_ident("type name");
        const QString k = name.toLower();
        // Declared type names are looked up before the built-in names, so a declared type can
        // shadow one of them.
        if (types_.contains(k)) return types_.value(k);
        if (reserved_words().contains(k)) error_at(QStringLiteral("Expected type name"), at);
        static const QSet<QString> ints = {QStringLiteral("integer"), QStringLiteral("longint"), QStringLiteral("int64"),
                                           QStringLiteral("cardinal"), QStringLiteral("byte"), QStringLiteral("word"),
                                           QStringLiteral("smallint"), QStringLiteral("shortint"), QStringLiteral("longword"),
                                           QStringLiteral("uint64"), QStringLiteral("nativeint")};
        static const QSet<QString> reals = {QStringLiteral("double"), QStringLiteral("real"), QStringLiteral("single"),
                                            QStringLiteral("extended"), QStringLiteral("currency"), QStringLiteral("real48"),
                                            QStringLiteral("comp")};
        static const QSet<QString> strings = {QStringLiteral("string"), QStringLiteral("ansistring"),
                                              QStringLiteral("widestring"), QStringLiteral("unicodestring"),
                                              QStringLiteral("shortstring"), QStringLiteral("char"),
                                              QStringLiteral("widechar"), QStringLiteral("ansichar")};
        // Each integer type maps to Integer and each real type to Double; nothing of their ranges
        // is kept.
        if (ints.contains(k)) t.type = VarType::Integer;
        else if (reals.contains(k)) t.type = VarType::Double;
        else if (strings.contains(k)) t.type = VarType::String;
        else if (k == QLatin1String("boolean")) t.type = VarType::Boolean;
        else if (k == QLatin1String("tdatetime") || k == QLatin1String("tdate") || k == QLatin1String("ttime")) t.type = VarType::Date;
        else if (k == QLatin1String("variant") || k == QLatin1String("olevariant")) t.type = VarType::Variant;
        else error_at(QStringLiteral("Unknown type '%1'").arg(name), at);
        return t;
    }

    // Adds the variable to the current scope, records its full TypeSpec in var_types_ for field
    // and element access, and appends to init the statement that gives it its starting value.
    void declare_var(const Token& at, const QString& name, const TypeSpec& t, Block& init, ExprPtr initial)
    {
        Scope& sc = scope();
        const QString key = name.toLower();
        // At program level a variable may not share its name with a routine.
        if (sc.find(key) >= 0 || sc.constants.contains(key) || (!proc_ && prog_.proc_index.contains(key)))
            error_at(QStringLiteral("Name redefined: '%1'").arg(name), at);
        // Arrays and records live in Variant slots; the TypeSpec kept in var_types_ holds their
        // shape.
        sc.add(name, t.is_array || t.record ? VarType::Variant : t.type);
        var_types_[proc_].insert(key, t);
        auto target = node(ExprKind::Name, at);
        target->name = name;
        // An array gets a ReDim with copies of its bound expressions; expr3 carries the record
        // each element starts as.
        if (t.is_array && !initial) {
            auto s = stmt(StmtKind::ReDim, at);
            s->var_type = t.type;
            s->target = std::move(target);
            for (const auto& b : t.bounds) s->args.push_back(clone(*b));
            if (t.record) s->expr3 = constant(t.record->initial, at);  // each element a fresh record
            init.push_back(std::move(s));
        } else if (t.record && !initial) {
            auto s = stmt(StmtKind::Assign, at);
            s->target = std::move(target);
            s->expr = constant(t.record->initial, at);
            init.push_back(std::move(s));
        } else if (initial) {
            auto s = stmt(StmtKind::Assign, at);
            s->target = std::move(target);
            s->expr = std::move(initial);
            init.push_back(std::move(s));
        } else if (t.type != VarType::Variant) {
            auto s = stmt(StmtKind::Init, at);
            s->var_type = t.type;
            s->target = std::move(target);
            init.push_back(std::move(s));
        }
    }

    // Deep copy of an expression tree; each statement built from a shared expression needs a tree
    // of its own.
    ExprPtr clone(const Expr& e) const
    {
        auto c = std::make_unique<Expr>();
        c->kind = e.kind;
        c->op = e.op;
        c->unary = e.unary;
        c->has_parens = e.has_parens;
        c->short_circuit = e.short_circuit;
        c->by_value = e.by_value;
        c->slot = e.slot;
        c->var_type = e.var_type;
        c->line = e.line;
        c->column = e.column;
        c->depth = e.depth;
        c->value = e.value;
        c->name = e.name;
        for (const auto& a : e.args) c->args.push_back(clone(*a));
        return c;
    }

    void parse_var_decl(Block& init)
    {
        std::vector<Token> names;
        do {
            names.push_back(cur());
            expect_ident("variable name");
        } while (accept(","));
        TypeSpec t;
        if (accept(":")) t = parse_type();
        ExprPtr initial;
        if (accept("=")) {
            // Refuses "var a, b: Integer = 1" and initialisers on arrays and records.
            if (names.size() != 1 || t.is_array || t.record) error(QStringLiteral("Only one simple variable can be initialised"));
            initial = parse_expr();
        }
        expect(";");
        // Each name gets its own copy of the initialiser.
        for (const Token& n : names)
            declare_var(n, n.text, t, init, initial ? clone(*initial) : nullptr);
    }

    // (1, 2, 3) for an array, ((1, 2), (3, 4)) for two dimensions,
    // (X: 1; Y: 2) for a record.
    Value typed_constant(const TypeSpec& t, const Token& at)
    {
        // Starts from the type's initial value and overwrites what the source lists, so record
        // fields may come in any order and fields left out keep their defaults.
        Nest nest(*this);
        Value v = initial_value(t, at);
        if (t.record && !t.is_array) {
            ValueArray& fields = v.own_array();
            expect("(");
            while (!is(")")) {
                const Token ft = cur();
                const QString field = expect_ident("field name");
                // Looks the field up by its lower-case key, -1 when the record has no such field.
                const int i = t.record->index.value(ft.key, -1);
                if (i < 0) error_at(QStringLiteral("'%1' has no field '%2'").arg(t.record->name, field), ft);
                expect(":");
                fields.items[std::size_t(i)] = element_constant(t.record->fields[std::size_t(i)], ft);
                if (!accept(";")) break;
            }
            expect(")");
            return v;
        }
        // Static bounds are needed because the value count per level comes from arr.count.
        if (t.dynamic) error_at(QStringLiteral("A constant array needs its bounds"), at);
        ValueArray& arr = v.own_array();
        TypeSpec element;
        element.type = t.type;
        element.record = t.record;
        std::size_t next = 0;
        // Reads one parenthesised list per dimension and recurses for inner ones, filling items
        // through `next` in the order the values are written: for array[1..2, 1..3],
        // ((1,2,3),(4,5,6)) fills items 0..5 with 1..6.
        const std::function<void(int)> level = [&](int d) {
            expect("(");
            const int count = arr.count[std::size_t(d)];
            for (int k = 0; k < count; ++k) {
                if (k > 0) {
                    // Too few values: a ')' where a ',' is due reports how many were found.
                    if (is(")")) error(QStringLiteral("Expected %1 values, found %2").arg(count).arg(k));
                    expect(",");
                }
                if (d + 1 < arr.dimensions()) level(d + 1);
                else arr.items[next++] = element_constant(element, at);
            }
            // Too many values: anything but ')' after the last expected one.
            if (!is(")")) error(QStringLiteral("Expected %1 values, found more").arg(count));
            expect(")");
        };
        level(0);
        return v;
    }

    Value element_constant(const TypeSpec& t, const Token& at)
    {
        // Arrays and records nested in a constant recurse through typed_constant.
        if (t.is_array || t.record) return typed_constant(t, at);
        auto e = parse_expr();
        // Each scalar must fold to a constant and is converted to the element type, so 1 in a
        // Double array is stored as a Double.
        return fold_constant(*e, proc_ ? &proc_->scope : nullptr).converted(t.type);
    }

    // Untyped and simple constants are folded now and kept in the scope's constants table, with no
    // statement emitted; typed arrays and records become variables instead.
    void parse_const_decl(Block& init)
    {
        const Token at = cur();
        const QString name = expect_ident("constant name");
        if (accept(":")) {
            const Token type_at = cur();
            const TypeSpec t = parse_type();
            if (t.is_array || t.record) {
                // A typed constant array or record: a variable that starts
                // with the values given.
                expect("=");
                // Reads the parenthesised values that follow '='.
                const Value v = typed_constant(t, type_at);
                expect(";");
                declare_var(at, name, t, init, constant(v, at));
                return;
            }
        }
        expect("=");
        auto e = parse_expr();
        expect(";");
        const Value v = fold_constant(*e, proc_ ? &proc_->scope : nullptr);
        Scope& sc = scope();
        const QString key = name.toLower();
        // Checked only against variables and constants of the current scope.
        if (sc.find(key) >= 0 || sc.constants.contains(key))
            error_at(QStringLiteral("Name redefined: '%1'").arg(name), at);
        sc.constants.insert(key, v);
    }

    // Reads a routine header, joins it to a forward declaration of the same name if there is one,
    // then parses its local declarations and body with proc_ and loops_ set for the routine,
    // restoring both afterwards.
    void parse_proc()
    {
        const Token at = cur();
        const bool is_function = is("function");
        advance();
        const Token name_tok = cur();
        const QString name = expect_ident("routine name");
        const QString key = name.toLower();
        // The routines visible here: those of the enclosing routine, or the program's.
        QHash<QString, Proc*>& siblings = proc_ ? proc_->nested : prog_.proc_index;
        Proc* declared = siblings.value(key);
        // The name clashes with a defined sibling routine, a variable or constant of the enclosing
        // scope, or the enclosing routine's own name; only a forward sibling may be matched.
        if ((declared && !declared->forward) || scope().find(key) >= 0 || scope().constants.contains(key) ||
            (proc_ && proc_->key == key))
            error_at(QStringLiteral("Name redefined: '%1'").arg(name), name_tok);
        auto proc = std::make_unique<Proc>();
        proc->parent = proc_;
        proc->name = name;
        proc->key = key;
        proc->is_function = is_function;
        proc->line = at.line;
        proc->column = at.column;
        QHash<QString, TypeSpec> param_types;
        // Noted before the '(' is consumed: a definition after a forward declaration may leave the
        // list out.
        const bool has_list = is("(");
        if (accept("(")) {
            if (!is(")")) {
                do {
                    bool by_ref = false;
                    // var and out pass by reference; const is accepted and passes by value.
                    if (accept("var") || accept("out")) by_ref = true;
                    else accept("const");
                    std::vector<Token> names;
                    do {
                        names.push_back(cur());
                        expect_ident("parameter name");
                    } while (accept(","));
                    VarType type = VarType::Variant;
                    TypeSpec declared_type;
                    if (accept(":")) {
                        declared_type = parse_type();
                        // Array and record parameters take a Variant slot, while their declared
                        // TypeSpec still goes into param_types for field access.
                        if (!declared_type.is_array && !declared_type.record) type = declared_type.type;
                    }
                    Param p;
                    p.by_ref = by_ref;
                    p.type = type;
                    if (is("=")) {
                        const Token eq = cur();
                        advance();
                        // A default needs exactly one by-value name, so "a, b: Integer = 0" is
                        // refused.
                        if (by_ref || names.size() != 1)
                            error_at(QStringLiteral("A default value needs one value parameter"), eq);
                        auto e = parse_expr();
                        p.has_default = true;
                        // Folded with no local scope, so a default may use only program and
                        // built-in constants.
                        p.default_value = fold_constant(*e, nullptr).converted(type);
                    } else if (!proc->params.empty() && proc->params.back().has_default) {
                        error_at(QStringLiteral("Parameters after one with a default value need one too"), names.front());
                    }
                    for (const Token& n : names) {
                        if (proc->scope.find(n.key) >= 0)
                            error_at(QStringLiteral("Name redefined: '%1'").arg(n.text), n);
                        // By-reference parameters take Variant slots whatever their declared type.
                        proc->scope.add(n.text, by_ref ? VarType::Variant : type);
                        param_types.insert(n.key, declared_type);
                        p.name = n.text;
                        proc->params.push_back(p);
                    }
                } while (accept(";"));
            }
            expect(")");
        }
        // Tested before the ':' is consumed, to know whether the header repeats a result type.
        const bool has_result = is_function && is(":");
        TypeSpec result_spec;
        if (is_function && accept(":")) {
            result_spec = parse_type();
            if (!result_spec.is_array && !result_spec.record) proc->result_type = result_spec.type;
        }
        expect(";");
        if (accept("forward")) {
            // Declared now, defined later with the same name (and the same
            // parameters when it repeats them).
            if (declared) error_at(QStringLiteral("Name redefined: '%1'").arg(name), name_tok);
            expect(";");
            proc->forward = true;
            // Kept under the forward declaration's pointer, which stays the routine's identity
            // after the definition is moved into it; a definition without a list keeps these
            // types.
            var_types_[proc.get()] = param_types;
            if (has_result) result_types_[proc.get()] = result_spec;
            siblings.insert(key, proc.get());
            prog_.procs.push_back(std::move(proc));
            return;
        }
        if (declared) {
            // A definition with neither a list nor a result type takes the forward declaration's
            // parameters, slots and result type.
            if (!has_list && !has_result) {
                // The definition may leave out the parameter list.
                proc->params = declared->params;
                proc->scope = declared->scope;
                proc->result_type = declared->result_type;
            } else if (!same_header(*declared, *proc)) {
                error_at(QStringLiteral("'%1' differs from its forward declaration").arg(name), name_tok);
            }
            // The forward declaration decides whether this is a function and what it returns.
            proc->is_function = declared->is_function;
            proc->result_type = declared->result_type;
        }
        if (proc->is_function) {
            // Result becomes the slot after the parameters; a parameter already named Result in
            // any case is refused.
            proc->result_slot = proc->scope.find(QStringLiteral("result"));
            if (proc->result_slot >= 0) error_at(QStringLiteral("A parameter cannot be named Result"), name_tok);
            proc->result_slot = proc->scope.add(QStringLiteral("Result"), proc->result_type);
        }
        Proc* raw = proc.get();
        if (declared) {
            // The forward declaration's record becomes the routine, so calls
            // parsed in between reach it.
            *declared = std::move(*proc);
            raw = declared;
        } else {
            siblings.insert(key, raw);
            prog_.procs.push_back(std::move(proc));
        }
        if (!declared || has_list) var_types_[raw] = param_types;
        if (has_result) result_types_[raw] = result_spec;
        // value() gives an empty TypeSpec when no result type was declared.
        const TypeSpec result_type = result_types_.value(raw);
        if (raw->is_function) {
            // Registered like a variable so field access such as Result.X finds the result's type.
            var_types_[raw].insert(QStringLiteral("result"), result_type);
        }
        Proc* const outer = proc_;
        // break and continue count only the loops of this routine's body.
        const int outer_loops = loops_;
        proc_ = raw;
        loops_ = 0;
        // A record result starts as a copy of its record and a typed scalar result gets an Init;
        // both go into the body before the local declarations' statements.
        if (result_type.record && !result_type.is_array) {
            auto s = stmt(StmtKind::Assign, at);
            s->target = node(ExprKind::Name, at);
            s->target->name = QStringLiteral("Result");
            s->expr = constant(result_type.record->initial, at);
            raw->body.push_back(std::move(s));
        }
        if (raw->is_function && raw->result_type != VarType::Variant) {
            auto s = stmt(StmtKind::Init, at);
            s->var_type = raw->result_type;
            s->target = node(ExprKind::Name, at);
            s->target->name = QStringLiteral("Result");
            raw->body.push_back(std::move(s));
        }
        // Local declarations append their set-up statements to the body, ahead of the begin ...
        // end statements.
        parse_declarations(raw->body);
        if (!is("begin")) error(QStringLiteral("Expected 'begin', found %1").arg(shown(cur())));
        parse_compound(raw->body);
        expect(";");
        proc_ = outer;
        loops_ = outer_loops;
    }

    // Compares kind, result type, parameter count and each parameter's passing and type; names and
    // defaults are not compared.
    static bool same_header(const Proc& a, const Proc& b)
    {
        if (a.is_function != b.is_function || a.result_type != b.result_type || a.params.size() != b.params.size())
            return false;
        for (std::size_t i = 0; i < a.params.size(); ++i)
            if (a.params[i].by_ref != b.params[i].by_ref || a.params[i].type != b.params[i].type) return false;
        return true;
    }

    // Every forward declaration needs its definition.
    void check_forwards(const Token& at)
    {
        // The error points at the token after the declarations, not at the forward declaration.
        for (const auto& p : prog_.procs)
            if (p->forward)
                error_at(QStringLiteral("'%1' is declared forward but never defined").arg(p->name), at);
    }

    // ------------------------------------------------------------ statements

    void parse_compound(Block& out)
    {
        Nest nest(*this);
        expect("begin");
        parse_statement_list(out, "end");
        expect("end");
    }

    void parse_statement_list(Block& out, const char* terminator)
    {
        for (;;) {
            if (is(terminator)) return;
            if (cur().kind == Tok::End)
                error(QStringLiteral("Expected ';' or '%1', found end of file").arg(QString::fromLatin1(terminator)));
            parse_statement(out);
            // ';' separates statements: after each one either ';' or the terminator must follow,
            // and an empty statement makes a ';' before the terminator legal.
            if (accept(";")) continue;
            if (!is(terminator))
                error(QStringLiteral("Expected ';' or '%1', found %2").arg(QString::fromLatin1(terminator), shown(cur())));
        }
    }

    // A statement in a position that takes one (then, else, do): a compound
    // statement's list becomes the block.
    Block parse_single()
    {
        Nest nest(*this);
        Block b;
        parse_statement(b);
        return b;
    }

    void parse_statement(Block& out)
    {
        const Token at = cur();
        // An empty statement adds nothing and leaves the separator or block end for the caller.
        if (is(";") || is("end") || is("until") || is("else")) return;  // empty statement
        if (is("begin")) {
            parse_compound(out);
            return;
        }
        if (at.kind != Tok::Ident)
            error(QStringLiteral("Expected statement, found %1").arg(shown(at)));
        const QString& k = at.key;
        if (k == QLatin1String("if")) return parse_if(out);
        if (k == QLatin1String("for")) return parse_for(out);
        if (k == QLatin1String("while")) return parse_while(out);
        if (k == QLatin1String("repeat")) return parse_repeat(out);
        if (k == QLatin1String("case")) return parse_case(out);
        if (k == QLatin1String("try")) return parse_try(out);
        if (k == QLatin1String("raise")) return parse_raise(out);
        if (k == QLatin1String("break") || k == QLatin1String("continue")) {
            if (loops_ == 0) error(QStringLiteral("'%1' outside a loop").arg(at.text));
            advance();
            // break becomes Exit and continue becomes Continue, both marked LoopKind::Any rather
            // than a specific loop kind.
            auto s = stmt(k == QLatin1String("break") ? StmtKind::Exit : StmtKind::Continue, at);
            s->exit_kind = LoopKind::Any;
            out.push_back(std::move(s));
            return;
        }
        if (k == QLatin1String("exit")) {
            advance();
            auto s = stmt(StmtKind::Exit, at);
            // Exit leaves the routine; a value in parentheses is kept as expr and is allowed only
            // in a function, while empty parentheses are allowed anywhere.
            s->exit_kind = LoopKind::Proc;
            if (accept("(")) {
                if (!is(")")) {
                    if (!proc_ || !proc_->is_function) error_at(QStringLiteral("Exit with a value outside a function"), at);
                    s->expr = parse_expr();
                }
                expect(")");
            }
            out.push_back(std::move(s));
            return;
        }
        // A reserved word out of place, such as 'then' or 'do', cannot start a statement.
        if (reserved_words().contains(k))
            error(QStringLiteral("Expected statement, found %1").arg(shown(at)));
        auto target = parse_designator();
        if (accept(":=")) {
            auto s = stmt(StmtKind::Assign, at);
            s->target = std::move(target);
            s->expr = parse_expr();
            out.push_back(std::move(s));
            return;
        }
        // Points out '=' written where ':=' was meant.
        if (is("=")) error(QStringLiteral("Expected ':=' for an assignment"));
        // A bare name or a call becomes a Call statement; an indexed element cannot stand alone.
        if (target->kind == ExprKind::Index)
            error_at(QStringLiteral("Expected ':=' after an element"), at);
        auto s = stmt(StmtKind::Call, at);
        s->expr = std::move(target);
        out.push_back(std::move(s));
    }

    // try ... except [on [E:] Exception do statement] ... end, try ... finally ... end.
    // All errors are of one class, so the first "on" clause takes every error.
    void parse_try(Block& out)
    {
        Nest nest(*this);
        const Token at = cur();
        advance();
        // flag marks a finally block; either way the handler goes into blocks[0].
        auto s = stmt(StmtKind::Try, at);
        for (;;) {
            if (is("except") || is("finally")) break;
            if (cur().kind == Tok::End) error(QStringLiteral("Expected 'except' or 'finally', found end of file"));
            parse_statement(s->body);
            if (accept(";")) continue;
            if (!is("except") && !is("finally"))
                error(QStringLiteral("Expected ';', 'except' or 'finally', found %1").arg(shown(cur())));
        }
        Block handler;
        if (accept("finally")) {
            s->flag = true;
            parse_statement_list(handler, "end");
        } else {
            expect("except");
            if (is("on")) {
                bool first = true;
                while (accept("on")) {
                    QString name;
                    // An "E:" before the class name declares the variable in the current scope for
                    // the first clause only, and s->target names it for the Try statement.
                    if (cur().kind == Tok::Ident && is_at(peek(), ":")) {
                        const Token nt = cur();
                        name = expect_ident();
                        advance();
                        if (first) {
                            (proc_ ? proc_->scope : prog_.globals).add(name, VarType::Variant);
                            s->target = node(ExprKind::Name, nt);
                            s->target->name = name;
                        }
                    }
                    // The class name is read but not checked.
                    expect_ident("exception class");
                    expect("do");
                    // While the clause body is parsed, the variable's key is on exception_names_,
                    // so parse_designator accepts E.Message.
                    exception_names_.push_back(name.toLower());
                    Block clause = parse_single();
                    exception_names_.pop_back();
                    // Clauses after the first, and an else part, are parsed for syntax and then
                    // dropped.
                    if (first) handler = std::move(clause);
                    first = false;
                    accept(";");
                }
                if (accept("else")) {
                    Block unused;
                    parse_statement_list(unused, "end");
                }
            } else {
                parse_statement_list(handler, "end");
            }
        }
        expect("end");
        s->blocks.push_back(std::move(handler));
        out.push_back(std::move(s));
    }

    // raise; raise Exception.Create(message).
    void parse_raise(Block& out)
    {
        const Token at = cur();
        advance();
        auto s = stmt(StmtKind::Raise, at);
        // raise with no argument when a separator or block end follows.
        if (!is(";") && !is("end") && !is("else") && !is("until") && !is("except") && !is("finally")) {
            expect_ident("exception class");
            expect(".");
            const Token ct = cur();
            // Compared lower-cased, so any spelling of Create is accepted.
            const QString ctor = expect_ident("constructor").toLower();
            if (ctor != QLatin1String("create"))
                error_at(QStringLiteral("Expected 'Create'"), ct);
            expect("(");
            // Only the message expression is kept; the exception class is not.
            s->expr = parse_expr();
            expect(")");
        }
        out.push_back(std::move(s));
    }

    void parse_if(Block& out)
    {
        const Token at = cur();
        advance();
        auto s = stmt(StmtKind::If, at);
        s->conds.push_back(parse_expr());
        expect("then");
        s->blocks.push_back(parse_single());
        // A nested if inside the then-branch takes an else first, so else binds to the innermost
        // if.
        if (accept("else")) s->blocks.push_back(parse_single());
        out.push_back(std::move(s));
    }

    ExprPtr loop_variable()
    {
        const Token at = cur();
        // The loop variable must be a plain name, with no index or field.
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
        auto s = stmt(StmtKind::For, at);
        s->target = loop_variable();
        expect(":=");
        s->expr = parse_expr();
        // flag is set for downto.
        if (accept("downto")) s->flag = true;
        else expect("to");
        s->expr2 = parse_expr();
        expect("do");
        // loops_ counts the loops being parsed, so break or continue outside any loop is a compile
        // error.
        ++loops_;
        s->body = parse_single();
        --loops_;
        out.push_back(std::move(s));
    }

    void parse_while(Block& out)
    {
        const Token at = cur();
        advance();
        auto s = stmt(StmtKind::While, at);
        s->exit_kind = LoopKind::While;
        s->expr = parse_expr();
        expect("do");
        ++loops_;
        s->body = parse_single();
        --loops_;
        out.push_back(std::move(s));
    }

    void parse_repeat(Block& out)
    {
        const Token at = cur();
        advance();
        auto s = stmt(StmtKind::DoLoop, at);
        s->exit_kind = LoopKind::Do;
        s->flag = true;  // until
        ++loops_;
        {
            Nest nest(*this);
            // The body is a statement list up to 'until', with no begin ... end needed.
            parse_statement_list(s->body, "until");
        }
        --loops_;
        expect("until");
        s->expr = parse_expr();
        out.push_back(std::move(s));
    }

    void parse_case(Block& out)
    {
        const Token at = cur();
        advance();
        // Each arm's labels form one vector of CaseItems in cases, matched by index with blocks;
        // an else arm adds one block after them and sets has_else. "case x of 1, 3..5: A; else B
        // end" gives cases [[1], [3..5]] and blocks [A, B].
        auto s = stmt(StmtKind::Select, at);
        s->expr = parse_expr();
        expect("of");
        while (!is("end") && !is("else") && !is("otherwise")) {
            std::vector<CaseItem> items;
            do {
                CaseItem item;
                item.lo = parse_expr();
                if (accept("..")) item.hi = parse_expr();
                items.push_back(std::move(item));
            } while (accept(","));
            expect(":");
            s->cases.push_back(std::move(items));
            s->blocks.push_back(parse_single());
            // A ';' before else or end is optional.
            if (!accept(";")) break;
        }
        // otherwise is accepted in place of else.
        if (accept("else") || accept("otherwise")) {
            s->has_else = true;
            Block b;
            {
                Nest nest(*this);
                parse_statement_list(b, "end");
            }
            s->blocks.push_back(std::move(b));
        }
        expect("end");
        out.push_back(std::move(s));
    }

    // ------------------------------------------------------------ expressions
    // not, unary - + > * / div mod and shl shr > + - or xor > = <> < > <= >= in

    ExprPtr parse_designator()
    {
        // Reads a name, optional call arguments in parentheses, an optional index in brackets,
        // then either .Message on an exception variable or a chain of record fields.
        const Token at = cur();
        if (at.kind != Tok::Ident || reserved_words().contains(at.key))
            error(QStringLiteral("Expected name, found %1").arg(shown(at)));
        advance();
        auto e = node(ExprKind::Name, at);
        e->name = at.text;
        if (is("(")) {
            Nest nest(*this);
            advance();
            // Set even for empty parentheses, so F() is marked as a call.
            e->has_parens = true;
            if (!is(")")) {
                do add_child(*e, parse_expr());
                while (accept(","));
            }
            expect(")");
        }
        if (is("[")) {
            if (e->has_parens) error(QStringLiteral("Indexing a call result is not supported"));
            Nest nest(*this);
            advance();
            // The same node becomes an Index, with the indexes as its children.
            e->kind = ExprKind::Index;
            do add_child(*e, parse_expr());
            while (accept(","));
            expect("]");
        }
        // E.Message of the exception an "on E: Exception do" clause handles.
        if (is(".") && !e->has_parens && e->kind == ExprKind::Name &&
            std::find(exception_names_.begin(), exception_names_.end(), at.key) != exception_names_.end() &&
            is_at(peek(), "message")) {
            advance();
            advance();
            return e;
        }
        // Record fields, and indexes of array fields: r.X, a[i].P.X, r.Pts[2].
        while (is(".") && peek().kind == Tok::Ident) {
            const Token dot = cur();
            TypeSpec t;
            // The left side must be declared as a record and not as an array, so a[i].X works but
            // a.X does not.
            if (!type_of(*e, &t) || !t.record || t.is_array)
                error_at(QStringLiteral("'%1' is not a record").arg(e->name), dot);
            advance();
            const Token ft = cur();
            advance();
            const int i = t.record->index.value(ft.key, -1);
            if (i < 0) error_at(QStringLiteral("'%1' has no field '%2'").arg(t.record->name, ft.text), ft);
            const TypeSpec& field = t.record->fields[std::size_t(i)];
            auto m = node(ExprKind::Member, ft);
            m->name = ft.text;
            // slot holds the field's index, and var_type its simple type, Variant for array and
            // record fields.
            m->slot = i;
            m->var_type = field.is_array || field.record ? VarType::Variant : field.type;
            m->value = t.record->initial;
            // The Member node wraps what it selects from, so r.P.X becomes Member X over Member P
            // over r.
            add_child(*m, std::move(e));
            e = std::move(m);
            if (is("[")) {
                if (!field.is_array) error(QStringLiteral("'%1' is not an array").arg(ft.text));
                Nest nest(*this);
                const Token bt = cur();
                advance();
                // An Element node indexes an array field: its first child is the field, the rest
                // are the indexes.
                auto x = node(ExprKind::Element, bt);
                x->name = ft.text;
                add_child(*x, std::move(e));
                do add_child(*x, parse_expr());
                while (accept(","));
                expect("]");
                e = std::move(x);
            }
        }
        return e;
    }

    // The declared type of a designator, when it has one.
    bool type_of(const Expr& e, TypeSpec* out) const
    {
        // Searches from the current routine outward through its parents and ends with the program,
        // stored under the null key; the first declaration found wins.
        switch (e.kind) {
        case ExprKind::Name:
        case ExprKind::Index: {
            // A call result has no declared type.
            if (e.has_parens) return false;
            const QString key = e.name.toLower();
            const TypeSpec* found = nullptr;
            for (const Proc* p = proc_;; p = p->parent) {
                auto scope = var_types_.constFind(p);
                if (scope != var_types_.constEnd() && scope->contains(key)) {
                    found = &*scope->constFind(key);
                    break;
                }
                if (!p) break;
            }
            if (!found) return false;
            *out = *found;
            if (e.kind == ExprKind::Index) return element_type_of(out);
            return true;
        }
        case ExprKind::Member: {
            TypeSpec base;
            if (!type_of(*e.args[0], &base) || !base.record) return false;
            *out = base.record->fields[std::size_t(e.slot)];
            return true;
        }
        case ExprKind::Element:
            return type_of(*e.args[0], out) && element_type_of(out);
        default:
            return false;
        }
    }

    // Turns an array TypeSpec into its element's, keeping type and record; fails for a non-array.
    static bool element_type_of(TypeSpec* t)
    {
        if (!t->is_array) return false;
        t->is_array = false;
        t->dynamic = false;
        t->bounds.clear();
        return true;
    }

    // At most one relation per level, and since and and or bind tighter, a condition like (a = 1)
    // and (b = 2) needs its parentheses.
    ExprPtr parse_expr()
    {
        Nest nest(*this);
        auto left = parse_simple();
        const Token at = cur();
        BinOp op;
        if (is("=")) op = BinOp::Eq;
        else if (is("<>")) op = BinOp::Ne;
        else if (is("<")) op = BinOp::Lt;
        else if (is(">")) op = BinOp::Gt;
        else if (is("<=")) op = BinOp::Le;
        else if (is(">=")) op = BinOp::Ge;
        else if (is("in")) {
            advance();
            auto e = node(ExprKind::InSet, at);
            add_child(*e, std::move(left));
            expect("[");
            if (!is("]")) {
                do {
                    // Items are read with parse_simple, so a '..', ',' or ']' ends each one.
                    auto item = parse_simple();
                    if (is("..")) {
                        const Token rt = cur();
                        advance();
                        auto range = node(ExprKind::Range, rt);
                        add_child(*range, std::move(item));
                        add_child(*range, parse_simple());
                        item = std::move(range);
                    }
                    add_child(*e, std::move(item));
                } while (accept(","));
            }
            expect("]");
            return e;
        } else
            return left;
        advance();
        return binary(op, std::move(left), parse_simple(), at);
    }

    ExprPtr parse_simple()
    {
        auto left = parse_term();
        for (;;) {
            const Token at = cur();
            BinOp op;
            if (is("+")) op = BinOp::Add;
            else if (is("-")) op = BinOp::Sub;
            else if (is("or")) op = BinOp::Or;
            else if (is("xor")) op = BinOp::Xor;
            else return left;
            advance();
            left = binary(op, std::move(left), parse_term(), at);
            // or is marked to short-circuit; xor, + and - are not.
            if (op == BinOp::Or) left->short_circuit = true;
        }
    }

    ExprPtr parse_term()
    {
        auto left = parse_factor();
        for (;;) {
            const Token at = cur();
            BinOp op;
            if (is("*")) op = BinOp::Mul;
            else if (is("/")) op = BinOp::Div;
            else if (is("div")) op = BinOp::IntDiv;
            else if (is("mod")) op = BinOp::Mod;
            else if (is("and")) op = BinOp::And;
            else if (is("shl")) op = BinOp::Shl;
            else if (is("shr")) op = BinOp::Shr;
            else return left;
            advance();
            left = binary(op, std::move(left), parse_factor(), at);
            // and is marked to short-circuit; the other operators at this level are not.
            if (op == BinOp::And) left->short_circuit = true;
        }
    }

    ExprPtr parse_factor()
    {
        const Token at = cur();
        switch (at.kind) {
        case Tok::Number:
        case Tok::String:
            advance();
            // Literals become constants carrying the lexer's value.
            return constant(at.value, at);
        case Tok::Punct:
            if (at.key == QLatin1String("(")) {
                Nest nest(*this);
                advance();
                auto e = parse_expr();
                expect(")");
                return e;
            }
            if (at.key == QLatin1String("[")) {
                // [a, b, c]: a set or an open array argument, as an array.
                Nest nest(*this);
                advance();
                auto e = node(ExprKind::Name, at);
                // A bracket list becomes a call to Array, so [1, 2] is read like Array(1, 2).
                e->name = QStringLiteral("Array");
                e->has_parens = true;
                if (!is("]")) {
                    do add_child(*e, parse_expr());
                    while (accept(","));
                }
                expect("]");
                return e;
            }
            if (at.key == QLatin1String("-") || at.key == QLatin1String("+")) {
                Nest nest(*this);
                advance();
                auto operand = parse_factor();
                // Unary + is dropped and unary - becomes Unary 0; both apply to one factor, so -a
                // * b is (-a) * b.
                return at.key == QLatin1String("-") ? unary(0, std::move(operand), at) : std::move(operand);
            }
            break;
        case Tok::Ident:
            if (at.key == QLatin1String("not")) {
                Nest nest(*this);
                advance();
                // not applies to one factor, so "not a = b" means (not a) = b.
                return unary(1, parse_factor(), at);
            }
            if (at.key == QLatin1String("nil")) {
                advance();
                // nil becomes a constant holding a default-constructed Value.
                return constant(Value(), at);
            }
            if (!reserved_words().contains(at.key)) return parse_designator();
            break;
        default:
            break;
        }
        // error does not return, so no value is needed after it.
        error(QStringLiteral("Expected expression, found %1").arg(shown(at)));
    }

    // Null at program level, otherwise the routine whose declarations or body are being read.
    Proc* proc_ = nullptr;
    int loops_ = 0;
    // Keys of the "on E:" variables whose clause bodies are being parsed.
    std::vector<QString> exception_names_;
    QHash<QString, TypeSpec> types_;                        // declared type names
    QHash<const Proc*, QHash<QString, TypeSpec>> var_types_;  // declared variables' types, per routine (null: the program's)
    // A function missing here has no declared result type; value() then gives an empty TypeSpec.
    QHash<const Proc*, TypeSpec> result_types_;             // functions' declared result types  // names of the "on E:" clauses being parsed
};

}  // namespace

std::unique_ptr<Program> parse_pascal(const QString& source)
{
    auto program = std::make_unique<Program>();
    program->language = Language::Pascal;
    // Lexes with the Pascal rules and fills a new Program marked as Pascal; any CompileError
    // thrown while parsing passes out to the caller.
    PascalParser parser(lex_pascal(source), *program);
    parser.parse();
    return program;
}

}  // namespace tolvane::script
