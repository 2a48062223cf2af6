/*
 * Splits text at CR LF, LF or CR and drops the empty piece a final break leaves: "a\nb\n" gives a
 * and b.
 */
#include "core/text_lines.h"

#include <QRegularExpression>

namespace tolvane {

QStringList split_text_lines(const QString& text)
{
    if (text.isEmpty())
        return {};
    static const QRegularExpression line_break(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = text.split(line_break);
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

}  // namespace tolvane
