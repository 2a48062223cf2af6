/*
 * Walks the root widget and all its descendants, skips any that are not visible, and measures each
 * caption with the widget's own font metrics against the width the widget got. Labels, buttons,
 * group box titles and each tab of a tab bar are checked; other widgets are passed over. Check
 * boxes and radio buttons add their indicator and spacing to the text, and push buttons use their
 * size hint. Captions are first stripped of mnemonic ampersands by shown(), and each cut one
 * becomes a report line built by line().
 */
#include "support_text_fit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QWidget>

namespace tolvane::test {
namespace {

// The text as drawn: mnemonics' '&' are not shown ("&&" shows one).
QString shown(QString text)
{
    // A doubled '&' is parked as character 1 so the removal below keeps it: "Save && &Quit"
    // becomes "Save \x01 &Quit", then "Save \x01 Quit", then "Save & Quit".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove('&');
    text.replace(QChar(1), QChar('&'));
    return text;
}

QString line(const QWidget* w, const QString& text, int needs, int has)
{
    // Falls back to the class name when the widget has no object name, so every report line names
    // something.
    const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                   : w->objectName();
    return QStringLiteral("%1 \"%2\": needs %3 px, has %4 px").arg(name, text).arg(needs).arg(has);
}

int widest_line(const QFontMetrics& metrics, const QString& text)
{
    int widest = 0;
    // Splits on line breaks so a multi-line caption needs only its longest line: for "Port\nBaud
    // rate" the result is the advance of "Baud rate".
    for (const QString& part : text.split('\n'))
        widest = std::max(widest, metrics.horizontalAdvance(part));
    return widest;
}

}  // namespace

QStringList cut_off_texts(QWidget* root)
{
    QStringList cut;
    // findChildren returns descendants at any depth but not root itself, so root is put in front
    // of them.
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        // Skips widgets hidden themselves or through an ancestor, such as pages that are not
        // shown.
        if (!w->isVisibleTo(root->window()) || !w->isVisible())
            continue;
        const QFontMetrics metrics(w->font());
        if (auto* label = qobject_cast<QLabel*>(w)) {
            // A wrapping label fits any width, rich text is not what a plain advance measures, and
            // an Ignored horizontal policy lets the layout shrink the label below its text.
            if (label->wordWrap() || label->text().isEmpty() || label->textFormat() == Qt::RichText ||
                label->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored)
                continue;  // wrapping or deliberately clipped texts
            const QString text = shown(label->text());
            const int needs = widest_line(metrics, text) + 2 * label->margin();
            // The indent is subtracted only when it is positive; QLabel's default indent of -1
            // counts as none.
            const int has = label->contentsRect().width() - label->indent() * (label->indent() > 0);
            if (has < needs)
                cut << line(w, text, needs, has);
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (button->text().isEmpty())
                continue;
            const QString text = shown(button->text());
            int needs = metrics.horizontalAdvance(text);
            QStyle* style = button->style();
            if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
                const bool box = qobject_cast<QCheckBox*>(w) != nullptr;
                // A check box or radio button draws its indicator and a gap before the text, so
                // both style metrics are added to the text's advance.
                needs += style->pixelMetric(box ? QStyle::PM_IndicatorWidth : QStyle::PM_ExclusiveIndicatorWidth,
                                            nullptr, w) +
                         style->pixelMetric(box ? QStyle::PM_CheckBoxLabelSpacing : QStyle::PM_RadioButtonLabelSpacing,
                                            nullptr, w);
            } else {
                // A push button draws its icon and text within what its own
                // size hint asks for (text, icon, the style's margins).
                needs = button->sizeHint().width();
            }
            if (w->width() < needs)
                cut << line(w, text, needs, w->width());
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            if (group->title().isEmpty())
                continue;
            const QString text = shown(group->title());
            // A margin of two average character widths is required on top of the title's advance.
            const int needs = metrics.horizontalAdvance(text) + 2 * metrics.averageCharWidth();
            if (w->width() < needs)
                cut << line(w, text, needs, w->width());
        } else if (auto* bar = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < bar->count(); ++i) {
                const QString text = shown(bar->tabText(i));
                const int needs = metrics.horizontalAdvance(text);
                // Each tab is checked against its own rectangle, with no allowance for padding or
                // icons.
                const int has = bar->tabRect(i).width();
                if (has < needs)
                    cut << line(w, text, needs, has);
            }
        }
    }
    return cut;
}

}  // namespace tolvane::test
