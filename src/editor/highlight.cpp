/*
 * Turns an NC line into one attribute code per character for colouring. The settings are five
 * address rules and one comment rule read from dnc.ini. They live in a function-local static that
 * highlight_settings() loads on first use and that reload_highlight_settings() and
 * set_highlight_settings() replace. compute_highlight_into walks the line once, tracking whether
 * it is inside a comment and whether it is inside an address value. The machine-number overloads
 * supply that machine's comment characters and decide whether colours are shown at all.
 */
#include "editor/highlight.h"

#include "core/app_state.h"
#include "core/machine_table.h"
#include "core/profile_file.h"

#include <optional>

namespace tolvane {
namespace {

// The two tables run in parallel: the name at an index and the RGB value at the same index
// describe one palette colour.
const char* const kPaletteNames[kPaletteSize] = {"clBlack", "clRed",  "clLime",    "clYellow",
                                                 "clBlue",  "clFuchsia", "clAqua", "clWhite"};
const std::uint32_t kPaletteRgb[kPaletteSize] = {0x000000, 0xFF0000, 0x00FF00, 0xFFFF00,
                                                 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

const QString kApp = QStringLiteral("Tolvane");

std::optional<HighlightSettings>& current_settings()
{
    // Stays empty until highlight_settings() loads it or set_highlight_settings() fills it.
    static std::optional<HighlightSettings> settings;
    return settings;
}

// The number after the address letter: blanks dropped, only the characters
// of a number kept; 0 when they make none.
float address_number_of(const QString& text)
{
    QString digits;
    // Starts at 1 to skip the address letter. The range '-' to '9' keeps '-', '.', '/' and the
    // digits, so "X 1.5" gives 1.5 and "G01" gives 1, while text that does not parse, such as
    // "1/2", gives 0.
    for (qsizetype i = 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == '*' || c == '+' || (c >= '-' && c <= '9'))
            digits += c;
    }
    bool ok = false;
    const float value = digits.toFloat(&ok);
    return ok ? value : 0.0f;
}

}  // namespace

int palette_index(const QString& colour_name)
{
    // The match ignores surrounding blanks and case, so " CLRED" gives 1.
    const QString name = colour_name.trimmed();
    for (int i = 0; i < kPaletteSize; ++i)
        if (name.compare(QLatin1String(kPaletteNames[i]), Qt::CaseInsensitive) == 0)
            return i;
    return 0;
}

QString palette_name(int index)
{
    return QLatin1String(kPaletteNames[index >= 0 && index < kPaletteSize ? index : 0]);
}

std::uint32_t palette_rgb(int index)
{
    return kPaletteRgb[index >= 0 && index < kPaletteSize ? index : 0];
}

HighlightRule make_address_rule(const QString& address, int color, bool bold, int back_color)
{
    HighlightRule rule;
    const QString text = address.toUpper();
    // A one-character address keeps text_type 0 and an empty address_string. "g1" is upper-cased
    // to "G1" and becomes type 3 with number 1, while "GX" becomes type 1.
    if (text.size() >= 2) {
        rule.address_string = text;
        const bool letter_digit = text[0] >= 'A' && text[0] <= 'Z' && text[1] >= '0' && text[1] <= '9';
        rule.text_type = letter_digit ? 3 : 1;
        if (letter_digit)
            rule.address_number = address_number_of(text);
    }
    // An empty address gets a null character, which never equals the upper-case letters the scan
    // compares, so that rule never fires.
    rule.address_character = text.isEmpty() ? QChar() : text[0];
    // Out-of-range indexes fall back to 0, which keeps code() between 0 and 717 so it fits the
    // 16-bit codes.
    rule.address_color = color >= 0 && color < kPaletteSize ? color : 0;
    rule.address_style = bold ? 1 : 0;
    rule.address_back_color = back_color >= 0 && back_color < kPaletteSize ? back_color : 0;
    return rule;
}

HighlightRule make_comment_rule(int color, bool bold, int back_color)
{
    HighlightRule rule = make_address_rule(QString(), color, bold, back_color);
    rule.address_character = QLatin1Char('(');
    return rule;
}

void compute_highlight_into(QVector<std::uint16_t>& codes, const QString& line,
                            const HighlightSettings& settings, const QString& start_comment,
                            const QString& end_comment)
{
    const qsizetype n = line.size();
    // With EditorBold on, plain characters get code 10 (bold, own colours) instead of 0.
    const std::uint16_t base = settings.editor_bold ? 10 : 0;
    codes.resize(n);
    if (n == 0)
        return;
    std::uint16_t* out = codes.data();
    const QChar* in = line.constData();
    // A comment mark of more than one character never equals one character.
    const bool has_start = start_comment.size() == 1;
    const bool has_end = end_comment.size() == 1;
    const QChar start_char = has_start ? start_comment[0] : QChar();
    const QChar end_char = has_end ? end_comment[0] : QChar();
    const std::uint16_t comment_code = std::uint16_t(settings.rules[kCommentRule].code());
    bool in_comment = false;
    bool in_address = false;
    std::uint16_t current = base;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = in[i];
        std::uint16_t code = base;
        // The start test runs before the end test. A mark that is both start and end therefore
        // colours only itself, and a closing mark still takes the comment's code.
        if (has_start && c == start_char) {
            in_comment = true;
            current = comment_code;
            code = current;
        }
        if (in_comment)
            code = current;
        if (has_end && c == end_char) {
            in_comment = false;
            code = current;  // the closing mark belongs to the comment
        }
        const bool upper = c >= 'A' && c <= 'Z';
        // An address value runs until the next upper-case letter, which ends it and is then
        // checked against the rules itself. With only an X rule, in "X12Y3" the characters X, 1
        // and 2 get X's code, while Y and 3 get the base code.
        if (in_address) {
            if (upper)
                in_address = false;
            else
                code = current;
        }
        if (upper && !in_comment && !in_address) {
            // Matching compares address_character only, and the first matching row wins, so a
            // letter listed in two rows takes the earlier row's colours.
            for (int k = 0; k < kAddressRules; ++k) {
                const HighlightRule& rule = settings.rules[std::size_t(k)];
                if (rule.address_character == c) {
                    current = std::uint16_t(rule.code());
                    code = current;
                    in_address = true;
                    break;
                }
            }
        }
        out[i] = code;
    }
}

QVector<std::uint16_t> compute_highlight(const QString& line, const HighlightSettings& settings,
                                         const QString& start_comment, const QString& end_comment)
{
    QVector<std::uint16_t> codes;
    compute_highlight_into(codes, line, settings, start_comment, end_comment);
    return codes;
}

HighlightSettings read_highlight_settings(const ProfileFile& ini, const HighlightSettings& previous)
{
    HighlightSettings s = previous;
    // These two flags are read on every load; the rules are rebuilt only when highlighting is on.
    s.use_color_highlight = ini.read_bool(kApp, "UseColorHighlight", false);
    s.editor_bold = ini.read_bool(kApp, "EditorBold", false);
    if (!s.use_color_highlight)
        return s;
    for (int k = 1; k <= kAddressRules; ++k) {
        const QString n = QString::number(k);
        // Keys Address1 to Address5 fill rules 0 to 4.
        s.rules[std::size_t(k - 1)] = make_address_rule(
            ini.read_string(kApp, "Address" + n).trimmed(),
            palette_index(ini.read_string(kApp, "Color" + n, "clBlack")),
            ini.read_bool(kApp, "Bold" + n, false),
            palette_index(ini.read_string(kApp, "BackColor" + n, "clBlack")));
    }
    s.rules[kCommentRule] = make_comment_rule(
        palette_index(ini.read_string(kApp, "CommentColor", "clBlack")),
        ini.read_bool(kApp, "CommentBold", false),
        palette_index(ini.read_string(kApp, "CommentBackColor", "clBlack")));
    return s;
}

const HighlightSettings& highlight_settings()
{
    std::optional<HighlightSettings>& s = current_settings();
    // The first call loads the settings from dnc.ini, so the returned reference always refers to a
    // filled value.
    if (!s)
        reload_highlight_settings();
    return *s;
}

void reload_highlight_settings()
{
    std::optional<HighlightSettings>& s = current_settings();
    const ProfileFile ini(dnc_ini_path());
    // On the first load the previous value is a default HighlightSettings. Reading with
    // highlighting off therefore leaves plain rules with code 0, while a later reload keeps the
    // rules already held.
    s = read_highlight_settings(ini, s.value_or(HighlightSettings()));
}

void set_highlight_settings(const HighlightSettings& settings) { current_settings() = settings; }

bool highlight_shown(int current_machine)
{
    if (!highlight_settings().use_color_highlight || !machine_exists(current_machine))
        return false;
    const MachineSettingsRecord& r = machine_record(current_machine);
    // Any one of the three record flags switches colours off for this machine.
    return !r.punching && !r.global_ignore_editor_click && !r.auto_dnc_flag;
}

QVector<std::uint16_t> compute_highlight(int current_machine, const QString& line)
{
    QString start_comment;
    QString end_comment;
    // For an unknown machine both comment strings stay empty, so no comment is coloured but
    // addresses still are.
    if (machine_exists(current_machine)) {
        const MachineSettingsRecord& r = machine_record(current_machine);
        start_comment = r.StartCommentChar;
        end_comment = r.EndCommentChar;
    }
    return compute_highlight(line, highlight_settings(), start_comment, end_comment);
}

}  // namespace tolvane
