// Name resolution shared by both front ends; see parsers.h.

#include "script/host_library.h"
#include "script/interp/builtins.h"
#include "script/interp/parsers.h"

namespace tolvane::script {

namespace {

// How a name is used: read inside an expression, called as a statement, or assigned to. name()
// picks its rewrite and its errors from this.
enum class Use { Read, Call, Assign };

// What lookup() found a key to be. None means nothing matched, and the name then goes to
// unknown_name().
enum class Kind { None, Local, Global, OwnName, Const, Proc, Property, Host, Builtin };

// Result of lookup(). Only the fields for its kind are set: slot for Local, Global and OwnName;
// value for Const; proc for Proc and OwnName; and host, property or builtin for their own kinds.
struct Found {
    Kind kind = Kind::None;
    int slot = -1;
    const Proc* owner = nullptr;  // Local: of this enclosing routine (null: the current one)
    Value value;
    const Proc* proc = nullptr;
    std::shared_ptr<const HostFunction> host;
    std::shared_ptr<const HostProperty> property;
    const Builtin* builtin = nullptr;
};

// Walks a Program's statement tree once and rewrites each Name and Index expression in place into
// a resolved kind such as Variable, Element, Constant, or a user, host or builtin call. It throws
// CompileError at the first name that cannot be used as written. proc_ is the routine being
// resolved, and null means the main block.
class Resolver {
public:
    Resolver(Program& program, const HostLibrary* engine_library)
        : p_(program), engine_lib_(engine_library) {}

    // The main block is resolved first, with proc_ null, so its implicit variables are globals
    // before any routine is resolved. Each block's assigned names are collected before the block
    // is walked, so a name read above its first assignment already resolves to that variable.
    void run()
    {
        proc_ = nullptr;
        if (!p_.option_explicit) collect_implicit(p_.main);
        block(p_.main);
        for (auto& proc : p_.procs) {
            proc_ = proc.get();
            if (!p_.option_explicit) collect_implicit(proc_->body);
            block(proc_->body);
        }
        proc_ = nullptr;
    }

private:
    // Throws, so resolution stops at the first error; line and column come from the offending
    // expression.
    [[noreturn]] static void error(const QString& m, const Expr& at)
    {
        throw CompileError{m, at.line, at.column};
    }

    // Order: a function's own name, then each scope from the current routine out through its
    // parents, then globals, global constants and top-level routines, then the engine library, the
    // shared library, language builtins and language constants. The first match wins, so a local
    // named like a builtin hides it. The key must already be lower case.
    Found lookup(const QString& key) const
    {
        Found f;
        if (proc_) {
            // Checked before any scope, so a local with the function's own name can never be found
            // from its body.
            if (proc_->is_function && key == proc_->key) {
                f.kind = Kind::OwnName;
                f.slot = proc_->result_slot;
                f.proc = proc_;
                return f;
            }
            // This routine's names, then those of the routines it is declared in.
            for (const Proc* p = proc_; p; p = p->parent) {
                const int s = p->scope.find(key);
                if (s >= 0) {
                    f.kind = Kind::Local;
                    f.slot = s;
                    // owner stays null for the current routine and is set only for a slot of an
                    // enclosing routine, so slot_type() reads that routine's types.
                    if (p != proc_) f.owner = p;
                    return f;
                }
                auto c = p->scope.constants.constFind(key);
                if (c != p->scope.constants.constEnd()) { f.kind = Kind::Const; f.value = c.value(); return f; }
                if (const Proc* pr = p->nested.value(key)) { f.kind = Kind::Proc; f.proc = pr; return f; }
                // From inside a nested routine, an enclosing routine's own name is a call to it,
                // not its result slot.
                if (p != proc_ && p->key == key) { f.kind = Kind::Proc; f.proc = p; return f; }
            }
        }
        const int g = p_.globals.find(key);
        if (g >= 0) { f.kind = Kind::Global; f.slot = g; return f; }
        auto c = p_.globals.constants.constFind(key);
        if (c != p_.globals.constants.constEnd()) { f.kind = Kind::Const; f.value = c.value(); return f; }
        if (const Proc* pr = p_.proc_index.value(key)) { f.kind = Kind::Proc; f.proc = pr; return f; }
        // The engine library is asked before the shared one, and a null engine library is skipped.
        // Within one library a property wins over a function of the same name.
        for (const HostLibrary* lib : std::initializer_list<const HostLibrary*>{engine_lib_, &HostLibrary::shared()}) {
            if (!lib) continue;
            if ((f.property = lib->property(key))) { f.kind = Kind::Property; return f; }
            if ((f.host = lib->function(key))) { f.kind = Kind::Host; return f; }
        }
        if ((f.builtin = find_builtin(p_.language, key))) { f.kind = Kind::Builtin; return f; }
        if (find_constant(p_.language, key, &f.value)) { f.kind = Kind::Const; return f; }
        return f;
    }

    // Where new implicit variables go: the current routine's scope, or globals in the main block.
    Scope& scope() { return proc_ ? proc_->scope : p_.globals; }

    // owner selects an enclosing routine's scope. The global flag, or the absence of a current
    // routine, selects the globals. slot must index that scope's types.
    VarType slot_type(int slot, bool global, const Proc* owner = nullptr) const
    {
        const Scope& sc = global || !proc_ ? p_.globals : (owner ? owner->scope : proc_->scope);
        return sc.types[std::size_t(slot)];
    }

    void add_implicit(const Expr& target)
    {
        // Only a bare name without arguments becomes implicit, so X(1) = 0 still needs an existing
        // array X.
        if (target.kind != ExprKind::Name || !target.args.empty()) return;
        const QString key = target.name.toLower();
        // Added only when the name matches nothing, so assigning to a constant or host property
        // still reaches name() and its checks. A second assignment finds the variable and adds
        // nothing.
        if (lookup(key).kind == Kind::None) scope().add(target.name, VarType::Variant);
    }

    // Variables need not be declared: a name assigned anywhere in a block is
    // a variable of that scope unless it names something else.
    void collect_implicit(const Block& b)
    {
        for (const auto& s : b) {
            switch (s->kind) {
            case StmtKind::Assign:
            case StmtKind::For:
            case StmtKind::ForEach:
            case StmtKind::ReDim:
                add_implicit(*s->target);
                break;
            default:
                break;
            }
            // Recurses into nested bodies and branch blocks, so a name first assigned inside an If
            // or a loop is a variable of the whole scope.
            collect_implicit(s->body);
            for (const auto& blk : s->blocks) collect_implicit(blk);
        }
    }

    void block(Block& b)
    {
        for (auto& s : b) statement(*s);
    }

    void statement(Stmt& s)
    {
        switch (s.kind) {
        case StmtKind::Assign:
            expr(s.expr);
            target(s.target, false);
            break;
        case StmtKind::Call:
            // Only a bare name, with or without arguments, can be called as a statement.
            if (s.expr->kind != ExprKind::Name) error(QStringLiteral("Expected a procedure call"), *s.expr);
            name(s.expr, Use::Call);
            break;
        case StmtKind::If:
            for (auto& c : s.conds) expr(c);
            for (auto& b : s.blocks) block(b);
            break;
        case StmtKind::For:
            // Loop variables must end up as plain variables; an array element fails the check in
            // target().
            target(s.target, true);
            expr(s.expr);
            expr(s.expr2);
            if (s.expr3) expr(s.expr3);
            block(s.body);
            break;
        case StmtKind::ForEach:
            target(s.target, true);
            expr(s.expr);
            block(s.body);
            break;
        case StmtKind::While:
        case StmtKind::DoLoop:
            if (s.expr) expr(s.expr);
            block(s.body);
            break;
        case StmtKind::Select:
            expr(s.expr);
            for (auto& items : s.cases)
                for (auto& item : items) {
                    expr(item.lo);
                    if (item.hi) expr(item.hi);
                }
            for (auto& b : s.blocks) block(b);
            break;
        case StmtKind::Exit:
            if (s.expr) expr(s.expr);
            break;
        case StmtKind::Continue:
        case StmtKind::OnError:
            break;
        case StmtKind::ErrMethod:
            for (auto& a : s.args) expr(a);
            break;
        case StmtKind::Try:
            // The catch variable is optional, but when present it must be a plain variable.
            if (s.target) target(s.target, true);
            block(s.body);
            for (auto& b : s.blocks) block(b);
            break;
        case StmtKind::Raise:
            if (s.expr) expr(s.expr);
            break;
        case StmtKind::ReDim:
        case StmtKind::Init:
            target(s.target, true);
            for (auto& a : s.args) expr(a);
            break;
        }
    }

    // An assignment target; plain: a variable only (loop variables, ReDim).
    void target(ExprPtr& e, bool plain)
    {
        // Member and Element targets keep their shape; only their argument expressions are
        // resolved.
        if (e->kind == ExprKind::Index)
            index(e);
        else if (e->kind == ExprKind::Name)
            name(e, Use::Assign);
        else if (e->kind == ExprKind::Member || e->kind == ExprKind::Element)
            for (auto& a : e->args) expr(a);  // a record field, an element of one
        else
            error(QStringLiteral("Variable required"), *e);
        // Checked after resolution: only a Variable passes. For example, a writable host property
        // used as a For variable becomes HostProperty and is rejected here.
        if (plain && e->kind != ExprKind::Variable)
            error(QStringLiteral("Variable required: '%1'").arg(e->name), *e);
    }

    // Only Name and Index are rewritten; any other kind just has its arguments resolved
    // recursively.
    void expr(ExprPtr& e)
    {
        switch (e->kind) {
        case ExprKind::Name:
            name(e, Use::Read);
            return;
        case ExprKind::Index:
            index(e);
            return;
        default:
            for (auto& a : e->args) expr(a);
            return;
        }
    }

    // Turns e into an Element whose first argument is a new Variable for the array or string slot,
    // followed by the indices. For example, A(i, 2), with A in global slot 3, becomes
    // Element[Variable(slot 3, global), i, 2]. The indices are resolved before the Variable is put
    // in front of them.
    void make_element(ExprPtr& e, int slot, bool global, const Proc* owner = nullptr)
    {
        auto var = std::make_unique<Expr>();
        var->kind = ExprKind::Variable;
        var->slot = slot;
        var->global = global;
        var->owner = owner;
        var->var_type = slot_type(slot, global, owner);
        var->line = e->line;
        var->column = e->column;
        var->name = e->name;
        for (auto& a : e->args) expr(a);
        e->args.insert(e->args.begin(), std::move(var));
        e->kind = ExprKind::Element;
    }

    // Index expressions accept only variables, or a function's own result slot. In this form the
    // own name is always the result, never a recursive call.
    void index(ExprPtr& e)
    {
        const Found f = lookup(e->name.toLower());
        if (f.kind == Kind::Local || f.kind == Kind::Global)
            return make_element(e, f.slot, f.kind == Kind::Global, f.owner);
        if (f.kind == Kind::OwnName)
            return make_element(e, f.slot, false);
        error(QStringLiteral("'%1' is not an array or string variable").arg(e->name), *e);
    }

    // With min 1 and max 3, a call with 4 arguments reports "4 given, 1 to 3 expected"; when min
    // equals max, one number is shown.
    void check_count(const Expr& e, int given, int min, int max, const QString& name)
    {
        if (given < min || given > max)
            error(QStringLiteral("Wrong number of arguments for '%1': %2 given, %3 expected")
                      .arg(name).arg(given)
                      .arg(min == max ? QString::number(min) : QStringLiteral("%1 to %2").arg(min).arg(max)),
                  e);
    }

    // Counts parameters up to the first one with a default. For (a, b = 1, c) this is 1; the total
    // count is the maximum.
    static int required_params(const Proc& proc)
    {
        int n = 0;
        while (n < int(proc.params.size()) && !proc.params[std::size_t(n)].has_default) ++n;
        return n;
    }

    void name(ExprPtr& e, Use use)
    {
        const QString key = e->name.toLower();
        Found f = lookup(key);
        // Empty parentheses count as arguments, so F() and a bare F resolve differently.
        const bool with_args = !e->args.empty() || e->has_parens;

        if (f.kind == Kind::OwnName) {
            // Inside a function its own name is the result when assigned to; in
            // Basic also when read without arguments. Otherwise it is a call.
            const bool as_result = use == Use::Assign ||
                                   (use == Use::Read && !with_args && p_.language == Language::Basic);
            // Example: in a Basic function Sum, the statement Sum = Sum + 1 uses the result slot
            // on both sides. In the other language the read is a recursive call.
            if (as_result) f.kind = Kind::Local;
            else { f.kind = Kind::Proc; }
        }
        switch (f.kind) {
        case Kind::Local:
        case Kind::Global:
            if (use == Use::Call)
                error(QStringLiteral("'%1' is a variable, not a procedure").arg(e->name), *e);
            // X() with empty parentheses has no index to use.
            if (with_args) {
                if (e->args.empty()) error(QStringLiteral("Expected an index for '%1'").arg(e->name), *e);
                return make_element(e, f.slot, f.kind == Kind::Global, f.owner);
            }
            e->kind = ExprKind::Variable;
            e->slot = f.slot;
            e->global = f.kind == Kind::Global;
            e->owner = f.owner;
            e->var_type = slot_type(f.slot, e->global, f.owner);
            return;
        case Kind::Const:
            if (use == Use::Assign) error(QStringLiteral("Cannot assign to constant '%1'").arg(e->name), *e);
            if (use == Use::Call) error(QStringLiteral("'%1' is a constant, not a procedure").arg(e->name), *e);
            if (with_args) error(QStringLiteral("'%1' is a constant and takes no arguments").arg(e->name), *e);
            e->kind = ExprKind::Constant;
            e->value = f.value;
            return;
        case Kind::Proc:
            if (use == Use::Assign) error(QStringLiteral("Cannot assign to '%1'").arg(e->name), *e);
            // A Sub cannot be read as a value, but a function may be called as a statement.
            if (use == Use::Read && !f.proc->is_function)
                error(QStringLiteral("'%1' is a procedure and returns no value").arg(e->name), *e);
            // The argument count is checked before the arguments are resolved, so a wrong count is
            // reported first.
            check_count(*e, int(e->args.size()), required_params(*f.proc), int(f.proc->params.size()), f.proc->name);
            for (auto& a : e->args) expr(a);
            e->kind = ExprKind::CallUser;
            e->proc = f.proc;
            return;
        case Kind::Property:
            if (use == Use::Call) error(QStringLiteral("'%1' is a property, not a procedure").arg(e->name), *e);
            if (with_args) error(QStringLiteral("Property '%1' takes no arguments").arg(e->name), *e);
            if (use == Use::Assign && !f.property->set)
                error(QStringLiteral("Property '%1' is read-only").arg(e->name), *e);
            if (use == Use::Read && !f.property->get)
                error(QStringLiteral("Property '%1' is write-only").arg(e->name), *e);
            e->kind = ExprKind::HostProperty;
            e->property = f.property;
            return;
        case Kind::Host:
            // A library function that has the name of a language function
            // (FormatNumber): a call whose argument count the library's does
            // not take goes to the language's.
            if (use != Use::Assign && int(e->args.size()) != int(f.host->params.size())) {
                const Builtin* b = find_builtin(p_.language, key);
                if (b && int(e->args.size()) >= b->min_args && int(e->args.size()) <= b->max_args) {
                    f.kind = Kind::Builtin;
                    f.builtin = b;
                    return builtin_call(e, f.builtin, use);
                }
            }
            if (use == Use::Assign) error(QStringLiteral("Cannot assign to function '%1'").arg(e->name), *e);
            if (use == Use::Read && f.host->result == HostResultKind::None)
                error(QStringLiteral("'%1' is a procedure and returns no value").arg(e->name), *e);
            // Host functions take exactly their parameter count, with no optional parameters.
            check_count(*e, int(e->args.size()), int(f.host->params.size()), int(f.host->params.size()), f.host->name);
            for (auto& a : e->args) expr(a);
            e->kind = ExprKind::CallHost;
            e->host = f.host;
            return;
        case Kind::Builtin:
            return builtin_call(e, f.builtin, use);
        // OwnName was already turned into Local or Proc above, so only None reaches
        // unknown_name().
        case Kind::OwnName:
        case Kind::None:
            break;
        }
        unknown_name(e, use, key);
    }

    // b->ref_arg is the 0-based index of the argument the builtin writes back to. That argument
    // must resolve to a Variable, Element or Member; error messages count arguments from 1.
    void builtin_call(ExprPtr& e, const Builtin* b, Use use)
    {
        if (use == Use::Assign) error(QStringLiteral("Cannot assign to function '%1'").arg(e->name), *e);
        check_count(*e, int(e->args.size()), b->min_args, b->max_args, QString::fromLatin1(b->name));
        for (int i = 0; i < int(e->args.size()); ++i) {
            if (i == b->ref_arg) {
                const ExprKind k = e->args[i]->kind;
                // A literal or other expression in that position is left unresolved and fails the
                // check below.
                if (k == ExprKind::Name || k == ExprKind::Index) target(e->args[i], false);
                else if (k == ExprKind::Member || k == ExprKind::Element) expr(e->args[i]);
                if (e->args[i]->kind != ExprKind::Variable && e->args[i]->kind != ExprKind::Element &&
                    e->args[i]->kind != ExprKind::Member)
                    error(QStringLiteral("Variable required as argument %1 of '%2'")
                              .arg(i + 1).arg(QString::fromLatin1(b->name)), *e->args[i]);
            } else {
                expr(e->args[i]);
            }
        }
        e->kind = ExprKind::CallBuiltin;
        e->builtin = b;
    }

    // Reached only for a name lookup() matched nothing for.
    void unknown_name(ExprPtr& e, Use use, const QString& key)
    {
        const bool with_args = !e->args.empty() || e->has_parens;
        if (with_args || use == Use::Call)
            error(QStringLiteral("Unknown %1 '%2'").arg(use == Use::Call ? QStringLiteral("procedure")
                                                                         : QStringLiteral("function or array"),
                                                        e->name), *e);
        // Basic's Err alone, read and naming nothing else, is Err.Number.
        if (p_.language == Language::Basic && use == Use::Read && key == QLatin1String("err")) {
            e->kind = ExprKind::ErrProperty;
            e->unary = 0;
            return;
        }
        // Under Option Explicit every variable must be declared.
        if (p_.option_explicit)
            error(QStringLiteral("Variable is undefined: '%1'").arg(e->name), *e);
        // A name that is only read: an implicit variable, empty.
        const int slot = scope().add(e->name, VarType::Variant);
        e->kind = ExprKind::Variable;
        e->slot = slot;
        e->global = proc_ == nullptr;
    }

    Program& p_;
    const HostLibrary* engine_lib_;
    Proc* proc_ = nullptr;
};

}  // namespace

// Builds a fresh Resolver for each program; the program is rewritten in place, and CompileError
// escapes on the first error.
void resolve_program(Program& program, const HostLibrary* engine_library)
{
    Resolver(program, engine_library).run();
}

}  // namespace tolvane::script
