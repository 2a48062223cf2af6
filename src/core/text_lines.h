#pragma once
// A program's text as the editor's lines: split at CR LF, LF or CR; a line
// break ends the last line, it starts none.

#include <QString>
#include <QStringList>

namespace tolvane {

QStringList split_text_lines(const QString& text);

}  // namespace tolvane
