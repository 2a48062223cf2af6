#pragma once
// The NC editor's styler: colours the lines the editor is about to draw from
// the address highlight codes of their machine. Scintilla asks for styles
// only up to what is shown, so a large program is styled as it is scrolled
// into view, never all at once on load; after a jump far down only the lines
// shown there are styled, and the lines above as they come into view.

#include "app/qsci.h"

#include <QColor>
#include <QFont>

namespace tolvane {

class NcLexer : public QsciLexerCustom {
    Q_OBJECT
public:
    // `current_machine` -1: an editor of no machine, coloured whenever
    // highlighting is on, comments in ( ).
    explicit NcLexer(int current_machine, QObject* parent = nullptr);

    const char* language() const override { return "NC"; }
    QString description(int style) const override;
    void styleText(int start, int end) override;

    // The editor's own text colour, background and font: attribute colour
    // index 0 stands for them.
    void set_base(const QColor& text, const QColor& paper, const QFont& font);

    // Whether the last styling showed colours; the editor restyles when
    // this no longer matches (a send started, auto serve was switched).
    bool styled_with_colours() const { return styled_with_colours_; }

    // The style number of an attribute code, and back.
    static int style_of_code(int code);
    static int code_of_style(int style);

private:
    void apply_base();

    int machine_ = 0;
    bool styled_with_colours_ = false;
    QColor text_;
    QColor paper_;
    QFont font_;
};

}  // namespace tolvane
