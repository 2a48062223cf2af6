#pragma once
// Finds captions that a window shows cut off: every visible button, check
// box, radio button, tab and label (labels that wrap, or that are made to
// give way to the layout, excepted) whose text needs more width than the
// widget has, measured with the widget's own font.

#include <QString>
#include <QStringList>

class QWidget;

namespace tolvane::test {

// One line per cut caption: "ClassName 'text': needs N px, has M px".
QStringList cut_texts(const QWidget* root);

}  // namespace tolvane::test
