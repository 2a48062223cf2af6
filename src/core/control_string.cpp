/*
 * Decodes control strings: other characters are copied unchanged and each "<...>" group becomes
 * the one UTF-16 code unit that parse_code computes. The first group that cannot be decoded throws
 * ConversionError, quoting the whole string.
 */
#include "core/control_string.h"

namespace tolvane {

ConversionError::ConversionError(const QString& message)
    : std::runtime_error(message.toStdString()), message_(message)
{
}

namespace tape {
namespace {

// Parses the code text between "<" and ">": an optional sign and decimal
// digits. The code is taken modulo 65536.
bool parse_code(QStringView text, char16_t* code)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    if (i == text.size())
        return false;
    unsigned value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        // Masking after each digit keeps the value below 65536 and gives the same result as
        // reducing the whole number once: "65537" ends as 1.
        value = (value * 10 + (c - u'0')) & 0xFFFF;
    }
    *code = static_cast<char16_t>(negative ? (0x10000 - value) & 0xFFFF : value);
    return true;
}

QString quoted(QStringView s) { return QLatin1Char('"') + s.toString() + QLatin1Char('"'); }

}  // namespace

QString translate_control_string(QStringView s)
{
    QString t;
    t.reserve(s.size());
    qsizetype i = 0;
    while (i < s.size()) {
        if (s[i] != u'<') {
            t.append(s[i++]);
            continue;
        }
        // Searching from i + 1 puts a second "<" that comes before the ">" into code_text, where
        // parse_code rejects it.
        const qsizetype close = s.indexOf(u'>', i + 1);
        if (close < 0)
            throw ConversionError(QStringLiteral("Control string %1: \"<\" at position %2 has no closing \">\"")
                                      .arg(quoted(s))
                                      .arg(i + 1));
        const QStringView code_text = s.sliced(i + 1, close - i - 1);
        char16_t code = 0;
        if (!parse_code(code_text, &code))
            throw ConversionError(QStringLiteral("Control string %1: %2 is not a decimal character code")
                                      .arg(quoted(s), quoted(code_text)));
        t.append(QChar(code));
        i = close + 1;
    }
    return t;
}

}  // namespace tape
}  // namespace tolvane
