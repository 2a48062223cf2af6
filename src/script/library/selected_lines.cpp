/*
 * Applies one line operation to the selected editor lines of a script machine, or to the caret's
 * line when nothing is selected. run_selected_line_operation does all its editor work on the main
 * thread through run_on_main_blocking. There it publishes the operation in a mutex-guarded record,
 * builds every new line with apply_line_operation and splits each result with result_editor_lines.
 * It then writes all the lines back in one replace_lines call and clears the record. A value error
 * is caught on the main thread and raised as a script fault only after control returns to the
 * calling thread.
 */
#include "script/library/selected_lines.h"

#include "core/machine_table.h"
#include "core/main_thread.h"
#include "core/value.h"
#include "script/library/comment_delimiters.h"

#include <QRegularExpression>
#include <algorithm>
#include <mutex>
#include <optional>

namespace tolvane {

namespace {

// Guards g_record: the main thread writes it during a run, and selected_line_operation_record may
// read it from another thread.
std::mutex g_record_mutex;
LineOperation g_record;

void set_record(const LineOperation& op)
{
    std::lock_guard lock(g_record_mutex);
    g_record = op;
}

QString value_text_message(const line_text::ValueTextError& e)
{
    return QStringLiteral("'%1' is not a valid floating point value").arg(e.text);
}

}  // namespace

// Dispatches on op.code; None, or any value outside the listed codes, returns the line unchanged.
QString apply_line_operation(const LineOperation& op, const QString& line, const CommentDelimiters& d)
{
    using C = LineOperationCode;
    switch (op.code) {
    case C::Front: return op.text + line;
    case C::Remove: return line_text::remove_word(op.text, line, d);
    case C::Rear: return line + op.text;
    case C::StripSpaces: return line_text::strip_spaces(line, d);
    case C::AddSpaces: return line_text::add_spaces(line, d);
    case C::StripComment: return line_text::strip_comment(line, d);
    case C::ChangeV: return line_text::change_value(op.text, op.value1, op.value2, op.num_format, line, d);
    case C::Offset: return line_text::offset_value(op.text, op.value1, line, d);
    case C::Scale: return line_text::scale_value(op.text, op.value1, line, d);
    case C::ReplaceValue: return line_text::replace_value(op.text, op.value1, line);
    case C::Rotate: return line_text::rotate(op.value1, line, d);
    case C::None: break;
    }
    return line;
}

QStringList result_editor_lines(const QString& result)
{
    QString text = result;
    // CR LF is tested before a lone CR or LF so that "a\r\n" loses both characters; testing '\n'
    // first would leave "a\r", which splits into "a" and an empty line.
    if (text.endsWith(QLatin1String("\r\n")))
        text.chop(2);
    else if (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    return text.split(breaks);
}

void run_selected_line_operation(int script_machine, const LineOperation& op)
{
    std::optional<QString> error;
    run_on_main_blocking(script_machine, [&] {
        MachineView* view = machine_view(script_machine);
        if (!view || view->line_count() == 0)
            return;
        set_record(op);
        const CommentDelimiters d = refresh_comment_delimiters_on_main();
        const int n = view->line_count();
        // The early return guarantees n is at least 1, so the range [0, n-1] is never empty.
        const int caret = std::clamp(view->caret_line(), 0, n - 1);
        int first = view->selection_start_line();
        int last = view->selection_end_line();
        if (first < 0 || last < 0)
            first = last = caret;
        first = std::clamp(first, 0, n - 1);
        // Clamping last to at least first turns a reversed or out-of-range selection into a
        // non-empty range.
        last = std::clamp(last, first, n - 1);

        QStringList before;
        QStringList after;
        try {
            for (int k = first; k <= last; ++k) {
                const QString line = view->line(k);
                before << line;
                // One input line may split into several output lines, so after can hold more
                // entries than before.
                after << result_editor_lines(apply_line_operation(op, line, d));
            }
        } catch (const line_text::ValueTextError& e) {
            // Only the message is kept here; it is raised after the blocking call returns, and no
            // line has been replaced by then.
            error = value_text_message(e);
        }
        if (!error) {
            if (after != before)
                view->replace_lines(first, last - first + 1, after);
            if (last != first)
                view->select_lines(first, first + int(after.size()) - 1);
        }
        // The record is cleared on the error path too.
        set_record(LineOperation());
    });
    if (error)
        script::fault(*error);
}

LineOperation selected_line_operation_record()
{
    std::lock_guard lock(g_record_mutex);
    return g_record;
}

}  // namespace tolvane
