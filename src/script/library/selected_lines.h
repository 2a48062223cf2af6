#pragma once
// The selected-line operations: a line function without "_S" (Front, Scale,
// StripComment, ...) applies its operation to every line selected in the
// script machine's editor, or to the caret's line when nothing is selected,
// and writes each result back.
//
// The editor belongs to the main thread and a script may run on another, so
// a run reads the selection, computes every new line and writes them back in
// one hand-over: the operator cannot edit in between, and a line that fails
// (a value that is no number) leaves every line as it was.

#include "script/library/line_text.h"

#include <QString>
#include <QStringList>

namespace tolvane {

enum class LineOperationCode : int {
    None = 0,
    Front = 1,
    Remove = 2,
    Rear = 3,
    StripSpaces = 4,
    AddSpaces = 5,
    StripComment = 6,
    ChangeV = 7,
    Offset = 8,
    Scale = 9,
    ReplaceValue = 10,
    Rotate = 11,
};

// The operation and its arguments: `text` is the address (or the text that
// Front and Rear add), `value1` the value, factor or angle (ChangeV: the old
// value), `value2` ChangeV's new value.
struct LineOperation {
    LineOperationCode code = LineOperationCode::None;
    QString text;
    int num_format = 0;
    double value1 = 0.0;
    double value2 = 0.0;
};

// The operation applied to one line. Throws line_text::ValueTextError.
QString apply_line_operation(const LineOperation& op, const QString& line, const CommentDelimiters& d);

// The editor lines a result stands for: one trailing line end dropped (the
// stripped spaces rule ends every line with CR LF) and any other line break
// starting a line of its own.
QStringList result_editor_lines(const QString& result);

// Runs `op` over the selected lines of machine `script_machine`'s editor;
// when more than one line was selected, the new lines are selected again.
// The operation is the system's operation record while it runs and is
// cleared after. Throws script::ScriptFault when a value cannot be read
// (nothing is changed then). Nothing happens for an empty editor or while the
// machine is closing.
void run_selected_line_operation(int script_machine, const LineOperation& op);

// The system's operation record: the operation of the run in progress,
// LineOperationCode::None between runs.
LineOperation selected_line_operation_record();

}  // namespace tolvane
