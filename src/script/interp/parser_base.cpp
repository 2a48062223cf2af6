/*
 * Evaluates a constant declaration's expression while parsing, by recursing through the tree and
 * applying the runtime operators. Names are looked up in the routine's constants, then the
 * program's, then the language's built-in constants. An operator fault becomes a CompileError at
 * the operator's position, and any other node, such as a variable or a call, is rejected as not
 * constant.
 */
#include "script/interp/parser_base.h"

#include "script/interp/builtins.h"

namespace tolvane::script {

Value ParserBase::fold_constant(const Expr& e, const Scope* local) const
{
    switch (e.kind) {
    case ExprKind::Constant:
        return e.value;
    case ExprKind::Name: {
        // A name with arguments or parentheses is a call, not a constant.
        if (!e.args.empty() || e.has_parens) break;
        const QString key = e.name.toLower();
        if (local && local->constants.contains(key)) return local->constants.value(key);
        if (prog_.globals.constants.contains(key)) return prog_.globals.constants.value(key);
        Value v;
        if (find_constant(prog_.language, key, &v)) return v;
        break;
    }
    case ExprKind::Unary: {
        const Value a = fold_constant(*e.args[0], local);
        try {
            return e.unary == 0 ? negate(a) : logical_not(a);
        } catch (const ScriptFault& f) {
            throw CompileError{f.message, e.line, e.column};
        }
    }
    case ExprKind::Binary: {
        const Value a = fold_constant(*e.args[0], local);
        const Value b = fold_constant(*e.args[1], local);
        try {
            // Strings built while folding are limited to 1 << 20, which is 1,048,576 characters.
            return binary_op(e.op, a, b, 1 << 20);
        } catch (const ScriptFault& f) {
            throw CompileError{f.message, e.line, e.column};
        }
    }
    default:
        break;
    }
    throw CompileError{QStringLiteral("Constant expression required"), e.line, e.column};
}

}  // namespace tolvane::script
