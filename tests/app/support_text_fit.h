#pragma once
// Finds texts that a window cuts off: every visible label, button, check
// box, radio button, group box title and tab under a widget is measured with its
// own font (QFontMetrics) against the width the layout gave it. Use it on a
// window shown at its default size; hidden pages are not measured, so show
// each page in turn.

#include <QStringList>

class QWidget;

namespace tolvane::test {

// One line per cut-off text: "ObjectName \"Text\": needs N px, has M px".
QStringList cut_off_texts(QWidget* root);

}  // namespace tolvane::test
