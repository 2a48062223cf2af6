#pragma once
// The compiled form shared by both languages: a tree whose names are resolved
// to variable slots, routines, standard functions and host functions once at
// load, so running it does no parsing and no name look-up.

#include "script/interp/operators.h"
#include "core/value.h"

#include <QHash>
#include <memory>
#include <vector>

namespace tolvane {
struct HostFunction;
struct HostProperty;
}

namespace tolvane::script {

struct Builtin;
struct Proc;

enum class Language : unsigned char { Basic, Pascal };

enum class ExprKind : unsigned char {
    Constant,
    Name,          // unresolved: a name, perhaps with arguments (Basic a(1), any f(x))
    Index,         // unresolved: Pascal a[i]
    Variable,      // resolved variable (slot, global)
    Element,       // element of a variable: args[0] is the Variable (or a Member), args[1..] indexes
    Unary,         // op: 0 negate, 1 not
    Binary,
    CallUser,
    CallBuiltin,
    CallHost,
    HostProperty,
    InSet,         // args[0] in args[1..]; a Range arg matches a span
    Range,         // lo..hi inside a set
    ErrProperty,   // Basic Err object: unary 0 Number, 1 Description, 2 Source
    Member,        // Pascal record field: args[0] the record, slot the field, value a fresh
                   // record (for an element not yet set), var_type the field's type
};

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr {
    ExprKind kind = ExprKind::Constant;
    BinOp op = BinOp::Add;
    unsigned char unary = 0;
    bool global = false;      // Variable: global slot
    bool has_parens = false;  // Name: written with an argument list
    bool short_circuit = false;  // Binary And/Or in Pascal
    bool by_value = false;    // written in its own parentheses: passed by value
    const Proc* owner = nullptr;  // Variable: a local of this enclosing routine (nested routines)
    VarType var_type = VarType::Variant;  // Variable: declared type
    int slot = -1;
    int line = 0;
    int column = 0;
    int depth = 1;
    Value value;
    QString name;
    std::vector<ExprPtr> args;
    const Proc* proc = nullptr;
    const Builtin* builtin = nullptr;
    std::shared_ptr<const HostFunction> host;
    std::shared_ptr<const HostProperty> property;
};

enum class StmtKind : unsigned char {
    Assign,     // target = expr
    Call,       // expr (a call)
    If,         // conds[i] -> blocks[i]; blocks[conds.size()] is the else block
    For,        // target, expr (from), expr2 (to), expr3 (step or null); flag: downto
    ForEach,    // target, expr (array)
    While,      // expr, body; flag: until (loop while not expr); pre-test
    DoLoop,     // body, then expr (may be null); flag: until; post-test
    Select,     // expr, cases, blocks.back() is the else block when has_else
    Exit,       // exit_kind
    Continue,
    ReDim,      // target (Variable), args: bounds (lo, hi pairs); flag: preserve
    Init,       // target slot gets default of var_type (Pascal typed var)
    OnError,    // Basic On Error; flag: Resume Next (else GoTo 0)
    ErrMethod,  // Basic Err.Raise (flag; args: number, source, description) or Err.Clear
    Try,        // Pascal try: body, blocks[0] the handler; flag: finally (else except);
                // target: the variable that gets the message (on E: ... do)
    Raise,      // Pascal raise: expr is the message, none to raise the handled error again
};

enum class LoopKind : unsigned char { Any, For, Do, While, Proc };

struct CaseItem {
    ExprPtr lo;
    ExprPtr hi;          // "a To b" / "a..b"
    BinOp is_op = BinOp::Eq;  // "Is < x"
    bool is_compare = false;
};

struct Stmt;
using StmtPtr = std::unique_ptr<Stmt>;
using Block = std::vector<StmtPtr>;

struct Stmt {
    StmtKind kind = StmtKind::Call;
    bool flag = false;
    bool has_else = false;
    LoopKind exit_kind = LoopKind::Any;
    VarType var_type = VarType::Variant;
    int line = 0;
    int column = 0;
    ExprPtr target, expr, expr2, expr3;
    std::vector<ExprPtr> conds;
    std::vector<Block> blocks;
    std::vector<std::vector<CaseItem>> cases;  // one item list per case clause (blocks[i])
    std::vector<ExprPtr> args;
    Block body;
};

// A name table of one scope: the variables (with declared types), and
// constants by lower-case name.
struct Scope {
    QHash<QString, int> slots;
    std::vector<QString> names;
    std::vector<VarType> types;
    QHash<QString, Value> constants;
    int add(const QString& name, VarType type)
    {
        const QString key = name.toLower();
        auto it = slots.constFind(key);
        if (it != slots.constEnd()) return it.value();
        const int s = int(names.size());
        slots.insert(key, s);
        names.push_back(name);
        types.push_back(type);
        return s;
    }
    int find(const QString& key) const { return slots.value(key, -1); }
};

struct Param {
    QString name;
    bool by_ref = false;
    VarType type = VarType::Variant;
    bool has_default = false;   // Pascal "b: Integer = 5": may be left out
    Value default_value;
};

struct Proc {
    QString name;
    QString key;
    bool is_function = false;
    int line = 0;
    int column = 0;
    std::vector<Param> params;   // slots 0 .. params.size()-1
    VarType result_type = VarType::Variant;
    int result_slot = -1;
    Scope scope;
    Block body;                  // declarations' Init/ReDim first
    const Proc* parent = nullptr;  // Pascal: the routine this one is declared in
    QHash<QString, Proc*> nested;  // Pascal: routines declared in this one, by key
    bool forward = false;          // Pascal: declared "forward", body still to come
};

struct Program {
    Language language = Language::Basic;
    QString file;
    bool option_explicit = false;
    Scope globals;
    Block main;
    std::vector<std::unique_ptr<Proc>> procs;
    QHash<QString, Proc*> proc_index;
};

}  // namespace tolvane::script
