/*
 * Lists the visible texts under a widget that are wider than the room their widget gives them:
 * button texts, single-line plain label texts and tab titles. Needed width comes from the button's
 * size hint or from the font's horizontal advance. Available width comes from the widget width,
 * the label's contents rect less its margins, or the tab rectangle. Each cut text yields one line
 * naming the class, the text, the needed width and the available width.
 */
#include "support_cut_text.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>

namespace tolvane::test {
namespace {

// For example, "QPushButton 'Send': needs 48 px, has 40 px".
QString line(const QWidget* w, const QString& text, int needs, int has)
{
    return QStringLiteral("%1 '%2': needs %3 px, has %4 px")
        .arg(QString::fromLatin1(w->metaObject()->className()), text)
        .arg(needs)
        .arg(has);
}

// A widget counts only when it is visible itself and not hidden by any ancestor up to its window.
bool shown(const QWidget* w) { return w->isVisibleTo(w->window()) && w->isVisible(); }

}  // namespace

QStringList cut_texts(const QWidget* root)
{
    QStringList cut;
    for (const QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
        if (!shown(b) || b->text().isEmpty())
            continue;
        // A button's size hint is its text, icon and the style's margins.
        const int needs = b->sizeHint().width();
        if (needs > b->width())
            cut << line(b, b->text(), needs, b->width());
    }
    // Word-wrapped, rich-text and Ignored-width labels are skipped, since the advance of their raw
    // text is not the width they need.
    for (const QLabel* l : root->findChildren<QLabel*>()) {
        if (!shown(l) || l->text().isEmpty() || l->wordWrap() || l->textFormat() == Qt::RichText
            || l->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored)
            continue;
        const int needs = QFontMetrics(l->font()).horizontalAdvance(l->text());
        const int has = l->contentsRect().width() - 2 * l->margin();
        if (needs > has)
            cut << line(l, l->text(), needs, has);
    }
    for (const QTabBar* bar : root->findChildren<QTabBar*>()) {
        if (!shown(bar))
            continue;
        const QFontMetrics fm(bar->font());
        for (int i = 0; i < bar->count(); ++i) {
            // The tab rectangle includes the style's padding, so only a title wider than its whole
            // tab is reported.
            const int needs = fm.horizontalAdvance(bar->tabText(i));
            const int has = bar->tabRect(i).width();
            if (needs > has)
                cut << line(bar, bar->tabText(i), needs, has);
        }
    }
    return cut;
}

}  // namespace tolvane::test
