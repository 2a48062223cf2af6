/*
 * Builds the machine list of multi-machine mode. Each MachineListEntry is a widget of labels and a
 * progress bar laid out in a grid; MachineList is a list widget whose row number is the machine
 * index, hosting one entry per row as its item widget. Entries size their fonts, image and height
 * from screen_scale(), and MachineList::apply_scale also resizes the rows to match. An entry that
 * has shown transfer figures fetches them again from the transfer meter when the language changes,
 * and clicks on an entry reach the list row and come out as machine_clicked with that row.
 */
#include "app/machine_list.h"

#include "app/app_images.h"
#include "app/language.h"
#include "app/screen_density.h"
#include "app/window_texts.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <cmath>

namespace tolvane {

// machine_ is the index used to fetch this machine's transfer figures again on a language change.
MachineListEntry::MachineListEntry(int current_machine, const QString& name, QWidget* parent)
    : QWidget(parent), machine_(current_machine)
{
    image_ = new QLabel(this);
    caption_ = new QLabel(name, this);
    caption_->setTextFormat(Qt::PlainText);
    caption_->setStyleSheet("color: #000000;");
    info_ = new QLabel("---", this);
    info_->setTextFormat(Qt::PlainText);
    notes_ = new QLabel(this);
    notes_->setTextFormat(Qt::PlainText);
    notes_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    figures_ = new QLabel(this);
    figures_->setTextFormat(Qt::PlainText);
    figures_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 100);
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(8);
    progress_->hide();
    // An Ignored horizontal policy keeps long file names or notes from widening the entry; the
    // tooltips carry the whole text instead.
    for (QLabel* l : {caption_, info_, notes_, figures_})
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Mouse events pass through the child widgets, so a click anywhere on the entry selects its
    // list item and emits itemClicked.
    for (QWidget* w : {static_cast<QWidget*>(image_), static_cast<QWidget*>(caption_),
                       static_cast<QWidget*>(info_), static_cast<QWidget*>(notes_),
                       static_cast<QWidget*>(figures_), static_cast<QWidget*>(progress_)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(3, 1, 3, 1);
    layout->setHorizontalSpacing(6);
    layout->setVerticalSpacing(0);
    // The image spans all three rows in column 0; row 0 holds caption and notes, row 1 file name
    // and figures, and row 2 the bar across both text columns.
    layout->addWidget(image_, 0, 0, 3, 1, Qt::AlignVCenter);
    layout->addWidget(caption_, 0, 1);
    layout->addWidget(notes_, 0, 2);
    layout->addWidget(info_, 1, 1);
    layout->addWidget(figures_, 1, 2);
    layout->addWidget(progress_, 2, 1, 1, 2);
    // Stretch 1:2 gives the notes and figures column twice as much of any spare width as the
    // caption column.
    layout->setColumnStretch(1, 1);
    layout->setColumnStretch(2, 2);
    // The no-connection image shows from the start, until the port is reported open.
    set_port_connected(false);
    apply_scale();
    // The last transfer's figures are said again in a new language.
    connect(&LanguageNotifier::instance(), &LanguageNotifier::language_applied, this, [this] {
        if (!figures_->text().isEmpty())
            show_transfer(transfer_figures(machine_));
    });
}

void MachineListEntry::set_caption(const QString& name) { caption_->setText(name); }

void MachineListEntry::set_notes(const QString& text, const QString& notes_colour)
{
    // The style sheet is rebuilt only when the colour changes; "FF0000" becomes "color: #FF0000;"
    // and an empty colour drops the sheet so the default colour applies.
    if (notes_colour != notes_colour_) {
        notes_colour_ = notes_colour;
        notes_->setStyleSheet(notes_colour.isEmpty() ? QString()
                                                     : "color: #" + notes_colour + ";");
    }
    // Text and tooltip are set only on a real change, since statuses can be shown repeatedly with
    // the same text.
    if (notes_->text() != text) {
        notes_->setText(text);
        notes_->setToolTip(text);  // the whole text when the entry is too narrow
    }
}

QString MachineListEntry::notes() const { return notes_->text(); }

void MachineListEntry::set_info(const QString& file_name)
{
    info_->setText(file_name.isEmpty() ? QStringLiteral("---") : file_name);
}

QString MachineListEntry::info() const { return info_->text(); }

void MachineListEntry::set_port_connected(bool connected)
{
    connected_ = connected;
    image_->setVisible(!connected);
}

// isHidden reports the image's own flag, so the answer holds even while the entry itself is not on
// screen.
bool MachineListEntry::no_connection_image_visible() const { return !image_->isHidden(); }

void MachineListEntry::set_progress_visible(bool visible) { progress_->setVisible(visible); }
bool MachineListEntry::progress_visible() const { return !progress_->isHidden(); }

void MachineListEntry::set_progress(double percent)
{
    // The value is clamped and rounded: 99.6 shows as 100, -5 as 0, 150 as 100.
    progress_->setValue(int(std::lround(std::clamp(percent, 0.0, 100.0))));
}

int MachineListEntry::progress() const { return progress_->value(); }

void MachineListEntry::show_transfer(const TransferFigures& figures)
{
    // While running, a negative percent (size unknown) turns the bar into Qt's busy indicator with
    // a 0..0 range; otherwise the percent is cut to an int, so 49.9 shows as 49.
    const bool running = figures.state == TransferState::Running;
    if (running) {
        const double percent = figures.percent();
        if (percent < 0) {
            progress_->setRange(0, 0);
        } else {
            progress_->setRange(0, 100);
            progress_->setValue(int(percent));
        }
    } else {
        // After the end the range goes back to 0..100 and the bar hides, but the figures text
        // stays until the next transfer.
        progress_->setRange(0, 100);
    }
    progress_->setVisible(running);
    const QString text = transfer_text(figures);
    figures_->setText(text);
    figures_->setToolTip(text);
}

QString MachineListEntry::figures() const { return figures_->text(); }

// At a scale of 1.5 this is floor(67.5) = 67 pixels; at 1.0 it is 45.
int MachineListEntry::entry_height() const { return int(std::floor(45 * screen_scale())); }

void MachineListEntry::apply_scale()
{
    const double scale = screen_scale();
    QFont caption = font();
    caption.setBold(true);
    // Point sizes are divided by the scale, so at 1.25 the caption is lround(8.0) = 8 points and
    // the other labels lround(7.2) = 7.
    caption.setPointSize(int(std::lround(10 / scale)));
    caption_->setFont(caption);
    QFont info = font();
    info.setPointSize(int(std::lround(9 / scale)));
    info_->setFont(info);
    QFont notes = font();
    notes.setBold(true);
    notes.setPointSize(int(std::lround(9 / scale)));
    notes_->setFont(notes);
    figures_->setFont(info);
    // The image square is 8 pixels less than the entry: 37 at scale 1.0, 59 at 1.5.
    const int side = entry_height() - 8;
    image_->setPixmap(bad_comm_image().scaled(side, side, Qt::KeepAspectRatio,
                                              Qt::SmoothTransformation));
    image_->setFixedSize(side, side);
    // The fixed height must match the list item's size hint, which set_entry and
    // MachineList::apply_scale set from entry_height.
    setFixedHeight(entry_height());
}

MachineList::MachineList(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // 16769205 is a Windows colour value (blue, green, red): a light blue.
    setStyleSheet("QListWidget::item:selected { background: rgb(181, 224, 255); }"
                  "QListWidget::item { border-bottom: 1px solid #d0d0d0; }");
    connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // The row equals the machine index because set_entry places machine i's entry in row i.
        Q_EMIT machine_clicked(row(item));
    });
}

void MachineList::set_entry(int index, MachineListEntry* entry)
{
    // Missing rows before `index` are made as placeholders 40 pixels high: setting index 3 on an
    // empty list creates four items, three of them with no widget yet.
    while (count() <= index) {
        auto* item = new QListWidgetItem(this);
        item->setSizeHint(QSize(10, 40));  // the default height before an entry arrives
    }
    QListWidgetItem* item = this->item(index);
    // A different widget already on the row is taken off first; the same entry set again is left
    // in place.
    if (QWidget* old = itemWidget(item); old && old != entry)
        removeItemWidget(item);
    // The machine index is also stored in the item's UserRole data.
    item->setData(Qt::UserRole, index);
    item->setSizeHint(QSize(10, entry->entry_height()));
    setItemWidget(item, entry);
}

void MachineList::remove_entry(MachineListEntry* entry)
{
    for (int i = count() - 1; i >= 0; --i)
        if (itemWidget(item(i)) == entry) {
            // Searching from the end and stopping at the first match removes one row at most, and
            // the rows after it move up one.
            delete takeItem(i);
            return;
        }
}

MachineListEntry* MachineList::entry(int index) const
{
    if (index < 0 || index >= count())
        return nullptr;
    // Placeholder rows have no item widget, so this returns null for them as well as for an index
    // out of range.
    return qobject_cast<MachineListEntry*>(itemWidget(item(index)));
}

void MachineList::apply_scale()
{
    for (int i = 0; i < count(); ++i)
        if (MachineListEntry* e = entry(i)) {
            e->apply_scale();
            item(i)->setSizeHint(QSize(10, e->entry_height()));
        }
}

}  // namespace tolvane
