#pragma once
// Runs a compiled program: the main block, with its own globals for each run.
// Every statement and loop step checks the halt flag and the statement budget;
// calls check the call depth and the stack in use.

#include "script/interp/ast.h"
#include "script/interp/builtins.h"
#include "script/interp/memory_meter.h"

#include <atomic>

namespace tolvane {
class ScriptEngine;
}

namespace tolvane::script {

struct RunLimits {
    long long max_statements = 0;       // 0: no limit
    long long max_string = 0;
    long long max_array = 0;
    std::size_t max_stack_bytes = 0;
    int max_call_depth = 0;
    std::size_t max_memory = 0;         // bytes the run may hold in all; 0: no limit
};

// A run-time limit (statements, stack) that ends the run; On Error Resume
// Next never swallows it.
struct LimitFault : ScriptFault {
    using ScriptFault::ScriptFault;
};

// VBScript's error number for a fault: its own number, else the usual number
// for its message (11 division by zero, 13 type mismatch, ...); 5 otherwise.
int error_number(const ScriptFault& f);
// The usual text of an error number, for Err.Raise without a description.
QString error_text(int number);

// Thrown when the halt flag is seen; ends the run. Carries the place of the
// statement that saw it, so a halt by the time limit can name it.
struct HaltSignal {
    int line = 0;
    int column = 0;
};

class Interpreter {
public:
    Interpreter(const Program& program, ScriptEngine& engine, const std::atomic<bool>& halt,
                const RunLimits& limits);

    void run_main();  // throws ScriptFault or HaltSignal

private:
    enum class Flow : unsigned char { Normal, Break, Continue, Return };

    struct Frame {
        const Proc* proc = nullptr;
        std::vector<Value> values;
        std::vector<Value*> refs;
        Frame* caller = nullptr;
    };

    void tick();
    Flow exec_block(const Block& b);
    Flow exec(const Stmt& s);
    Flow exec_inner(const Stmt& s);
    Flow loop_body(const Block& body, LoopKind kind, bool* stop);
    Flow exec_for(const Stmt& s);
    Flow exec_for_each(const Stmt& s);
    Flow exec_select(const Stmt& s);
    void exec_redim(const Stmt& s);
    void visit_roots(const std::function<void(const Value&)>& visit) const;

    Value eval(const Expr& e);
    Value eval_inner(const Expr& e);
    Value& var(const Expr& e)
    {
        if (e.global) return globals_[std::size_t(e.slot)];
        if (!e.owner) return *frame_->refs[std::size_t(e.slot)];
        return outer_var(e);
    }
    Value& outer_var(const Expr& e);
    Value element(const Expr& e);
    Value element_at(const Expr& e, const Value* indexes, int n);
    void store_element(const Expr& target, const Value* indexes, int n, Value v);
    void store_into(const Expr& target, Value& base, const Value* indexes, int n, Value v);
    Value index_value(const Expr& e, const Value& base, const Value* indexes, int n);
    static const Value& field_value(const Expr& e, const Value& record);
    // Paths of elements and record fields (a[i].X, r.Pts[2]): the indexes
    // along one are evaluated first, outermost first; then the path is
    // read or written without evaluating anything.
    void path_indexes(const Expr& e, std::vector<Value>& out);
    Value read_path(const Expr& e, const Value*& indexes);
    Value& place_path(const Expr& e, const Value*& indexes);
    void store_path(const Expr& target, const Value* indexes, Value v);
    Value eval_path(const Expr& e);
    void assign(const Expr& target, Value v);
    void catch_error(const ScriptFault& f);
    void raise_error(const Stmt& s);
    Value err_property(int which) const;
    Flow exec_try(const Stmt& s);
    Value call_user(const Expr& e);
    Value call_builtin(const Expr& e);
    Value call_host(const Expr& e);

    const Program& program_;
    ScriptEngine& engine_;
    const std::atomic<bool>& halt_;
    RunLimits limits_;
    MemoryMeter memory_;
    BuiltinContext builtin_ctx_;
    std::vector<Value> globals_;
    Frame* frame_ = nullptr;
    LoopKind break_kind_ = LoopKind::Any;
    long long statements_ = 0;
    int call_depth_ = 0;
    // Basic error handling: On Error Resume Next of the running routine (each
    // call starts without it), and the Err object, shared by all routines.
    bool resume_next_ = false;
    int err_number_ = 0;
    QString err_description_;
    QString err_source_;
    std::vector<const ScriptFault*> handling_;  // errors whose Pascal except blocks run
    const char* stack_base_ = nullptr;
};

}  // namespace tolvane::script
