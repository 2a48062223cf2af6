#pragma once
// Control strings: text in which "<n>", n a decimal number, stands for the
// character with code n (modulo 65536): "%<10>" is "%" followed by LF, "<18>"
// is DC2. The configuration decodes the ones it holds (StripChars) when it
// loads a machine; the transfer engines decode the others when they send.
// Pure and safe on any thread.

#include <QString>
#include <QStringView>

#include <stdexcept>

namespace tolvane {

// A control string or a translation-file line that cannot be decoded. It ends
// the operation that asked for the conversion; its message is meant for the
// application's general error report.
class ConversionError : public std::runtime_error {
public:
    explicit ConversionError(const QString& message);
    QString message() const { return message_; }

private:
    QString message_;
};

namespace tape {

// Decodes a control string. Throws ConversionError for a "<" without a
// following ">", and for a code that is not a decimal number (empty, a
// second "<" before the ">", any other character than an optional leading
// sign and digits). A ">" that closes no code is an ordinary character.
QString translate_control_string(QStringView s);

}  // namespace tape
}  // namespace tolvane
