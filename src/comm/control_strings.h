#pragma once
// Control strings and tape codes: turning text into the bytes that go on the
// serial line.
//
// A control string (BeforeString, AfterString, StripChars) is text in which
// "<n>", n a decimal number, stands for the character with code n (modulo
// 65536): "%<10>" is "%" followed by LF, "<18>" is DC2.
//
// Punch formats (punch_format) convert every outgoing character c:
//   1 ASCII  unchanged
//   2 Other  the machine's outbound table trans_chars_out[c mod 256]
//   3 ISO    c <= 127 with an odd number of 1 bits gets bit 7 set (even
//            parity over 8 bits); every other character is unchanged
//   other    unchanged
// Characters 0 ... 255 go out as the same byte (Latin-1). A character above
// 255 that a format leaves unchanged cannot be written as one byte: in a
// converted string it goes out as "?" (63), as the system's 8-bit code page
// does with a character it lacks; write_byte writes its low 8 bits.
//
// The functions in namespace tape are pure (text or bytes in, text or bytes
// out) and safe on any thread. The per-machine functions below them read the
// machine's record (punch_format, EOB_type, the translation tables,
// translated_strip_chars_string) and write to the machine's serial port; the
// send worker and the port's event thread call them.

#include "core/control_string.h"
#include "core/machine_record.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>

namespace tolvane {

namespace tape {

// The outbound conversion of one character, as the byte it becomes (the low
// 8 bits of the converted character).
std::uint8_t convert_char(char16_t c, int punch_format, const TransArray& out_table);

// The outbound conversion of a text, as the bytes that go on the line.
QByteArray convert_to_punch_format(QStringView text, int punch_format,
                                   const TransArray& out_table);

// The same into a caller's buffer of at least text.size() bytes; returns the
// number of bytes written (text.size()).
qsizetype convert_to_punch_format(QStringView text, int punch_format,
                                  const TransArray& out_table, char* out);

// The end-of-block characters appended to every sent line, not yet converted:
//   EOB_type   ASCII (1) and ISO (3)   Other (2)
//   0          CR LF                   LF
//   1          LF CR CR                LF
//   2          LF                      LF
//   3          CR                      LF
// Empty for any other EOB_type or punch_format.
QString end_of_block(int EOB_type, int punch_format);

// The line without any of the characters of `strip`; an empty `strip` leaves
// the line unchanged.
QString strip_characters(QStringView line, QStringView strip);

// The XOFF character of a format: 24 in Other, DC3 (19) otherwise.
char16_t xoff_char(int punch_format);

}  // namespace tape

// ---- Per machine ----

// Decodes a control string for machine `current_machine`. Skip_Format is
// accepted for every caller and changes nothing: the result holds characters,
// not yet converted to the punch format. Throws ConversionError.
QString translate_control_string(int current_machine, QStringView s, bool Skip_Format = true);

// The outbound conversion of `text` in `punch_format` with the machine's
// outbound table.
QByteArray convert_to_punch_format(int current_machine, QStringView text, int punch_format);

// Single lookups in the machine's outbound and inbound tables.
std::uint8_t translate_out(int current_machine, std::uint8_t byte);
std::uint8_t translate_in(int current_machine, std::uint8_t byte);

// The machine's end-of-block string (from its EOB_type and punch_format).
QString end_of_block(int current_machine);

// Removes the machine's strip characters (translated_strip_chars_string).
QString strip_characters(int current_machine, QStringView line);

// Converts one character with the machine's outbound conversion and writes
// it as one byte to the machine's port. False when the machine has no open
// port or the write fails.
bool write_byte(int current_machine, QChar c);

// Converts `s` with the machine's punch format and writes the bytes to its
// port in one piece. Returns the number of characters written: s.size(), or
// 0 when the machine has no open port or the write fails. `written`, when
// given, receives the bytes that went to the port.
int write_string(int current_machine, QStringView s, QByteArray* written = nullptr);

// Writes the XOFF character of the machine's format through write_byte, so
// the outbound conversion applies to it as to any other character.
bool send_xoff(int current_machine);

}  // namespace tolvane
