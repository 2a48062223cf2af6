#pragma once
// The one value type of both script languages: a variant that is empty, Null
// (Basic's "no valid data", which spreads through arithmetic), an integer, a double, a string, a Boolean, a date (kept as a day count from
// 30 December 1899, the usual variant date) or an array. Conversions follow
// the usual variant rules; a conversion that cannot be made throws
// ScriptFault.

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class QDateTime;

namespace tolvane::script {

// A run-time error inside a script: thrown by conversions, operators, the
// standard library and host functions; the interpreter adds the position.
// `number` is the error number a Basic script sees in Err.Number (0: the
// usual number for the message) and `source` its Err.Source, both set by
// Err.Raise.
struct ScriptFault {
    QString message;
    int line = 0;
    int column = 0;
    int number = 0;
    QString source;
    explicit ScriptFault(QString text, int error_number = 0) : message(std::move(text)), number(error_number) {}
};

[[noreturn]] void fault(const QString& message);

enum class ValueType : unsigned char { Empty, Integer, Double, String, Boolean, Date, Array, Null };

// Declared type of a variable, parameter or array element; assignments to a
// typed variable convert the value. Basic variables are all Variant.
enum class VarType : unsigned char { Variant, Integer, Double, String, Boolean, Date };

struct ValueArray;

class Value {
public:
    Value() : i_(0) {}
    Value(int v) : type_(ValueType::Integer), i_(v) {}
    Value(long v) : type_(ValueType::Integer), i_(v) {}
    Value(long long v) : type_(ValueType::Integer), i_(v) {}
    Value(double v) : type_(ValueType::Double), d_(v) {}
    Value(bool v) : type_(ValueType::Boolean), b_(v) {}
    Value(const QString& v) : type_(ValueType::String), i_(0), s_(v) {}
    Value(QString&& v) : type_(ValueType::String), i_(0), s_(std::move(v)) {}
    Value(const char* v) : type_(ValueType::String), i_(0), s_(QString::fromUtf8(v)) {}
    Value(std::shared_ptr<ValueArray> a) : type_(ValueType::Array), i_(0), a_(std::move(a)) {}
    static Value date(double serial) { Value v(serial); v.type_ = ValueType::Date; return v; }
    static Value null() { Value v; v.type_ = ValueType::Null; return v; }

    ValueType type() const { return type_; }
    bool is_empty() const { return type_ == ValueType::Empty; }
    bool is_null() const { return type_ == ValueType::Null; }
    bool is_string() const { return type_ == ValueType::String; }
    bool is_array() const { return type_ == ValueType::Array; }
    bool is_integer() const { return type_ == ValueType::Integer; }
    // Integer, double, Boolean or date: takes part in arithmetic as a number.
    bool is_numeric() const {
        return type_ == ValueType::Integer || type_ == ValueType::Double ||
               type_ == ValueType::Boolean || type_ == ValueType::Date;
    }

    // Raw access; only valid for the matching type.
    long long int_value() const { return i_; }
    double double_value() const { return d_; }
    bool bool_value() const { return b_; }
    const QString& string_value() const { return s_; }
    const std::shared_ptr<ValueArray>& array() const { return a_; }
    // The array of this value, copied first when it is shared (arrays are values).
    ValueArray& own_array();

    // Conversions; throw ScriptFault ("Type mismatch", "Overflow", and
    // "Invalid use of Null" for Null).
    long long to_integer() const;   // rounds half to even
    int to_int32() const;           // to_integer within the 32-bit range
    double to_double() const;
    QString to_string() const;
    bool to_bool() const;
    Value to_number() const;        // integer or double
    Value converted(VarType t) const;

    QString type_name() const;      // "Empty", "Long", "Double", "String", ...

private:
    ValueType type_ = ValueType::Empty;
    union {
        long long i_;
        double d_;
        bool b_;
    };
    QString s_;
    std::shared_ptr<ValueArray> a_;
};

using ValueList = std::vector<Value>;

// A rectangular array, row-major, each dimension with its own lower bound.
struct ValueArray {
    std::vector<int> lower;
    std::vector<int> count;
    std::vector<Value> items;
    VarType element_type = VarType::Variant;

    int dimensions() const { return int(lower.size()); }
    int upper(int dim) const { return lower[dim] + count[dim] - 1; }
    // Index into items; throws "Subscript out of range".
    std::size_t offset(const Value* indexes, int n) const;
};

// Creates an array with the given bounds; throws when it would be too large.
std::shared_ptr<ValueArray> make_array(const std::vector<int>& lower, const std::vector<int>& upper,
                                       VarType element_type, long long max_elements);
Value default_value(VarType t);
Value make_string_list(const QStringList& items);

// Parses number text the way the variant conversion does: optional blanks and
// sign, decimal digits with an optional fraction and exponent, or &H / &O /
// $ prefixed hex and octal. Returns an empty value when the text is no number.
Value parse_number(const QString& text);

// Shortest text of a double with up to 15 significant digits, "." as separator.
QString format_double(double d);

// Date helpers: serial day count <-> date and time.
double date_to_serial(const QDateTime& dt);
QDateTime serial_to_date(double serial);
QString format_date_value(double serial);
// The locale's long time format without the time zone.
QString long_time_format();
// Checked conversions of doubles to integers (no undefined behaviour).
long long checked_round(double d);   // half to even, "Overflow" when out of range
double checked_result(double d);     // "Overflow" when not finite

}  // namespace tolvane::script
