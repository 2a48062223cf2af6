// Script functions of line text and numbers: the "_S" forms take a line and
// return the new one; the forms without "_S" read the caret's line of the
// script machine's editor or run as selected-line operations on it.

#include "core/machine_table.h"
#include "core/main_thread.h"
#include "script/host_library.h"
#include "script/library/comment_delimiters.h"
#include "script/library/line_text.h"
#include "script/library/number_formats.h"
#include "script/library/script_design_ops.h"
#include "script/library/selected_lines.h"
#include "script/script_engine.h"

#include <limits>

namespace tolvane {

namespace {

using script::Value;
using script::ValueList;
using C = LineOperationCode;

// Argument readers: str and num convert whatever the script passed into text or a double.
QString str(const ValueList& a, std::size_t i) { return a[i].to_string(); }
double num(const ValueList& a, std::size_t i) { return a[i].to_double(); }
int whole(const ValueList& a, std::size_t i)
{
    const long long v = a[i].to_integer();
    // Clamps into int range, so 5000000000 becomes INT_MAX instead of wrapping.
    return int(std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The delimiters are fetched anew on each call that uses them.
CommentDelimiters delimiters(ScriptEngine& e) { return refresh_comment_delimiters(e.tag()); }

// The text of the caret's line and the delimiters in force, read in one
// hand-over; an empty line when the editor is empty.
struct CaretLine {
    QString text;
    CommentDelimiters delimiters;
};

CaretLine caret_line(ScriptEngine& e)
{
    const int m = e.tag();
    // Called here only for its own checks; its result is not used.
    script_machine(e);
    CaretLine out;
    // Starts from the delimiters already in force, then takes the main thread's refresh inside the
    // hand-over.
    out.delimiters = comment_delimiters_in_force();
    run_on_main_blocking(m, [&] {
        out.delimiters = refresh_comment_delimiters_on_main();
        // A missing view or an empty editor leaves text empty, and a caret past the end reads the
        // last line.
        if (MachineView* v = machine_view(m); v && v->line_count() > 0)
            out.text = v->line(std::clamp(v->caret_line(), 0, v->line_count() - 1));
    });
    return out;
}

// Scale and offset report a value that is no number as a script error.
template <typename Edit>
QString reading_value(Edit edit)
{
    // Turns a ValueTextError into a script fault. Scaling X in "G1 X1+2" reports "'1+2' is not a
    // valid floating point value".
    try {
        return edit();
    } catch (const line_text::ValueTextError& err) {
        script::fault(QStringLiteral("'%1' is not a valid floating point value").arg(err.text));
    }
}

Value selected(ScriptEngine& e, LineOperation op)
{
    script_machine(e);
    // The operation runs on the machine's selected lines, and the script gets an empty value back.
    run_selected_line_operation(e.tag(), op);
    return Value();
}

// Text, values and format default to empty and zero for the operations that do not use them.
LineOperation operation(C code, QString text = {}, double value1 = 0, double value2 = 0, int num_format = 0)
{
    LineOperation op;
    op.code = code;
    op.text = std::move(text);
    op.value1 = value1;
    op.value2 = value2;
    op.num_format = num_format;
    return op;
}

}  // namespace

// The _S forms work only on their arguments and touch no editor. The forms without _S either read
// the caret's line through caret_line or hand a LineOperation to selected.
void register_line_text_functions(HostLibrary& library)
{
    const auto none = HostResultKind::None;
    const auto variant = HostResultKind::Variant;
    using namespace line_text;

    // Values, addresses and comments.
    library.add_function("GetValue_S", "Address: string; S: string", variant, [](ScriptEngine& e, const ValueList& a) {
        // The delimiters are the only machine state this reads.
        return Value(get_value(str(a, 0), str(a, 1), delimiters(e)));
    });
    library.add_function("GetValue", "Address: string", variant, [](ScriptEngine& e, const ValueList& a) {
        const CaretLine c = caret_line(e);
        return Value(get_value(str(a, 0), c.text, c.delimiters));
    });
    library.add_function("HasAddress_S", "Address: string; Line: string", variant,
                         [](ScriptEngine& e, const ValueList& a) {
                             return Value(has_address(str(a, 0), str(a, 1), delimiters(e)));
                         });
    library.add_function("HasAddress", "Address: string", variant, [](ScriptEngine& e, const ValueList& a) {
        const CaretLine c = caret_line(e);
        return Value(has_address(str(a, 0), c.text, c.delimiters));
    });
    library.add_function("GetComment_S", "Line: string", variant, [](ScriptEngine& e, const ValueList& a) {
        return Value(comment(str(a, 0), delimiters(e)));
    });
    library.add_function("GetComment", "", variant, [](ScriptEngine& e, const ValueList&) {
        const CaretLine c = caret_line(e);
        return Value(comment(c.text, c.delimiters));
    });

    // Line edits: the "_S" form and the selected-line operation.
    library.add_function("StripComment_S", "Line: string", variant, [](ScriptEngine& e, const ValueList& a) {
        return Value(strip_comment(str(a, 0), delimiters(e)));
    });
    library.add_function("StripComment", "", none,
                         [](ScriptEngine& e, const ValueList&) { return selected(e, operation(C::StripComment)); });
    library.add_function("StripSpaces_S", "Line: string", variant, [](ScriptEngine& e, const ValueList& a) {
        return Value(strip_spaces(str(a, 0), delimiters(e)));
    });
    library.add_function("StripSpaces", "", none,
                         [](ScriptEngine& e, const ValueList&) { return selected(e, operation(C::StripSpaces)); });
    library.add_function("AddSpaces_S", "Line: string", variant, [](ScriptEngine& e, const ValueList& a) {
        return Value(add_spaces(str(a, 0), delimiters(e)));
    });
    library.add_function("AddSpaces", "", none,
                         [](ScriptEngine& e, const ValueList&) { return selected(e, operation(C::AddSpaces)); });
    library.add_function("Front_S", "S: string; Line: string", variant,
                         [](ScriptEngine&, const ValueList& a) { return Value(str(a, 0) + str(a, 1)); });
    library.add_function("Front", "f: string", none, [](ScriptEngine& e, const ValueList& a) {
        return selected(e, operation(C::Front, str(a, 0)));
    });
    library.add_function("Rear_S", "S: string; Line: string", variant,
                         [](ScriptEngine&, const ValueList& a) { return Value(str(a, 1) + str(a, 0)); });
    library.add_function("Rear", "r: string", none, [](ScriptEngine& e, const ValueList& a) {
        return selected(e, operation(C::Rear, str(a, 0)));
    });
    library.add_function("Remove_S", "Address: string; Line: string", variant, [](ScriptEngine& e, const ValueList& a) {
        return Value(remove_word(str(a, 0), str(a, 1), delimiters(e)));
    });
    library.add_function("Remove", "Address: string", none, [](ScriptEngine& e, const ValueList& a) {
        return selected(e, operation(C::Remove, str(a, 0)));
    });

    // Value edits.
    library.add_function("ReplaceValue_S", "Address: string; Value: Double; Line: string", variant,
                         [](ScriptEngine&, const ValueList& a) {
                             return Value(replace_value(str(a, 0), num(a, 1), str(a, 2)));
                         });
    library.add_function("ReplaceValue", "Address: string; Value: Double", variant,
                         [](ScriptEngine& e, const ValueList& a) {
                             selected(e, operation(C::ReplaceValue, str(a, 0), num(a, 1)));
                             // Unlike the other selected-line forms, ReplaceValue hands the script
                             // an empty string.
                             return Value(QString());
                         });
    library.add_function(
        "ChangeV_S", "Address: string; OldValue: Double; NewValue: Double; NumFormat: Integer; S: string", variant,
        [](ScriptEngine& e, const ValueList& a) {
            // NumFormat goes through whole, so a huge value becomes INT_MAX, which change_value
            // decodes as a mode that never replaces.
            return Value(change_value(str(a, 0), num(a, 1), num(a, 2), whole(a, 3), str(a, 4), delimiters(e)));
        });
    library.add_function("ChangeV", "Address: string; OldValue: Double; NewValue: Double; NumFormat: Integer", none,
                         [](ScriptEngine& e, const ValueList& a) {
                             return selected(e, operation(C::ChangeV, str(a, 0), num(a, 1), num(a, 2), whole(a, 3)));
                         });
    library.add_function("Scale_S", "Address: string; Value: Double; Line: string", variant,
                         [](ScriptEngine& e, const ValueList& a) {
                             const CommentDelimiters d = delimiters(e);
                             // Scale_S and Offset_S are the only _S forms wrapped in
                             // reading_value, since only scale_value and offset_value throw
                             // ValueTextError.
                             return Value(reading_value([&] { return scale_value(str(a, 0), num(a, 1), str(a, 2), d); }));
                         });
    library.add_function("Scale", "Address: string; Value: Double", none, [](ScriptEngine& e, const ValueList& a) {
        return selected(e, operation(C::Scale, str(a, 0), num(a, 1)));
    });
    library.add_function("Offset_S", "Address: string; Value: Double; Line: string", variant,
                         [](ScriptEngine& e, const ValueList& a) {
                             const CommentDelimiters d = delimiters(e);
                             return Value(reading_value([&] { return offset_value(str(a, 0), num(a, 1), str(a, 2), d); }));
                         });
    library.add_function("Offset", "Address: string; Value: Double", none, [](ScriptEngine& e, const ValueList& a) {
        return selected(e, operation(C::Offset, str(a, 0), num(a, 1)));
    });
    library.add_function("Rotate_S", "Angle: Double; Line: string", variant, [](ScriptEngine& e, const ValueList& a) {
        return Value(rotate(num(a, 0), str(a, 1), delimiters(e)));
    });
    library.add_function("Rotate", "Angle: Double", none, [](ScriptEngine& e, const ValueList& a) {
        // The angle travels in value1, and the text stays empty.
        return selected(e, operation(C::Rotate, QString(), num(a, 0)));
    });
    library.add_function("FormatNumber", "Value: Double", variant,
                         [](ScriptEngine&, const ValueList& a) { return Value(format_number(num(a, 0))); });
}

}  // namespace tolvane
