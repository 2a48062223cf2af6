// Control strings and the outbound conversion on arbitrary text: decoding
// either succeeds or raises ConversionError, and the converted bytes follow
// the format's rules.
#include "comm/control_strings.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace tolvane;

namespace {

// The first byte picks how the rest becomes text: Latin-1 bytes, UTF-8, or
// raw UTF-16 code units (any 16-bit value).
QString text_from(const std::uint8_t* data, size_t size)
{
    if (size == 0)
        return {};
    const char* rest = reinterpret_cast<const char*>(data + 1);
    const qsizetype n = static_cast<qsizetype>(size - 1);
    switch (data[0] % 3) {
    case 0: return QString::fromLatin1(rest, n);
    case 1: return QString::fromUtf8(rest, n);
    default: {
        QString s;
        for (qsizetype i = 0; i + 1 < n; i += 2)
            s.append(QChar(char16_t(std::uint8_t(rest[i]) | std::uint8_t(rest[i + 1]) << 8)));
        return s;
    }
    }
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const QString input = text_from(data, size);
    QString decoded;
    try {
        decoded = tape::translate_control_string(input);
    } catch (const ConversionError& e) {
        check(input.contains(u'<'));
        check(!e.message().isEmpty());
        return 0;
    }
    // Every code takes at least three characters and gives one.
    check(decoded.size() <= input.size());
    if (!input.contains(u'<'))
        check(decoded == input);

    TransArray table{};
    for (int c = 0; c < 256; ++c)
        table[c] = std::uint8_t(c * 7 + 3);
    for (int format : {0, int(PunchAscii), int(PunchOther), int(PunchIso)}) {
        const QByteArray bytes = tape::convert_to_punch_format(decoded, format, table);
        check(bytes.size() == decoded.size());
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const char16_t c = decoded[i].unicode();
            const auto b = std::uint8_t(bytes[i]);
            if (format == PunchOther)
                check(b == table[c & 0xFF]);
            else if (format == PunchIso && c < 128)
                check((__builtin_popcount(b) & 1) == 0 && (b & 0x7F) == c);
            else
                check(b == (c < 256 ? c : '?'));
            check(b == tape::convert_char(c, format, table) || c >= 256);
        }
    }

    // Stripping the decoded string's first half from the input leaves none of
    // those characters.
    const QString strip = decoded.left(decoded.size() / 2);
    const QString stripped = tape::strip_characters(input, strip);
    for (const QChar c : stripped)
        check(!strip.contains(c));
    check(stripped.size() <= input.size());
    return 0;
}
