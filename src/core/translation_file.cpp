/*
 * Reads a translation file's text line by line and writes each valid pair into two tables indexed
 * 0 to 255: out_table[A] = B and in_table[B] = A. The anonymous helpers trim blanks and control
 * characters and parse one integer. read_translation applies the header's line rules with them,
 * and load_translation_file reads the file as UTF-8 and passes its text on, with the file name for
 * messages. Each mapping is a plain assignment, so a later line overrides an earlier one. For
 * example "65,193" followed by "66,193" leaves out_table[65] and out_table[66] at 193 and
 * in_table[193] at 66.
 */
#include "core/translation_file.h"

#include "core/control_string.h"
#include "core/machine_table.h"

#include <QFile>
#include <QFileInfo>

namespace tolvane {

// The QString is kept beside the text given to runtime_error, so message() returns it as it was
// given.
TranslationFileError::TranslationFileError(const QString& message)
    : std::runtime_error(message.toStdString()), message_(message)
{
}

namespace tape {

namespace {

// Every code unit up to 32 counts: space, tab and the other C0 controls. DEL and the non-breaking
// space do not.
bool is_blank_or_control(QChar c) { return c.unicode() <= 32; }

QStringView trimmed(QStringView s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && is_blank_or_control(s[b]))
        ++b;
    while (e > b && is_blank_or_control(s[e - 1]))
        --e;
    return s.sliced(b, e - b);
}

// 99 marks a non-digit. It is at least as large as either base, so the caller's d >= base test
// rejects it.
int digit_value(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return 99;
}

// An integer in decimal, or hexadecimal after "$" or "0x", with an optional
// sign. Values far outside the table range are clamped; they are skipped
// like any other value outside 0 ... 255.
bool parse_integer(QStringView s, long long* value)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        negative = s[i++] == u'-';
    int base = 10;
    // "$" and "0x" or "0X" choose base 16. A lone "0" is a decimal zero, because the "0x" test
    // needs a second character.
    if (i < s.size() && s[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // An empty part, or a sign or prefix with no digits after it, is not an integer.
    if (i == s.size())
        return false;
    long long v = 0;
    for (; i < s.size(); ++i) {
        const int d = digit_value(s[i].unicode());
        if (d >= base)
            return false;
        // Clamping at 2^40 keeps v from overflowing. "99999999999999999999" stops at
        // 1099511627776, which lies outside 0 ... 255, so its line is skipped rather than failing.
        v = std::min(v * base + d, 1LL << 40);
    }
    *value = negative ? -v : v;
    return true;
}

}  // namespace

void read_translation(QStringView text, TransArray& out_table, TransArray& in_table,
                      const QString& source_name)
{
    // A byte-order mark is above 32, so trimming would keep it and the first line's A value would
    // fail to parse.
    if (text.startsWith(QChar(0xFEFF)))
        text = text.sliced(1);
    int line_number = 0;
    qsizetype pos = 0;
    while (pos < text.size()) {
        // Lines end at LF, CR LF or a lone CR.
        qsizetype end = pos;
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        const QStringView raw = text.sliced(pos, end - pos);
        pos = end;
        // CR LF is taken as one line end, so it advances line_number once, not twice.
        if (pos < text.size() && text[pos] == u'\r')
            ++pos;
        if (pos < text.size() && text[pos] == u'\n')
            ++pos;
        // Blank and comment lines are counted too, so messages give the line's place in the file.
        ++line_number;

        QStringView line = raw;
        const qsizetype comment = line.indexOf(u';');
        if (comment >= 0)
            line = line.first(comment);
        line = trimmed(line);
        if (line.isEmpty())
            continue;
        // fail throws, so the rest of the line never runs and the tables keep the mappings of the
        // lines before it.
        auto fail = [&](const QString& why) {
            throw ConversionError(QStringLiteral("Translation file \"%1\", line %2: %3")
                                      .arg(source_name)
                                      .arg(line_number)
                                      .arg(why));
        };
        const qsizetype comma = line.indexOf(u',');
        if (comma < 0)
            fail(QStringLiteral("\"%1\" has no comma").arg(line.toString()));
        const QStringView a_text = trimmed(line.first(comma));
        const QStringView b_text = trimmed(line.sliced(comma + 1));
        long long a = 0;
        long long b = 0;
        if (!parse_integer(a_text, &a))
            fail(QStringLiteral("\"%1\" is not an integer").arg(a_text.toString()));
        if (!parse_integer(b_text, &b))
            fail(QStringLiteral("\"%1\" is not an integer").arg(b_text.toString()));
        // Out-of-range pairs such as "300,65" or "-1,0" are skipped silently.
        if (a < 0 || a > 255 || b < 0 || b > 255)
            continue;
        out_table[static_cast<std::size_t>(a)] = static_cast<std::uint8_t>(b);
        in_table[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(a);
    }
}

}  // namespace tape

void load_translation_file(MachineSettingsRecord& r, const QString& file_name)
{
    // An empty name, a missing path or a directory returns quietly with the tables untouched; only
    // a file that exists but cannot be opened raises TranslationFileError.
    if (file_name.isEmpty() || !QFileInfo(file_name).isFile())
        return;
    QFile file(file_name);
    if (!file.open(QIODevice::ReadOnly))
        throw TranslationFileError(QStringLiteral("Cannot read the translation file \"%1\": %2")
                                       .arg(file_name, file.errorString()));
    const QString text = QString::fromUtf8(file.readAll());
    // The tables are not cleared first, so entries the file does not name keep their values.
    tape::read_translation(text, r.trans_chars_out, r.trans_chars_in, file_name);
}

void load_translation_file(int current_machine, const QString& file_name)
{
    load_translation_file(machine_record(current_machine), file_name);
}

}  // namespace tolvane
