#pragma once
// The text rules of NC lines that the script library shares: comments,
// addresses and their values, spacing, and the value edits (scale, offset,
// replace, conditional change, rotation). Every function is pure: it takes
// the comment delimiters in force and returns the new line, so it is safe on
// any thread.
//
// An address's value is the run of number characters (tab, "*", "+", "-",
// ".", "/", "0" ... "9") that follows it. Only the first occurrence of an
// address in a line is ever used. The value edits (remove, replace, scale,
// offset) start the run after the address's first character, so they expect
// a one-letter address; get_value and change_value start it after the whole
// address text.

#include <QString>

namespace tolvane {

struct CommentDelimiters {
    QString start = QStringLiteral("(");
    QString end = QStringLiteral(")");
};

// Returned by get_value when the address or its value is missing.
inline constexpr double kMissingValue = -9999.9999;

namespace line_text {

// True when the line holds the start delimiter.
bool has_comment(const QString& line, const CommentDelimiters& d);
// From the first start delimiter through the first end delimiter (to the end
// of the line without one); empty when there is none or the end delimiter
// comes first.
QString comment(const QString& line, const CommentDelimiters& d);
// The line without that comment; a line whose end delimiter comes before
// its start delimiter is returned unchanged.
QString strip_comment(const QString& line, const CommentDelimiters& d);

// The value of `address` (upper-cased) in the line without its comment and
// spaces, read as an arithmetic expression: kMissingValue when the address
// or its value is missing, 0 when the value is no valid expression.
double get_value(const QString& address, const QString& line, const CommentDelimiters& d);
// `address`, upper-cased, occurs in the line without its comment.
bool has_address(const QString& address, const QString& line, const CommentDelimiters& d);

// Trimmed, without any blank, the comment kept (trimmed) at the end; the
// result ends with CR LF. An empty line stays empty.
QString strip_spaces(const QString& line, const CommentDelimiters& d);
// One blank between words (see word_spacing.h), the comment kept at the end.
QString add_spaces(const QString& line, const CommentDelimiters& d);

// The word of `address` removed with the blank before it, the comment moved
// to the end, the result trimmed. With the start delimiter as the address,
// the line without its comment.
QString remove_word(const QString& address, const QString& line, const CommentDelimiters& d);
// The value of `address` (an address in the comment counts) replaced by
// format_number(value).
QString replace_value(const QString& address, double value, const QString& line);

// Why a scale or offset could not read the value: its text, for the
// message "'TEXT' is not a valid floating point value".
struct ValueTextError {
    QString text;
};

// The value of `address` multiplied by `factor` (rounded to four decimals),
// or with `amount` added. The line is returned unchanged for an empty
// address, an address that does not occur, a factor or amount of 0, a zero
// value (scale), or a second comment. Throws ValueTextError when the value
// is not a plain decimal number.
QString scale_value(const QString& address, double factor, const QString& line, const CommentDelimiters& d);
QString offset_value(const QString& address, double amount, const QString& line, const CommentDelimiters& d);

// The conditional value change: `num_format` carries the comparison mode
// and the number format of the written value:
//   0 ... 99 general format, mode num_format; 100 ... 199 one implied
//   decimal, mode num_format - 100; 200 ... 299 and 300 ... 399 likewise with
//   two and three; 400 ... 899 four, mode num_format - 400; 900 and above
//   none, mode num_format - 900.
// Modes: 0 replace when equal to old_value, 1 always, 2 when less, 3 when
// greater, 4 always, the comment searched too, 5 always with the found value
// itself rewritten in the format; any other never.
QString change_value(const QString& address, double old_value, double new_value, int num_format,
                     const QString& line, const CommentDelimiters& d);

// X/Y and I/J rotated about the origin by `degrees`, counter-clockwise.
QString rotate(double degrees, const QString& line, const CommentDelimiters& d);

// The point (x, y) rotated about (cx, cy) by `degrees`, counter-clockwise.
void rotate_point(double* x, double* y, double cx, double cy, double degrees);

}  // namespace line_text
}  // namespace tolvane
