#include "app/nc_lexer.h"

#include "core/machine_table.h"
#include "editor/highlight.h"

#include <QByteArray>
#include <QVector>

#include <algorithm>

namespace tolvane {
namespace {

// Codes map to styles 41 to 167 (text colour, bold, background); plain code
// 0 is style 0. Styles 32 to 39 are Scintilla's own.
constexpr int kFirstCodeStyle = 40;
constexpr int kCodeStyles = 128;
// Unstyled lines above the top line shown, from which on only the lines
// shown are styled (some milliseconds of work).
constexpr long kSkipLines = 1000;

int code_index(int code)
{
    const int text = std::clamp(code_text_index(code), 0, kPaletteSize - 1);
    const int back = std::clamp(code_back_index(code), 0, kPaletteSize - 1);
    return text * 16 + (code_bold(code) ? 8 : 0) + back;
}

QColor colour_of(int index) { return QColor::fromRgb(QRgb(0xFF000000u | palette_rgb(index))); }

}  // namespace

NcLexer::NcLexer(int current_machine, QObject* parent)
    : QsciLexerCustom(parent), machine_(current_machine)
{
}

int NcLexer::style_of_code(int code)
{
    const int index = code_index(code);
    return index == 0 ? 0 : kFirstCodeStyle + index;
}

int NcLexer::code_of_style(int style)
{
    if (style <= kFirstCodeStyle || style >= kFirstCodeStyle + kCodeStyles)
        return 0;
    const int index = style - kFirstCodeStyle;
    return (index / 16) * 100 + ((index & 8) ? 10 : 0) + (index & 7);
}

QString NcLexer::description(int style) const
{
    if (style == 0)
        return QStringLiteral("Plain");
    if (style > kFirstCodeStyle && style < kFirstCodeStyle + kCodeStyles)
        return QStringLiteral("Code %1").arg(code_of_style(style));
    return QString();
}

void NcLexer::set_base(const QColor& text, const QColor& paper, const QFont& font)
{
    text_ = text;
    paper_ = paper;
    font_ = font;
    apply_base();
}

void NcLexer::apply_base()
{
    setDefaultColor(text_);
    setDefaultPaper(paper_);
    setDefaultFont(font_);
    QFont plain = font_;
    plain.setBold(false);
    QFont bold = font_;
    bold.setBold(true);
    setColor(text_, 0);
    setPaper(paper_, 0);
    setFont(font_, 0);
    for (int index = 1; index < kCodeStyles; ++index) {
        const int style = kFirstCodeStyle + index;
        const int code = code_of_style(style);
        const int text = code_text_index(code);
        const int back = code_back_index(code);
        setColor(text == 0 ? text_ : colour_of(text), style);
        setPaper(back == 0 ? paper_ : colour_of(back), style);
        setFont(code_bold(code) ? bold : plain, style);
    }
}

void NcLexer::styleText(int start, int end)
{
    QsciScintilla* ed = editor();
    if (!ed || end <= start)
        return;
    // An editor of no machine colours whenever highlighting is on.
    const bool colours = machine_ < 0 ? highlight_settings().use_color_highlight
                                      : highlight_shown(machine_);
    styled_with_colours_ = colours;
    // Styling always runs to the end of a line.
    const long length = ed->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    const long last_line = ed->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, long(end - 1));
    const long line_end = std::min(length, ed->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, last_line + 1));
    if (line_end > end)
        end = int(line_end);
    // Scintilla asks for everything from the first unstyled line down to the
    // end of what it draws: after a jump far down that is the whole program
    // above. Each line's styles come from that line alone, so only the lines
    // shown are styled; the styled mark then goes back to the first line
    // skipped, and Scintilla asks again whenever it draws below it, also
    // after a scroll back up into the skipped lines.
    const int unstyled_from = start;
    bool skipped = false;
    const long first_line = ed->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, long(start));
    const long top = ed->SendScintilla(QsciScintillaBase::SCI_DOCLINEFROMVISIBLE,
                                       ed->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE));
    const long shown = ed->SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN) + 1;
    if (top - first_line > kSkipLines && last_line >= top && last_line <= top + 2 * shown) {
        start = int(ed->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, top));
        skipped = true;
    }
    const int count = end - start;
    // The styled mark is put back after a skip, whatever way this returns.
    struct MarkBack {
        NcLexer* lexer;
        bool skipped;
        int at;
        ~MarkBack()
        {
            if (skipped)
                lexer->startStyling(at);
        }
    } mark_back{this, skipped, unstyled_from};
    startStyling(start);
    if (!colours) {
        setStyling(count, 0);
        return;
    }
    QByteArray bytes(count + 1, '\0');
    ed->SendScintilla(QsciScintillaBase::SCI_GETTEXTRANGE, long(start), long(end), bytes.data());
    bytes.resize(count);
    QByteArray styles(count, '\0');
    const HighlightSettings& settings = highlight_settings();
    QString start_comment = QStringLiteral("(");
    QString end_comment = QStringLiteral(")");
    if (machine_ >= 0 && machine_exists(machine_)) {
        const MachineSettingsRecord& record = machine_record(machine_);
        start_comment = record.StartCommentChar;
        end_comment = record.EndCommentChar;
    }
    QVector<std::uint16_t> codes;
    QString line;
    const char* data = bytes.constData();
    char* out = styles.data();
    int pos = 0;
    while (pos < count) {
        int stop = pos;
        bool ascii = true;
        while (stop < count && data[stop] != '\n' && data[stop] != '\r') {
            ascii = ascii && (static_cast<unsigned char>(data[stop]) < 0x80);
            ++stop;
        }
        const int n = stop - pos;
        if (n > 0) {
            line = ascii ? QString::fromLatin1(data + pos, n) : QString::fromUtf8(data + pos, n);
            compute_highlight_into(codes, line, settings, start_comment, end_comment);
            if (ascii) {
                for (int i = 0; i < n; ++i)
                    out[pos + i] = char(style_of_code(codes[i]));
            } else {
                // Every byte of a character takes its style; a four-byte
                // character is two UTF-16 units.
                qsizetype unit = -1;
                char style = 0;
                for (int i = 0; i < n; ++i) {
                    const unsigned char b = static_cast<unsigned char>(data[pos + i]);
                    if ((b & 0xC0) != 0x80) {
                        unit += 1;
                        if (unit < codes.size())
                            style = char(style_of_code(codes[unit]));
                        if (b >= 0xF0)
                            unit += 1;
                    }
                    out[pos + i] = style;
                }
            }
        }
        pos = stop;
        while (pos < count && (data[pos] == '\n' || data[pos] == '\r'))
            out[pos++] = 0;
    }
    ed->SendScintilla(QsciScintillaBase::SCI_SETSTYLINGEX, uintptr_t(count), styles.constData());
}

}  // namespace tolvane
