/*
 * Runs one script in a new engine and reports how it went. A host function Out, which takes one
 * string, appends each argument to a list. The source is loaded first, and a load failure returns
 * at once with loaded false and the load error. Otherwise the engine runs, and the outcome holds
 * the run status, the run error and the collected lines joined with '|'. error_place turns an
 * error into "line:column: message" for short expectations.
 */
#include "support_script_runner.h"

#include <QStringList>

namespace tolvane::test {

ScriptOutcome run_script(const QString& source, ScriptLanguage language)
{
    ScriptOutcome out;
    ScriptEngine engine(3);
    ScriptLimits limits = engine.limits();
    limits.max_statements = 1000000;  // a faulty test program ends instead of hanging
    engine.set_limits(limits);
    QStringList lines;
    engine.library().add_function(
        QStringLiteral("Out"), QStringLiteral("S: string"), HostResultKind::None,
        [&lines](ScriptEngine&, const script::ValueList& args) {
            // Out's signature declares a single string, so args[0] is its one argument.
            lines << args[0].string_value();
            return script::Value();
        });
    // "test" is the file name that errors carry, and runtime_errors checks for it.
    out.loaded = engine.load_source(source, language, QStringLiteral("test"));
    if (!out.loaded) {
        out.error = engine.load_error();
        return out;
    }
    const ScriptRunResult r = engine.run();
    out.status = r.status;
    out.error = r.error;
    // With '|' as the joiner, Out "a" followed by Out "b" gives "a|b".
    out.output = lines.join(QLatin1Char('|'));
    return out;
}

QString error_place(const ScriptError& e)
{
    return QStringLiteral("%1:%2: %3").arg(e.line).arg(e.column).arg(e.message);
}

}  // namespace tolvane::test
