#pragma once
// Address highlighting of NC lines: up to five address letters and the
// comments each get a text colour, bold flag and background colour from an
// eight-colour palette. compute_highlight gives one attribute code per
// character of a line; the editor draws from it and colour printing too.
//
// Attribute code = text colour index * 100 + 10 when bold + background index,
// so 0 is plain, 10 plain bold, 114 red bold on blue. Index 0 stands for the
// editor's (or the page's) own text colour and background.

#include <QString>
#include <QVector>

#include <array>
#include <cstdint>

namespace tolvane {

class ProfileFile;

// The palette, index 0 to 7: clBlack, clRed, clLime, clYellow, clBlue,
// clFuchsia, clAqua, clWhite.
constexpr int kPaletteSize = 8;
// The colour's index; any other name (clMaroon, a typing error) gives 0.
int palette_index(const QString& colour_name);
QString palette_name(int index);
// 0xRRGGBB of a palette index; index 0 is black.
std::uint32_t palette_rgb(int index);

struct HighlightRule {
    int text_type = 0;           // 0 one character or none, 1 longer text, 3 letter + digit
    QChar address_character;     // 0 when the address text is empty
    QString address_string;      // the text when it has two or more characters
    float address_number = 0;    // with text_type 3: the number after the letter
    int address_color = 0;
    int address_style = 0;       // 1 bold
    int address_back_color = 0;
    int code() const { return address_color * 100 + (address_style ? 10 : 0) + address_back_color; }
};

// Rules 0 to 4 are the five address rows, rule 5 the comments.
constexpr int kAddressRules = 5;
constexpr int kCommentRule = 5;

struct HighlightSettings {
    std::array<HighlightRule, 6> rules;
    bool use_color_highlight = false;
    bool editor_bold = false;
};

HighlightRule make_address_rule(const QString& address, int color, bool bold, int back_color);
HighlightRule make_comment_rule(int color, bool bold, int back_color);

// Attribute code parts.
inline int code_text_index(int code) { return code / 100; }
inline bool code_bold(int code) { return code % 100 >= 10; }
inline int code_back_index(int code) { return code % 100 >= 10 ? code % 100 - 10 : code % 100; }

// One code per character of `line` (empty for an empty line). A comment
// runs from start_comment to end_comment on its line only; either one longer
// than a character never matches. An address letter colours itself and the
// value after it up to the next upper-case letter.
QVector<std::uint16_t> compute_highlight(const QString& line, const HighlightSettings& settings,
                                         const QString& start_comment, const QString& end_comment);
// The same into `codes` (resized to the line), without a new allocation
// once the buffer is large enough.
void compute_highlight_into(QVector<std::uint16_t>& codes, const QString& line,
                            const HighlightSettings& settings, const QString& start_comment,
                            const QString& end_comment);

// The highlight settings read from [Tolvane] of a dnc.ini: UseColorHighlight,
// EditorBold, Address1..5, Color1..5, Bold1..5, BackColor1..5, CommentColor,
// CommentBold, CommentBackColor. The rules are built only when
// UseColorHighlight is on; otherwise `previous` rules stay.
HighlightSettings read_highlight_settings(const ProfileFile& ini,
                                          const HighlightSettings& previous = {});

// The system's settings (main thread). Loaded from dnc.ini at first use;
// reload_highlight_settings() reads them again (after the settings are saved).
const HighlightSettings& highlight_settings();
void reload_highlight_settings();
void set_highlight_settings(const HighlightSettings& settings);

// Whether machine `current_machine`'s editor shows colours now: highlighting
// is on and the machine is neither sending nor serving requests.
bool highlight_shown(int current_machine);
// compute_highlight with the system's settings and the machine's comment
// characters.
QVector<std::uint16_t> compute_highlight(int current_machine, const QString& line);

}  // namespace tolvane
