/*
 * Shows one folder of the file system as a sorted, drag-only list with a shortcut drop-down, a
 * filter box and four buttons. The folder shown is the view's root index. set_folder changes it,
 * carries the column widths across and keeps the drop-down in step, while shortcut_chosen goes
 * from a chosen shortcut to set_folder. guard_ marks drop-down changes the panel makes itself, so
 * they neither navigate nor reset the drop-down again. The name filter comes from the filter box
 * or, when that is empty, from the machine's filter.
 */
#include "app/file_panel.h"

#include "app/screen_density.h"
#include "app/translated_text.h"
#include "app/window_texts.h"
#include "core/app_state.h"
#include "core/paths.h"
#include "core/profile_file.h"
#include "core/text_table.h"

#include <QComboBox>
#include <algorithm>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

namespace tolvane {
namespace {

// The file system model with the column captions of the language in effect.
class KeyedFileModel : public QFileSystemModel {
public:
    explicit KeyedFileModel(QObject* parent) : QFileSystemModel(parent)
    {
        // On each language change the view is told that all four captions changed, so it asks
        // headerData again.
        follow_language(this, [this] { Q_EMIT headerDataChanged(Qt::Horizontal, 0, 3); });
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const char* const keys[] = {"T_NAME", "T_Size", "T_TYPE", "T_MODIFIED"};
        // Only the display text of horizontal sections 0 to 3 is translated; everything else comes
        // from the base model.
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 4)
            return text_of(keys[section]);
        return QFileSystemModel::headerData(section, orientation, role);
    }
};

}  // namespace

FilePanel::FilePanel(QWidget* parent) : QWidget(parent)
{
    shortcuts_ = new QComboBox(this);
    shortcuts_->setObjectName("ShortcutDropdown");
    follow_language(shortcuts_, [this] { shortcuts_->setToolTip(text_of("T_DIRECTORY_SHORTCUTS")); });
    filter_box_ = new QLineEdit(this);
    filter_box_->setObjectName("FilterEdit");
    keyed_placeholder(filter_box_, "T_FILTER_HINT");
    filter_box_->setClearButtonEnabled(true);
    model_ = new KeyedFileModel(this);
    model_->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Drives);
    // Files that do not match the name filters are hidden rather than shown disabled.
    model_->setNameFilterDisables(false);
    model_->setReadOnly(true);
    model_->setRootPath(QDir::rootPath());
    view_ = new QTreeView(this);
    view_->setObjectName("FileList");
    view_->setModel(model_);
    view_->setRootIsDecorated(false);
    view_->setItemsExpandable(false);
    view_->setSortingEnabled(true);
    view_->sortByColumn(0, Qt::AscendingOrder);
    view_->setDragEnabled(true);
    view_->setDragDropMode(QAbstractItemView::DragOnly);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->header()->setMinimumSectionSize(1);  // stored widths come back as they were
    // The main window keeps these captions in the language in effect and
    // connects the buttons.
    load_ = new QPushButton(text_of("T_LOAD"), this);
    up_ = new QPushButton(text_of("T_UP_ONE_LEVEL"), this);
    print_file_ = new QPushButton(text_of("T_PRINT_FILE"), this);
    setup_sheet_ = new QPushButton(text_of("T_SETUP_SHEET"), this);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {load_, up_, print_file_, setup_sheet_})
        buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(shortcuts_);
    layout->addWidget(filter_box_);
    layout->addWidget(view_, 1);
    layout->addLayout(buttons);

    // The widths are applied before the first folder is set, so set_folder carries them over.
    apply_column_sizes(app().column_sizes);
    set_folder(QDir::homePath());

    connect(filter_box_, &QLineEdit::textChanged, this, [this] { apply_filter(); });
    connect(shortcuts_, &QComboBox::activated, this, &FilePanel::shortcut_chosen);
    connect(up_, &QPushButton::clicked, this, [this] {
        // cdUp fails at the root, so Up does nothing there.
        QDir dir(folder());
        if (dir.cdUp())
            set_folder(dir.absolutePath());
    });
    auto load_selected = [this] {
        const QStringList files = selected_files();
        // Load uses the first selected file; with only folders selected it does nothing.
        if (!files.isEmpty())
            Q_EMIT load_requested(files.first());
    };
    connect(load_, &QPushButton::clicked, this, load_selected);
    connect(view_, &QTreeView::activated, this, [this](const QModelIndex& index) {
        // Activating a folder opens it in the list; activating a file asks for it to be loaded.
        if (model_->isDir(index))
            set_folder(model_->filePath(index));
        else
            Q_EMIT load_requested(model_->filePath(index));
    });
}

QString FilePanel::folder() const
{
    // An invalid root index gives an empty path, which is read as the root; the result always ends
    // in a slash.
    return with_trailing_slash(model_->filePath(view_->rootIndex()).isEmpty()
                                   ? QDir::rootPath()
                                   : model_->filePath(view_->rootIndex()));
}

void FilePanel::set_folder(const QString& folder)
{
    // An empty argument means the root. A path that is not a directory, or that the model does not
    // know, leaves the panel unchanged.
    QString path = folder.isEmpty() ? QDir::rootPath() : QDir(folder).absolutePath();
    if (!QFileInfo(path).isDir())
        return;
    const QModelIndex index = model_->index(path);
    if (!index.isValid())
        return;
    // The column widths survive the folder change.
    if (view_->header()->count() >= 4 && view_->rootIndex().isValid())
        for (int c = 0; c < 4; ++c)
            widths_[c] = view_->columnWidth(c);
    // Widths are read only when a valid root was shown with at least four columns, so the first
    // call keeps the widths from apply_column_sizes.
    view_->setRootIndex(index);
    for (int c = 0; c < 4 && c < widths_.size(); ++c)
        view_->setColumnWidth(c, widths_[c]);
    // A folder that is no shortcut resets the drop-down to item 0. This is skipped under guard_,
    // when a shortcut chose the folder, and the reset itself runs under guard_ so shortcut_chosen
    // does not navigate again.
    if (!guard_ && !check_shortcut(path) && shortcuts_->count() > 0) {
        guard_ = true;
        shortcuts_->setCurrentIndex(0);
        guard_ = false;
    }
    // The top item stands for the computer's root: it reads "/" while the
    // root is shown and stays empty for other folders that are no shortcut.
    if (shortcuts_->count() > 0)
        shortcuts_->setItemText(0, path == QDir::rootPath() ? QDir::rootPath() : QString());
    // folder_changed carries the folder ending in a slash.
    Q_EMIT folder_changed(this->folder());
}

void FilePanel::set_filter(const QString& filter)
{
    machine_filter_ = filter;
    apply_filter();
}

void FilePanel::clear_filter_box() { filter_box_->clear(); }

void FilePanel::apply_filter()
{
    // Text typed in the box wins over the machine's filter. Text without a wildcard becomes a
    // substring match, so "1001" becomes "*1001*".
    QString filter = filter_box_->text().trimmed();
    if (filter.isEmpty())
        filter = machine_filter_;
    else if (!filter.contains('*') && !filter.contains('?'))
        filter = '*' + filter + '*';
    active_filter_ = filter;
    // Patterns are separated by semicolons, so "*.nc;*.tap" gives two; an empty filter shows every
    // file.
    model_->setNameFilters(filter.isEmpty() ? QStringList() : filter.split(';', Qt::SkipEmptyParts));
}

QStringList FilePanel::selected_files() const
{
    QStringList files;
    // Only column-0 rows are taken, so each selected row counts once; folders are left out.
    for (const QModelIndex& index : view_->selectionModel()->selectedRows(0))
        if (!model_->isDir(index))
            files << model_->filePath(index);
    return files;
}

QString FilePanel::current_path() const
{
    const QModelIndex index = view_->selectionModel()->currentIndex();
    // The current item counts only while its row is selected; folders are returned too.
    if (!index.isValid() || !view_->selectionModel()->isSelected(index.siblingAtColumn(0)))
        return QString();
    return model_->filePath(index.siblingAtColumn(0));
}

void FilePanel::select_path(const QString& path)
{
    QString p = path;
    // A trailing slash is dropped before the model lookup, except when the path is "/" alone.
    if (p.size() > 1 && p.endsWith('/'))
        p.chop(1);
    const QModelIndex index = model_->index(p);
    if (!index.isValid())
        return;
    view_->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view_->scrollTo(index);
}

void FilePanel::set_multi_select(bool on)
{
    view_->setSelectionMode(on ? QAbstractItemView::ExtendedSelection
                               : QAbstractItemView::SingleSelection);
}

void FilePanel::load_shortcuts()
{
    // guard_ covers the whole rebuild, so the index changes from clear and addItem do not
    // navigate.
    guard_ = true;
    const int noted = shortcuts_->currentIndex();
    shortcuts_->clear();
    shortcut_paths_.clear();
    // Item 0 stands for the root and pairs with an empty path.
    shortcuts_->addItem(folder() == QDir::rootPath() ? QDir::rootPath() : QString());
    shortcuts_->setItemData(0, text_of("T_ROOT_FOLDER"), Qt::ToolTipRole);
    shortcut_paths_ << QString();
    const ProfileFile ini(dnc_ini_path());
    // Each [Dirs] value reads "caption,path": the caption is upper-cased and the path after the
    // first comma is trimmed, and values without a comma are skipped. For example, "Progs,
    // /home/nc" gives "PROGS" and "/home/nc".
    for (const QString& key : ini.key_names("Dirs")) {
        const QString value = ini.read_string("Dirs", key);
        const qsizetype comma = value.indexOf(',');
        if (value.isEmpty() || comma < 0)
            continue;
        shortcuts_->addItem(value.left(comma).toUpper());
        shortcut_paths_ << value.mid(comma + 1).trimmed();
    }
    // At most ten items drop down at once: the root and four shortcuts show 5, while 15 items show
    // 10.
    shortcuts_->setMaxVisibleItems(shortcuts_->count() < 11 ? shortcuts_->count() : 10);
    // The earlier chosen shortcut's position is kept while it is still in range; otherwise the
    // root item is chosen.
    shortcuts_->setCurrentIndex(noted > 0 && noted < shortcuts_->count() ? noted : 0);
    guard_ = false;
    // The folder shown may be one of the shortcuts just read.
    check_shortcut(folder());
}

bool FilePanel::check_shortcut(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    // Both sides are normalised, given a trailing slash and compared ignoring case; item 0 is
    // skipped because its path is empty.
    const QString wanted = with_trailing_slash(normalize_folder(folder));
    for (int i = 1; i < shortcut_paths_.size(); ++i) {
        const QString path = with_trailing_slash(normalize_folder(shortcut_paths_[i]));
        if (path.compare(wanted, Qt::CaseInsensitive) != 0)
            continue;
        guard_ = true;
        shortcuts_->setCurrentIndex(i);
        guard_ = false;
        // A matching shortcut is selected even if its folder does not exist, but true comes back
        // only for an existing folder.
        return QFileInfo(folder).isDir();
    }
    return false;
}

void FilePanel::shortcut_chosen(int index)
{
    if (guard_ || index < 0)
        return;
    // value() gives an empty path for an index past the list, which opens the root like item 0.
    const QString path = shortcut_paths_.value(index);
    // guard_ keeps set_folder from resetting the drop-down the operator just chose.
    guard_ = true;
    set_folder(path.isEmpty() ? QDir::rootPath() : path);
    guard_ = false;
}

QString FilePanel::column_sizes() const
{
    QList<int> widths;
    for (int c = 0; c < 4; ++c)
        widths << view_->columnWidth(c);
    return column_sizes_text(widths);
}

int FilePanel::readable_size_width() const
{
    // The widest size the list shows ("1023.99 KiB") with the header's margins.
    const QFontMetrics metrics(view_->font());
    // The sample text is the widest size the list shows; margins are added on both sides, plus 8
    // pixels.
    return metrics.horizontalAdvance(QStringLiteral("1023.99 KiB")) +
           2 * view_->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, view_) + 8;
}

void FilePanel::apply_column_sizes(const QString& column_sizes)
{
    // column_widths turns the stored text into widths scaled for the screen.
    widths_ = column_widths(column_sizes, screen_scale());
    // The default Size column is wide enough to read every size; a stored
    // width comes back as it was.
    bool stored = false;
    // The Size width counts as stored only when the second comma field is a positive integer. So
    // "300,90,80,140" keeps 90, while "300,,80,140" or "300,0,80,140" widen it to the readable
    // width.
    stored = column_sizes.section(',', 1, 1).trimmed().toInt(&stored) > 0 && stored;
    if (!stored)
        widths_[1] = std::max(widths_[1], readable_size_width());
    for (int c = 0; c < 4; ++c)
        view_->setColumnWidth(c, widths_[c]);
}

}  // namespace tolvane
