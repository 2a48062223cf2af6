/*
 * Implements the tape conversions as pure functions over 256-entry tables, then wraps each one in
 * a per-machine form that reads the machine's record. The ISO and identity tables are built at
 * compile time. The character and string conversions choose a table by punch_format, and Other
 * indexes the machine's outbound table by the low 8 bits. The per-machine writers convert first
 * and then write to the machine's port, and report false or 0 when there is no port or the write
 * fails.
 */
#include "comm/control_strings.h"

#include "port/serial_port.h"
#include "core/machine_table.h"


#include <array>
#include <bit>

namespace tolvane {

namespace tape {

namespace {

// ISO: bit 7 becomes the even-parity bit of the 7-bit codes.
constexpr std::array<std::uint8_t, 256> make_iso_table()
{
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = static_cast<std::uint8_t>(c < 128 && (std::popcount(unsigned(c)) & 1) ? c + 128 : c);
    return t;
}
constexpr std::array<std::uint8_t, 256> kIsoTable = make_iso_table();

constexpr std::array<std::uint8_t, 256> make_identity_table()
{
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = static_cast<std::uint8_t>(c);
    return t;
}
constexpr std::array<std::uint8_t, 256> kIdentityTable = make_identity_table();

// The byte a character without a Latin-1 byte becomes in a converted string.
constexpr char kUnmappable = '?';

}  // namespace

std::uint8_t convert_char(char16_t c, int punch_format, const TransArray& out_table)
{
    // Other and the default case work on the low byte alone, so U+0141 gives 0x41 here, whereas
    // the string conversion turns it into '?' outside Other.
    const std::uint8_t low = static_cast<std::uint8_t>(c & 0xFF);
    switch (punch_format) {
    case PunchOther: return out_table[low];
    // Only 7-bit characters pass through the ISO table; characters from 128 up keep their low
    // byte.
    case PunchIso: return c < 128 ? kIsoTable[c] : low;
    default: return low;
    }
}

qsizetype convert_to_punch_format(QStringView text, int punch_format,
                                  const TransArray& out_table, char* out)
{
    const char16_t* in = text.utf16();
    const qsizetype n = text.size();
    // The table is chosen once, before the loop, so each character costs a single lookup.
    const std::uint8_t* table = punch_format == PunchOther ? out_table.data()
                                : punch_format == PunchIso ? kIsoTable.data()
                                                           : kIdentityTable.data();
    // Other never produces '?': every UTF-16 unit, however large, is folded to its low 8 bits
    // before the lookup.
    if (punch_format == PunchOther) {
        // Every character is looked up by its low 8 bits.
        for (qsizetype i = 0; i < n; ++i)
            out[i] = static_cast<char>(table[in[i] & 0xFF]);
    } else {
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = in[i];
            // ASCII and ISO send characters 0 ... 255 through the table; anything larger becomes
            // 63, so U+20AC goes out as '?'.
            out[i] = c < 256 ? static_cast<char>(table[c]) : kUnmappable;
        }
    }
    // Each UTF-16 unit yields exactly one byte, so the byte count equals the text length.
    return n;
}

QByteArray convert_to_punch_format(QStringView text, int punch_format, const TransArray& out_table)
{
    // Leaving the bytes uninitialized is fine because the buffer overload writes all text.size()
    // of them.
    QByteArray bytes(text.size(), Qt::Uninitialized);
    convert_to_punch_format(text, punch_format, out_table, bytes.data());
    return bytes;
}

QString end_of_block(int EOB_type, int punch_format)
{
    // Other uses a single LF for every known EOB_type; only ASCII and ISO tell the types apart.
    if (punch_format == PunchOther)
        return EOB_type >= 0 && EOB_type <= 3 ? QStringLiteral("\n") : QString();
    if (punch_format != PunchAscii && punch_format != PunchIso)
        return QString();
    switch (EOB_type) {
    case 0: return QStringLiteral("\r\n");
    case 1: return QStringLiteral("\n\r\r");
    case 2: return QStringLiteral("\n");
    case 3: return QStringLiteral("\r");
    default: return QString();
    }
}

QString strip_characters(QStringView line, QStringView strip)
{
    if (strip.isEmpty())
        return line.toString();
    // Characters below 256 are looked up in a bit set, others in `strip`.
    std::array<bool, 256> in_set{};
    // When no strip character is above 255, `wide` stays false and wide line characters are kept
    // without searching `strip`.
    bool wide = false;
    for (const QChar c : strip) {
        if (c.unicode() < 256)
            in_set[c.unicode()] = true;
        else
            wide = true;
    }
    QString result;
    result.reserve(line.size());
    for (const QChar c : line) {
        const char16_t u = c.unicode();
        // With strip "% " the line "N10 %X" becomes "N10X"; the lookup costs the same for each
        // character below 256.
        const bool strip_it = u < 256 ? in_set[u] : (wide && strip.contains(c));
        if (!strip_it)
            result.append(c);
    }
    return result;
}

// Returns the character before conversion; send_xoff still passes it through the format's
// conversion.
char16_t xoff_char(int punch_format) { return punch_format == PunchOther ? 24 : 19; }

}  // namespace tape

// ---- Per machine ----

QString translate_control_string(int current_machine, QStringView s, bool Skip_Format)
{
    (void)current_machine;
    (void)Skip_Format;
    // Both the machine and the flag are ignored, so every machine decodes a control string the
    // same way.
    return tape::translate_control_string(s);
}

QByteArray convert_to_punch_format(int current_machine, QStringView text, int punch_format)
{
    return tape::convert_to_punch_format(text, punch_format,
                                         machine_record(current_machine).trans_chars_out);
}

std::uint8_t translate_out(int current_machine, std::uint8_t byte)
{
    return machine_record(current_machine).trans_chars_out[byte];
}

std::uint8_t translate_in(int current_machine, std::uint8_t byte)
{
    return machine_record(current_machine).trans_chars_in[byte];
}

QString end_of_block(int current_machine)
{
    const MachineSettingsRecord& r = machine_record(current_machine);
    return tape::end_of_block(r.EOB_type, r.punch_format);
}

QString strip_characters(int current_machine, QStringView line)
{
    return tape::strip_characters(line, machine_record(current_machine).translated_strip_chars_string);
}

bool write_byte(int current_machine, QChar c)
{
    const MachineSettingsRecord& r = machine_record(current_machine);
    const std::uint8_t byte = tape::convert_char(c.unicode(), r.punch_format, r.trans_chars_out);
    SerialPort* port = machine(current_machine).port.get();
    // With no port the call returns false and writes nothing.
    return port && port->write_byte(static_cast<char>(byte));
}

int write_string(int current_machine, QStringView s, QByteArray* written)
{
    const MachineSettingsRecord& r = machine_record(current_machine);
    SerialPort* port = machine(current_machine).port.get();
    if (!port)
        return 0;
    // The whole string is converted before anything is written, so the port receives it in a
    // single write.
    const QByteArray bytes = tape::convert_to_punch_format(s, r.punch_format, r.trans_chars_out);
    if (!port->write(bytes))
        return 0;
    // `written` is filled only on success; on failure it keeps whatever it held.
    if (written)
        *written = bytes;
    // The character count equals the byte count, since the conversion makes one byte per UTF-16
    // unit.
    return static_cast<int>(s.size());
}

bool send_xoff(int current_machine)
{
    // In ISO, DC3 (19, three 1 bits) goes out as 147; in Other, 24 goes out as
    // trans_chars_out[24].
    return write_byte(current_machine, QChar(tape::xoff_char(machine_record(current_machine).punch_format)));
}

}  // namespace tolvane
