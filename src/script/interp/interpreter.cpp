/*
 * Runs a parsed Program by walking its statement and expression trees. run_main records the stack
 * base, sizes the globals and runs the main block. Every statement passes through exec, which
 * checks the halt flag and the statement budget and stamps fault positions; exec_inner then
 * dispatches it. Break, Continue and Return travel back as Flow values, while errors travel as
 * ScriptFault, LimitFault and HaltSignal exceptions. Calls push Frames chained by caller through
 * frame_. The memory meter walks the globals and those frames, and a shared array is charged
 * before it is copied for a store.
 */
#include "script/interp/interpreter.h"

#include "script/host_library.h"
#include "script/script_engine.h"

#include <algorithm>
#include <functional>
#include <new>

namespace tolvane::script {

namespace {

// Pairs a VBScript error number with the text its messages start with; error_number reads the
// table by prefix and error_text by number.
struct ErrorCode {
    int number;
    const char* text;
};

// The runtime's messages and their VBScript numbers; a message may go on
// after the text (for example "Type mismatch: 'abc'").
const ErrorCode kErrorCodes[] = {
    {5, "Invalid procedure call or argument"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {9, "Subscript out of range"},
    {11, "Division by zero"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {28, "Out of stack space"},
    {94, "Invalid use of Null"},
    {451, "For Each needs an array"},
};

// A condition: Null counts as False, as in VBScript.
inline bool truth(const Value& v)
{
    // Any value other than Null counts by its to_bool.
    return !v.is_null() && v.to_bool();
}

}  // namespace

int error_number(const ScriptFault& f)
{
    // A number given to raise_error wins over the message text.
    if (f.number) return f.number;
    // Otherwise the first entry whose text starts the message decides: "Type mismatch: 'abc'"
    // gives 13. Messages beginning "Invalid date" also give 13, and any other message gives 5.
    for (const ErrorCode& c : kErrorCodes)
        if (f.message.startsWith(QLatin1String(c.text))) return c.number;
    if (f.message.startsWith(QLatin1String("Invalid date"))) return 13;
    return 5;
}

QString error_text(int number)
{
    for (const ErrorCode& c : kErrorCodes)
        if (c.number == number) return QString::fromLatin1(c.text);
    // Numbers outside the table, such as a raised 1000 with no description, get this text.
    return QStringLiteral("Unknown runtime error");
}

// The meter gets the memory limit and a callback over visit_roots, so it can walk every live
// value. Builtins share that meter and the string and array limits through builtin_ctx_.
Interpreter::Interpreter(const Program& program, ScriptEngine& engine, const std::atomic<bool>& halt,
                         const RunLimits& limits)
    : program_(program), engine_(engine), halt_(halt), limits_(limits),
      memory_(limits.max_memory, [this](const std::function<void(const Value&)>& visit) { visit_roots(visit); })
{
    builtin_ctx_.memory = &memory_;
    builtin_ctx_.language = program.language;
    builtin_ctx_.max_string = limits.max_string;
    builtin_ctx_.max_array = limits.max_array;
}

void Interpreter::run_main()
{
    // call_user measures the distance from this frame address to its own, in either direction,
    // against max_stack_bytes.
    stack_base_ = static_cast<const char*>(__builtin_frame_address(0));
    // One Empty value per declared global, indexed by slot.
    globals_.assign(program_.globals.names.size(), Value());
    exec_block(program_.main);
}

// The values a run holds: its globals and the variables of every routine
// being run.
void Interpreter::visit_roots(const std::function<void(const Value&)>& visit) const
{
    // Frames are walked from the innermost outward through caller. A by-reference parameter's
    // value lives in its caller's frame or in the globals and is visited there.
    for (const Value& v : globals_) visit(v);
    for (const Frame* f = frame_; f; f = f->caller)
        for (const Value& v : f->values) visit(v);
}

// A local of an enclosing routine, seen from a routine declared in it: the
// enclosing routine's newest frame. Nested routines can only be called from
// inside the routine that declares them, so that frame is the one whose
// declarations the caller sees.
Value& Interpreter::outer_var(const Expr& e)
{
    // Walks outward from the current frame to the first frame of e.owner and reads the slot
    // through refs, so a by-reference parameter of that routine reaches its caller's variable.
    for (Frame* f = frame_; f; f = f->caller)
        if (f->proc == e.owner) return *f->refs[std::size_t(e.slot)];
    fault(QStringLiteral("Internal error: no frame of '%1'").arg(e.owner->name));
}

inline void Interpreter::tick()
{
    // The halt flag is atomic, so it may be set while the run goes on; it is checked before every
    // statement and every loop pass. A statement budget of 0 means no limit.
    if (halt_.load(std::memory_order_relaxed))
        throw HaltSignal{};
    if (limits_.max_statements && ++statements_ > limits_.max_statements)
        throw LimitFault(QStringLiteral("Statement limit exceeded"));
}

Interpreter::Flow Interpreter::exec_block(const Block& b)
{
    for (const auto& s : b) {
        const Flow f = exec(*s);
        // The first Break, Continue or Return stops the block and goes up to the loop or call that
        // handles it.
        if (f != Flow::Normal) return f;
    }
    return Flow::Normal;
}

Interpreter::Flow Interpreter::exec(const Stmt& s)
{
    try {
        tick();
        return exec_inner(s);
    } catch (LimitFault& f) {
        // Positions are filled only while still 0, so a deeper position set first stays.
        if (f.line == 0) {
            f.line = s.line;
            f.column = s.column;
        }
        // A LimitFault goes on up with its position and never reaches the Resume Next handling
        // below.
        throw;
    } catch (ScriptFault& f) {
        if (f.line == 0) {
            f.line = s.line;
            f.column = s.column;
        }
        // On Error Resume Next: the error goes to Err and the run goes on
        // with the next statement. A halt is no ScriptFault and passes.
        if (!resume_next_) throw;
        // The failing statement stops where it faulted, and whatever it changed before that stays
        // changed.
        catch_error(f);
        return Flow::Normal;
    } catch (HaltSignal& h) {
        if (h.line == 0) {
            h.line = s.line;
            h.column = s.column;
        }
        throw;
    }
}

// Runs one pass of a loop body; *stop is set when the loop must end.
Interpreter::Flow Interpreter::loop_body(const Block& body, LoopKind kind, bool* stop)
{
    // The tick here counts each pass, so even a loop with an empty body meets the halt flag and
    // the statement budget.
    tick();
    const Flow f = exec_block(body);
    *stop = false;
    switch (f) {
    case Flow::Normal:
    case Flow::Continue:
        return Flow::Normal;
    case Flow::Break:
        *stop = true;
        // An Exit is caught by a loop of its own kind, or by the innermost loop when break_kind_
        // is Any. Otherwise it keeps going up, so a Break whose kind is not For passes through a
        // For loop and ends the next loop of its kind.
        if (break_kind_ == LoopKind::Any || break_kind_ == kind) return Flow::Normal;
        return f;
    // Return ends every loop on the way out of the routine.
    case Flow::Return:
        *stop = true;
        return f;
    }
    return f;
}

Interpreter::Flow Interpreter::exec_inner(const Stmt& s)
{
    switch (s.kind) {
    case StmtKind::Assign:
        assign(*s.target, eval(*s.expr));
        return Flow::Normal;
    case StmtKind::Call:
        eval(*s.expr);
        return Flow::Normal;
    case StmtKind::If:
        // conds[i] guards blocks[i]; one block more than there are conditions is the Else.
        for (std::size_t i = 0; i < s.conds.size(); ++i)
            if (truth(eval(*s.conds[i]))) return exec_block(s.blocks[i]);
        if (s.blocks.size() > s.conds.size()) return exec_block(s.blocks.back());
        return Flow::Normal;
    case StmtKind::For:
        return exec_for(s);
    case StmtKind::ForEach:
        return exec_for_each(s);
    case StmtKind::While:
        for (;;) {
            // s.flag is the condition value that ends the loop, so one statement kind serves both
            // the while and the until forms; the test comes before each pass.
            if (truth(eval(*s.expr)) == s.flag) return Flow::Normal;
            bool stop;
            const Flow f = loop_body(s.body, s.exit_kind, &stop);
            if (stop) return f;
        }
    case StmtKind::DoLoop:
        for (;;) {
            bool stop;
            const Flow f = loop_body(s.body, s.exit_kind, &stop);
            if (stop) return f;
            // Here the test comes after each pass, and with no condition only an Exit ends the
            // loop.
            if (s.expr && truth(eval(*s.expr)) == s.flag) return Flow::Normal;
        }
    case StmtKind::Select:
        return exec_select(s);
    case StmtKind::Exit:
        if (s.exit_kind == LoopKind::Proc) {
            // An Exit with a value stores it, converted to the result type, in the routine's
            // result slot before returning.
            if (s.expr && frame_ && frame_->proc->result_slot >= 0) {
                Value& r = *frame_->refs[std::size_t(frame_->proc->result_slot)];
                r = eval(*s.expr).converted(frame_->proc->result_type);
            }
            return Flow::Return;
        }
        // loop_body reads break_kind_ to tell which loop this Exit ends.
        break_kind_ = s.exit_kind;
        return Flow::Break;
    case StmtKind::Continue:
        return Flow::Continue;
    case StmtKind::ReDim:
        exec_redim(s);
        return Flow::Normal;
    case StmtKind::Init:
        // Resets the variable to the default of its declared type.
        var(*s.target) = default_value(s.var_type);
        return Flow::Normal;
    case StmtKind::OnError:
        // s.flag turns Resume Next on or off, and either way the Err values are cleared.
        resume_next_ = s.flag;
        err_number_ = 0;
        err_description_.clear();
        err_source_.clear();
        return Flow::Normal;
    case StmtKind::Try:
        return exec_try(s);
    case StmtKind::Raise:
        // With an expression, its text becomes a new ScriptFault. Without one, the exception being
        // handled (the innermost in handling_) is thrown again as a copy.
        if (s.expr) throw ScriptFault(eval(*s.expr).to_string());
        if (handling_.empty()) fault(QStringLiteral("'raise' without an exception outside an except block"));
        throw ScriptFault(*handling_.back());
    case StmtKind::ErrMethod:
        // With s.flag the statement raises through raise_error, which always throws; otherwise it
        // clears the Err values.
        if (s.flag) raise_error(s);
        err_number_ = 0;
        err_description_.clear();
        err_source_.clear();
        return Flow::Normal;
    }
    return Flow::Normal;
}

// A time limit, a stop or a run-time limit passes both kinds of block: no
// handler and no finally block runs for them.
Interpreter::Flow Interpreter::exec_try(const Stmt& s)
{
    // With s.flag the second block is a finally block. It runs after a normal end, and after a
    // ScriptFault before that fault goes on. A Break or Return from it overrides the body's flow.
    if (s.flag) {
        Flow f;
        try {
            f = exec_block(s.body);
        } catch (LimitFault&) {
            throw;
        } catch (ScriptFault&) {
            exec_block(s.blocks[0]);
            throw;
        }
        const Flow g = exec_block(s.blocks[0]);
        return g != Flow::Normal ? g : f;
    }
    // Otherwise the second block is an except handler. A ScriptFault is caught, its message is
    // stored in the target if there is one, and the fault is pushed on handling_ while the handler
    // runs, so a bare raise can throw it again.
    try {
        return exec_block(s.body);
    } catch (LimitFault&) {
        throw;
    } catch (ScriptFault& e) {
        if (s.target) assign(*s.target, Value(e.message));
        handling_.push_back(&e);
        // Pop takes the entry off even when the handler itself throws.
        struct Pop {
            std::vector<const ScriptFault*>& v;
            ~Pop() { v.pop_back(); }
        } pop{handling_};
        return exec_block(s.blocks[0]);
    }
}

void Interpreter::catch_error(const ScriptFault& f)
{
    err_number_ = error_number(f);
    err_description_ = f.message;
    // The source is the one given to a raise with a number; otherwise it is the program's file.
    err_source_ = f.number && !f.source.isEmpty() ? f.source : program_.file;
}

void Interpreter::raise_error(const Stmt& s)
{
    const long long number = eval(*s.args[0]).to_integer();
    // Only numbers 1 to 65535 can be raised; any other faults with error 5.
    if (number <= 0 || number > 65535) fault(QStringLiteral("Invalid procedure call or argument"));
    ScriptFault f{QString(), int(number)};
    if (s.args.size() > 1) f.source = eval(*s.args[1]).to_string();
    // The arguments in order: number, source, description. Without a description, the table's text
    // for the number is used.
    f.message = s.args.size() > 2 ? eval(*s.args[2]).to_string() : error_text(int(number));
    throw f;
}

// 0 gives the number, 1 the description, and any other value the source.
Value Interpreter::err_property(int which) const
{
    switch (which) {
    case 0: return Value(err_number_);
    case 1: return Value(err_description_);
    default: return Value(err_source_);
    }
}

Interpreter::Flow Interpreter::exec_for(const Stmt& s)
{
    // The bounds and the step are evaluated once, before the first pass.
    const Value from = eval(*s.expr).to_number();
    const Value to = eval(*s.expr2).to_number();
    // With no step, s.flag selects -1 for the counting-down form; otherwise the step is 1.
    const Value step = s.expr3 ? eval(*s.expr3).to_number() : Value(s.flag ? -1 : 1);
    // A step of 0 counts as upward.
    const bool down = step.is_integer() ? step.int_value() < 0 : step.to_double() < 0;
    assign(*s.target, from);
    for (;;) {
        // The variable is read again on each pass, so a body that changes it moves the loop. After
        // the end it holds the first value past the bound: For 1 To 3 runs 1, 2 and 3 and leaves
        // 4.
        const Value current = var(*s.target).to_number();
        const int c = compare_values(current, to);
        if (down ? c < 0 : c > 0) return Flow::Normal;
        bool stop;
        const Flow f = loop_body(s.body, LoopKind::For, &stop);
        if (stop) return f;
        Value& v = var(*s.target);
        // If integer steps on an integer variable give a sum that is no longer an integer, the
        // variable keeps its last value and the loop ends.
        const Value next = binary_op(BinOp::Add, v.to_number(), step, 0);
        // A loop that counts past the largest integer ends instead of overflowing.
        if (!next.is_integer() && v.is_integer() && step.is_integer()) return Flow::Normal;
        assign(*s.target, next);
    }
}

Interpreter::Flow Interpreter::exec_for_each(const Stmt& s)
{
    const Value collection = eval(*s.expr);
    if (!collection.is_array())
        fault(QStringLiteral("For Each needs an array"));
    const std::shared_ptr<ValueArray> items = collection.array();  // a copy, so the body may change the variable
    for (const Value& item : items->items) {
        assign(*s.target, item);
        bool stop;
        const Flow f = loop_body(s.body, LoopKind::For, &stop);
        if (stop) return f;
    }
    return Flow::Normal;
}

Interpreter::Flow Interpreter::exec_select(const Stmt& s)
{
    // A Null selector matches no case and goes to the Else if there is one.
    const Value v = eval(*s.expr);
    for (std::size_t i = 0; i < s.cases.size() && !v.is_null(); ++i) {
        for (const CaseItem& item : s.cases[i]) {
            bool match;
            // Case values are evaluated in order only until one matches. is_compare applies is_op
            // to the selector and the value, a hi bound makes an inclusive range, and otherwise
            // values_equal decides.
            if (item.is_compare)
                match = binary_op(item.is_op, v, eval(*item.lo), 0).to_bool();
            else if (item.hi)
                match = compare_values(v, eval(*item.lo)) >= 0 && compare_values(v, eval(*item.hi)) <= 0;
            else
                match = values_equal(v, eval(*item.lo));
            // The first matching case wins, and later cases are not tested.
            if (match) return exec_block(s.blocks[i]);
        }
    }
    if (s.has_else) return exec_block(s.blocks.back());
    return Flow::Normal;
}

void Interpreter::exec_redim(const Stmt& s)
{
    std::vector<int> lower, upper;
    // args holds lower and upper bound pairs, one pair per dimension.
    for (std::size_t i = 0; i + 1 < s.args.size(); i += 2) {
        lower.push_back(eval(*s.args[i]).to_int32());
        upper.push_back(eval(*s.args[i + 1]).to_int32());
    }
    if (lower.empty()) {  // a dynamic array without elements yet
        lower.push_back(0);
        upper.push_back(-1);
    }
    // The new array is charged before it is made; with Preserve the old one
    // is still held while the elements are copied.
    double elements = 1;
    // The count uses double so a huge product of dimensions cannot wrap, and each dimension counts
    // at least 0: ReDim a(1 To 10, 0 To 4) has 50 elements and is charged 50 * kElementBytes.
    for (std::size_t d = 0; d < lower.size(); ++d) elements *= std::max(0.0, double(upper[d]) - lower[d] + 1);
    // A count above max_array is not charged here; make_array gets the same limit.
    if (elements <= double(limits_.max_array))
        memory_.charge(std::size_t(elements) * MemoryMeter::kElementBytes);
    Value& target = var(*s.target);
    auto fresh = make_array(lower, upper, s.var_type, limits_.max_array);
    // A large array costs statements of the budget, so a loop of them ends too.
    if (limits_.max_statements) statements_ += (long long)(fresh->items.size() / 64);
    if (s.expr3) {  // an array of records: each element a fresh record
        // The record is evaluated once, and every element is set to it.
        const Value record = eval(*s.expr3);
        for (Value& item : fresh->items) item = record;
    }
    // Preserve applies only when the variable already holds an array; otherwise the fresh array
    // simply replaces whatever it held.
    if (s.flag && target.is_array()) {
        const ValueArray& old = *target.array();
        if (old.dimensions() != fresh->dimensions())
            fault(QStringLiteral("ReDim Preserve cannot change the number of dimensions"));
        // The old element type is kept.
        fresh->element_type = old.element_type;
        const int dims = old.dimensions();
        std::vector<Value> index(static_cast<std::size_t>(dims));
        // Each old flat offset is split into indexes with the last dimension varying fastest: with
        // counts 3 and 2 from lower bound 0, offset 3 is (1, 1). Elements outside the new bounds
        // are dropped.
        for (std::size_t off = 0; off < old.items.size(); ++off) {
            std::size_t rest = off;
            bool inside = true;
            for (int d = dims - 1; d >= 0; --d) {
                const int i = old.lower[d] + int(rest % std::size_t(old.count[d]));
                rest /= std::size_t(old.count[d]);
                if (i < fresh->lower[d] || i > fresh->upper(d)) inside = false;
                index[std::size_t(d)] = Value(i);
            }
            if (inside) fresh->items[fresh->offset(index.data(), dims)] = old.items[off];
        }
    }
    target = Value(std::move(fresh));
}

Value Interpreter::eval(const Expr& e)
{
    try {
        return eval_inner(e);
    } catch (ScriptFault& f) {
        // Only a position not yet set is filled, so the innermost expression's position stays.
        if (f.line == 0) {
            f.line = e.line;
            f.column = e.column;
        }
        throw;
    }
}

Value Interpreter::element(const Expr& e)
{
    const int n = int(e.args.size()) - 1;
    // Up to four indexes live in idx; more go into many.
    Value idx[4];
    std::vector<Value> many;
    Value* indexes = idx;
    if (n > 4) { many.resize(std::size_t(n)); indexes = many.data(); }
    for (int i = 0; i < n; ++i) indexes[i] = eval(*e.args[std::size_t(i) + 1]);
    return element_at(e, indexes, n);
}

Value Interpreter::element_at(const Expr& e, const Value* indexes, int n)
{
    return index_value(e, var(*e.args[0]), indexes, n);  // after the indexes, which may call code that changes it
}

Value Interpreter::index_value(const Expr& e, const Value& b, const Value* indexes, int n)
{
    if (b.is_array()) {
        const ValueArray& arr = *b.array();
        return arr.items[arr.offset(indexes, n)];
    }
    // A string with one index gives its character, counting from 1; an index out of range faults
    // with error 9.
    if (b.is_string() && n == 1) {
        const long long i = indexes[0].to_integer();
        if (i < 1 || i > b.string_value().size()) fault(QStringLiteral("Subscript out of range"));
        return Value(QString(b.string_value()[qsizetype(i - 1)]));
    }
    fault(QStringLiteral("Type mismatch: '%1' is not an array").arg(e.args[0]->name));
}

const Value& Interpreter::field_value(const Expr& e, const Value& record)
{
    const Value& r = record.is_empty() ? e.value : record;  // an element not set yet: a fresh record
    // A record is an array of its fields, and e.slot is the field's place in it; anything else
    // faults with error 13.
    if (!r.is_array() || std::size_t(e.slot) >= r.array()->items.size())
        fault(QStringLiteral("Type mismatch: no record with the field '%1'").arg(e.name));
    return r.array()->items[std::size_t(e.slot)];
}

// Collects the index values of a path in the order read_path and place_path use them, innermost
// base first: for a[i].b[j] they are i, then j. All the indexes are evaluated before any part of
// the path is read.
void Interpreter::path_indexes(const Expr& e, std::vector<Value>& out)
{
    if (e.kind == ExprKind::Element) {
        path_indexes(*e.args[0], out);
        for (std::size_t i = 1; i < e.args.size(); ++i) out.push_back(eval(*e.args[i]));
    } else if (e.kind == ExprKind::Member) {
        path_indexes(*e.args[0], out);
    }
}

Value Interpreter::read_path(const Expr& e, const Value*& indexes)
{
    switch (e.kind) {
    case ExprKind::Variable:
        return var(e);
    case ExprKind::Element: {
        const Value base = read_path(*e.args[0], indexes);
        const int n = int(e.args.size()) - 1;
        // Each Element level uses its own n indexes and moves the cursor on for the levels outside
        // it.
        const Value* mine = indexes;
        indexes += n;
        return index_value(e, base, mine, n);
    }
    case ExprKind::Member:
        return field_value(e, read_path(*e.args[0], indexes));
    default:
        // The path's base is some other expression, evaluated as usual.
        return eval(e);
    }
}

// Returns a reference into the stored value itself. own_array is called on every array on the way,
// and the array's size is charged first when another value still shares it.
Value& Interpreter::place_path(const Expr& e, const Value*& indexes)
{
    switch (e.kind) {
    case ExprKind::Variable:
        return var(e);
    case ExprKind::Element: {
        Value& base = place_path(*e.args[0], indexes);
        const int n = int(e.args.size()) - 1;
        const Value* mine = indexes;
        indexes += n;
        if (!base.is_array()) fault(QStringLiteral("Type mismatch: '%1' is not an array").arg(e.name));
        if (base.array().use_count() > 1) memory_.charge(value_heap_bytes(base));  // copied before the change
        ValueArray& arr = base.own_array();
        return arr.items[arr.offset(mine, n)];
    }
    case ExprKind::Member: {
        Value& base = place_path(*e.args[0], indexes);
        if (base.is_empty()) base = e.value;  // an element not set yet becomes a fresh record
        if (!base.is_array() || std::size_t(e.slot) >= base.array()->items.size())
            fault(QStringLiteral("Type mismatch: no record with the field '%1'").arg(e.name));
        if (base.array().use_count() > 1) memory_.charge(value_heap_bytes(base));
        return base.own_array().items[std::size_t(e.slot)];
    }
    default:
        fault(QStringLiteral("Cannot assign to this expression"));
    }
}

void Interpreter::store_path(const Expr& target, const Value* indexes, Value v)
{
    if (target.kind == ExprKind::Member) {
        Value& slot = place_path(target, indexes);
        // A field of a declared type converts the value; a Variant field takes it as it is.
        slot = target.var_type == VarType::Variant ? std::move(v) : v.converted(target.var_type);
        return;
    }
    // For an element, the base is placed first and store_into writes the slot with the remaining
    // indexes.
    Value& base = place_path(*target.args[0], indexes);
    store_into(target, base, indexes, int(target.args.size()) - 1, std::move(v));
}

Value Interpreter::eval_path(const Expr& e)
{
    std::vector<Value> indexes;
    // The indexes are evaluated first, then the path is read.
    path_indexes(e, indexes);
    const Value* p = indexes.data();
    return read_path(e, p);
}

void Interpreter::assign(const Expr& target, Value v)
{
    switch (target.kind) {
    case ExprKind::Variable:
        // A typed variable converts the value on the way in; a Variant keeps it as it is.
        if (target.var_type == VarType::Variant) var(target) = std::move(v);
        else var(target) = v.converted(target.var_type);
        return;
    case ExprKind::Member:
    case ExprKind::Element: {
        // Every field store, and every element whose base is not a plain variable, goes through
        // path_indexes and store_path.
        if (target.kind == ExprKind::Member || target.args[0]->kind != ExprKind::Variable) {
            // A Value may convert on its way in: converted before the path is walked.
            std::vector<Value> indexes;
            path_indexes(target, indexes);
            store_path(target, indexes.data(), std::move(v));
            return;
        }
        const int n = int(target.args.size()) - 1;
        std::vector<Value> indexes(static_cast<std::size_t>(n));
        // The indexes are evaluated before store_element fetches the variable, since evaluating
        // them may change it.
        for (int i = 0; i < n; ++i) indexes[std::size_t(i)] = eval(*target.args[std::size_t(i) + 1]);
        store_element(target, indexes.data(), n, std::move(v));
        return;
    }
    case ExprKind::HostProperty:
        // A host property gets the value converted to its declared type and stores it through the
        // engine.
        target.property->set(engine_, convert_host_argument(v, target.property->type));
        return;
    default:
        fault(QStringLiteral("Cannot assign to this expression"));
    }
}

void Interpreter::store_element(const Expr& target, const Value* indexes, int n, Value v)
{
    store_into(target, var(*target.args[0]), indexes, n, std::move(v));
}

void Interpreter::store_into(const Expr& target, Value& base, const Value* indexes, int n, Value v)
{
    {
        if (base.is_array()) {
            // The element is converted to the array's element type unless that type is Variant.
            if (base.array().use_count() > 1) memory_.charge(value_heap_bytes(base));  // copied before the change
            ValueArray& arr = base.own_array();
            Value& slot = arr.items[arr.offset(indexes, n)];
            slot = arr.element_type == VarType::Variant ? std::move(v) : v.converted(arr.element_type);
            return;
        }
        // A string element is one character, counting from 1. The value must be a single
        // character, and the changed string is stored back as a new value.
        if (base.is_string() && n == 1) {
            const long long i = indexes[0].to_integer();
            QString s = base.string_value();
            if (i < 1 || i > s.size()) fault(QStringLiteral("Subscript out of range"));
            const QString c = v.to_string();
            if (c.size() != 1) fault(QStringLiteral("Type mismatch: a single character is needed"));
            s[qsizetype(i - 1)] = c[0];
            base = Value(std::move(s));
            return;
        }
        fault(QStringLiteral("Type mismatch: '%1' is not an array").arg(target.args[0]->name));
    }
}

Value Interpreter::eval_inner(const Expr& e)
{
    switch (e.kind) {
    case ExprKind::Constant:
        return e.value;
    case ExprKind::Variable:
        return var(e);
    case ExprKind::Element:
        // Elements of plain variables take the faster element path; the others walk the whole
        // path.
        if (e.args[0]->kind != ExprKind::Variable) return eval_path(e);
        return element(e);
    case ExprKind::Member:
        return eval_path(e);
    case ExprKind::Unary: {
        const Value a = eval(*e.args[0]);
        // unary 0 is negation; any other value is logical not.
        return e.unary == 0 ? negate(a) : logical_not(a);
    }
    case ExprKind::Binary: {
        Value a = eval(*e.args[0]);
        // Short-circuiting applies only when the left value is a Boolean; with any other value
        // both sides are evaluated and binary_op decides.
        if (e.short_circuit && a.type() == ValueType::Boolean) {
            if (e.op == BinOp::And && !a.bool_value()) return Value(false);
            if (e.op == BinOp::Or && a.bool_value()) return Value(true);
        }
        const Value b = eval(*e.args[1]);
        // A long joined string is charged before it is made.
        if ((e.op == BinOp::Concat || e.op == BinOp::Add) && (a.is_string() || b.is_string())) {
            const qsizetype n = (a.is_string() ? a.string_value().size() : 0) + (b.is_string() ? b.string_value().size() : 0);
            // Only results of 512 characters or more, up to max_string, are charged, at
            // sizeof(QChar) per character: joining 600 and 400 characters charges 2000 bytes.
            // Longer results go to binary_op with the same max_string.
            if (n >= 512 && n <= limits_.max_string) memory_.charge(std::size_t(n) * sizeof(QChar));
            return binary_op(e.op, a, b, limits_.max_string);
        }
        return binary_op(e.op, a, b, limits_.max_string);
    }
    case ExprKind::CallUser:
        return call_user(e);
    case ExprKind::CallBuiltin:
        return call_builtin(e);
    case ExprKind::CallHost:
        return call_host(e);
    case ExprKind::HostProperty:
        return e.property->get(engine_);
    case ExprKind::ErrProperty:
        return err_property(e.unary);
    // Tests set membership: ranges are inclusive, the items are tried in order, and the first
    // match ends the test with True.
    case ExprKind::InSet: {
        const Value v = eval(*e.args[0]);
        for (std::size_t i = 1; i < e.args.size(); ++i) {
            const Expr& item = *e.args[i];
            if (item.kind == ExprKind::Range) {
                if (compare_values(v, eval(*item.args[0])) >= 0 && compare_values(v, eval(*item.args[1])) <= 0)
                    return Value(true);
            } else if (values_equal(v, eval(item))) {
                return Value(true);
            }
        }
        return Value(false);
    }
    default:
        break;
    }
    fault(QStringLiteral("Internal error: unresolved expression"));
}

Value Interpreter::call_user(const Expr& e)
{
    const Proc& proc = *e.proc;
    // Depth and stack use are checked before the frame is built. The fault is a LimitFault, which
    // neither exec_try nor Resume Next in exec stops.
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    const std::size_t used = std::size_t(stack_base_ > here ? stack_base_ - here : here - stack_base_);
    if (call_depth_ >= limits_.max_call_depth || used > limits_.max_stack_bytes)
        throw LimitFault(QStringLiteral("Out of stack space (calls nested too deeply)"));

    Frame frame;
    frame.proc = &proc;
    frame.caller = frame_;
    // One value per name in the routine's scope. Parameters take the first slots, and refs start
    // out pointing at the frame's own values.
    const std::size_t slots = proc.scope.names.size();
    frame.values.resize(slots);
    frame.refs.resize(slots);
    for (std::size_t i = 0; i < slots; ++i) frame.refs[i] = &frame.values[i];
    // An array element passed by reference: its value goes in, and back to
    // the same element (indexes evaluated once) when the call returns.
    struct WriteBack {
        std::size_t param;
        const Expr* arg;
        std::vector<Value> indexes;
        bool path = false;  // a record field or an element of one
    };
    std::vector<WriteBack> write_backs;
    for (std::size_t i = 0; i < proc.params.size(); ++i) {
        const Param& p = proc.params[i];
        // An argument left out takes the parameter's default.
        if (i >= e.args.size()) {  // left out: its default value
            frame.values[i] = p.default_value;
            continue;
        }
        const Expr& arg = *e.args[i];
        // A plain variable passed by reference is aliased: the parameter's ref points at the
        // caller's storage, so changes show at once. An argument marked by_value is always passed
        // as a value.
        if (p.by_ref && !arg.by_value && arg.kind == ExprKind::Variable) {
            frame.refs[i] = &var(arg);
        } else if (p.by_ref && !arg.by_value &&
                   (arg.kind == ExprKind::Member ||
                    (arg.kind == ExprKind::Element && arg.args[0]->kind != ExprKind::Variable))) {
            // A field or nested element passed by reference has its indexes evaluated once; its
            // value is read in, then written back through store_path after the call.
            WriteBack w{i, &arg, {}, true};
            path_indexes(arg, w.indexes);
            const Value* q = w.indexes.data();
            Value v = read_path(arg, q);
            frame.values[i] = p.type == VarType::Variant ? std::move(v) : v.converted(p.type);
            write_backs.push_back(std::move(w));
        } else if (p.by_ref && !arg.by_value && arg.kind == ExprKind::Element) {
            WriteBack w{i, &arg, {}};
            const int n = int(arg.args.size()) - 1;
            for (int k = 0; k < n; ++k) w.indexes.push_back(eval(*arg.args[std::size_t(k) + 1]));
            Value v = element_at(arg, w.indexes.data(), n);
            frame.values[i] = p.type == VarType::Variant ? std::move(v) : v.converted(p.type);
            // A character of a string goes in, but the value is written back only when the base is
            // an array.
            if (var(*arg.args[0]).is_array()) write_backs.push_back(std::move(w));
        } else {
            // By-value arguments are converted to the parameter type unless that type is Variant.
            Value v = eval(arg);
            frame.values[i] = p.type == VarType::Variant ? std::move(v) : v.converted(p.type);
        }
    }
    {
        // Enter makes the new frame current, turns Resume Next off for the callee and counts the
        // depth. Its destructor restores all three even when a fault leaves the call, so the
        // caller's On Error state applies again.
        struct Enter {
            Interpreter& in;
            Frame* saved;
            bool saved_resume;
            Enter(Interpreter& i, Frame* f) : in(i), saved(i.frame_), saved_resume(i.resume_next_)
            {
                in.frame_ = f;
                in.resume_next_ = false;
                ++in.call_depth_;
            }
            ~Enter()
            {
                in.frame_ = saved;
                in.resume_next_ = saved_resume;
                --in.call_depth_;
            }
        } enter(*this, &frame);
        exec_block(proc.body);
    }
    // Write-backs run only after a normal return; a fault leaves the caller's elements as they
    // were.
    for (WriteBack& w : write_backs) {
        if (w.path) store_path(*w.arg, w.indexes.data(), std::move(frame.values[w.param]));
        else store_element(*w.arg, w.indexes.data(), int(w.indexes.size()), std::move(frame.values[w.param]));
    }
    // A routine without a result slot returns Empty.
    if (proc.result_slot >= 0) return std::move(frame.values[std::size_t(proc.result_slot)]);
    return {};
}

Value Interpreter::call_builtin(const Expr& e)
{
    const Builtin& b = *e.builtin;
    ValueList args;
    args.reserve(e.args.size());
    // All the arguments are evaluated before the builtin runs.
    for (const auto& a : e.args) args.push_back(eval(*a));
    Value result = b.fn(builtin_ctx_, args);
    // The result is charged to the run's memory total.
    memory_.charge_value(result);
    // A builtin with a by-reference argument has changed that argument in args. The value is
    // assigned back to the argument expression, if one was given.
    if (b.ref_arg >= 0 && b.ref_arg < int(args.size()))
        assign(*e.args[std::size_t(b.ref_arg)], std::move(args[std::size_t(b.ref_arg)]));
    return result;
}

Value Interpreter::call_host(const Expr& e)
{
    const HostFunction& f = *e.host;
    ValueList args;
    args.reserve(e.args.size());
    // Each argument is converted to the host parameter's declared type.
    for (std::size_t i = 0; i < e.args.size(); ++i)
        args.push_back(convert_host_argument(eval(*e.args[i]), f.params[i].type));
    Value result = f.body(engine_, args);
    memory_.charge_value(result);
    // The declared result kind decides the result: None gives Empty, Integer converts the result,
    // and Variant passes it through.
    switch (f.result) {
    case HostResultKind::None: return {};
    case HostResultKind::Integer: return Value(result.to_integer());
    case HostResultKind::Variant: return result;
    }
    return result;
}

}  // namespace tolvane::script
