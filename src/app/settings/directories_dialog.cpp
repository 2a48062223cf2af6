/*
 * Stores folder shortcuts as "description,path" values in the [Dirs] section of the ini file,
 * through a reader and a writer that the dialog uses. DirectoriesDialog keeps the list as rows of
 * a tree grid and edits single rows through one reused ShortcutEditor. On Save it checks every
 * description, writes the whole list, and then reloads the grid from the file. Cancel also
 * reloads, so the grid never keeps edits that were not saved.
 */
#include "app/settings/directories_dialog.h"

#include "app/translated_text.h"
#include "core/app_state.h"
#include "core/messages.h"
#include "core/paths.h"
#include "core/profile_file.h"
#include "core/text_table.h"

#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tolvane {
namespace {

const QString kDirs = QStringLiteral("Dirs");

// A button whose caption is the text of `key`.
QPushButton* button(const QString& name, const char* key, const QString& suffix = QString())
{
    auto* b = with_text(new QPushButton, key, suffix);
    b->setObjectName(name);
    return b;
}

}  // namespace

// Key names are ignored; only the values count, in the order key_names gives them. A value is
// split at its first comma, so the path may contain commas but the description cannot. Only the
// path is trimmed: "Lathe, /data/lathe" becomes {"Lathe", "/data/lathe"}. Empty values and values
// without a comma are skipped.
QList<DirectoryShortcut> read_directory_shortcuts(const QString& ini_path)
{
    QList<DirectoryShortcut> list;
    const ProfileFile ini(ini_path);
    for (const QString& key : ini.key_names(kDirs)) {
        const QString value = ini.read_string(kDirs, key);
        const qsizetype comma = value.indexOf(',');
        if (value.isEmpty() || comma < 0)
            continue;
        list.append({value.left(comma), value.mid(comma + 1).trimmed()});
    }
    return list;
}

// The section is erased and rewritten as Dir1 to DirN in list order, so removed or moved entries
// are renumbered, and an empty list leaves the section empty. Writing stops at the first step that
// fails; then the batch is discarded and the error is copied out when a pointer was given.
bool write_directory_shortcuts(const QString& ini_path, const QList<DirectoryShortcut>& shortcuts,
                               QString* error)
{
    ProfileFile ini(ini_path);
    ini.begin_batch();
    bool ok = ini.erase_section(kDirs);
    for (int i = 0; ok && i < shortcuts.size(); ++i)
        ok = ini.write_string(kDirs, QStringLiteral("Dir%1").arg(i + 1),
                              shortcuts[i].description + ',' + shortcuts[i].path);
    ok = ok && ini.commit_batch();
    if (!ok) {
        ini.discard_batch();
        if (error)
            *error = ini.error();
    }
    return ok;
}

ShortcutEditor::ShortcutEditor(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TNewDirectory"));
    keyed_title(this, "T_SHORTCUT");
    description_ = new QLineEdit;
    description_->setObjectName(QStringLiteral("tntEdit1"));
    path_ = new QLineEdit;
    path_->setObjectName(QStringLiteral("tntEdit2"));
    path_->setMinimumWidth(fontMetrics().averageCharWidth() * 40);
    QPushButton* browse = button(QStringLiteral("BrowseButton"), "T_BROWSE", QStringLiteral("..."));
    QPushButton* ok = button(QStringLiteral("OKButton"), "T_OK");
    ok->setDefault(true);
    QPushButton* cancel = button(QStringLiteral("CancelButton"), "T_CANCEL");
    connect(browse, &QPushButton::clicked, this, [this] {
        // The folder dialog opens at the current path. When it is cancelled it returns an empty
        // string, and the path field is cleared.
        const QString chosen = QFileDialog::getExistingDirectory(this, QString(), path_->text());
        path_->setText(chosen.isEmpty() ? QString() : normalize_folder(chosen));
    });
    connect(ok, &QPushButton::clicked, this, [this] {
        // A typed path goes through the same normalize_folder as a browsed one before the dialog
        // closes.
        path_->setText(normalize_folder(path_->text()));
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* form = new QFormLayout;
    form->addRow(keyed_label("T_DESCRIPTION", QStringLiteral(":")), description_);
    auto* path_row = new QHBoxLayout;
    path_row->addWidget(path_, 1);
    path_row->addWidget(browse);
    form->addRow(keyed_label("T_PATH", QStringLiteral(":")), path_row);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
}

DirectoriesDialog::DirectoriesDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TDirectories"));
    keyed_title(this, "T_DIRECTORY_SHORTCUTS");
    follow_language(this, [this] { setToolTip(text_of("T_DIRECTORIES_HINT")); });
    grid_ = new QTreeWidget;
    grid_->setObjectName(QStringLiteral("ListView1"));
    follow_language(grid_, [this] { grid_->setHeaderLabels({text_of("T_DESCRIPTION"), text_of("T_PATH")}); });
    grid_->setRootIsDecorated(false);
    grid_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    grid_->setMinimumWidth(fontMetrics().averageCharWidth() * 60);
    // One child editor serves both Add and Edit, so each of them sets its title and fields before
    // calling exec.
    editor_ = new ShortcutEditor(this);

    QPushButton* add = button(QStringLiteral("DirectoryAddButton"), "T_ADD");
    QPushButton* edit = button(QStringLiteral("DirectoryEditButton"), "T_EDIT");
    QPushButton* remove = button(QStringLiteral("DirectoryRemoveButton"), "T_REMOVE");
    QPushButton* up = button(QStringLiteral("UpButton"), "T_UP");
    QPushButton* down = button(QStringLiteral("DownButton"), "T_DOWN");
    QPushButton* save = button(QStringLiteral("DirectorySaveButton"), "T_SAVE");
    save->setDefault(true);
    QPushButton* cancel = button(QStringLiteral("DirectoryCancelButton"), "T_CANCEL");
    connect(add, &QPushButton::clicked, this, &DirectoriesDialog::add_clicked);
    connect(edit, &QPushButton::clicked, this, &DirectoriesDialog::edit_clicked);
    // A double-click goes through the same checks as the Edit button.
    connect(grid_, &QTreeWidget::itemDoubleClicked, this, &DirectoriesDialog::edit_clicked);
    connect(remove, &QPushButton::clicked, this, &DirectoriesDialog::remove_clicked);
    connect(up, &QPushButton::clicked, this, [this] { move_selected(-1); });
    connect(down, &QPushButton::clicked, this, [this] { move_selected(1); });
    connect(save, &QPushButton::clicked, this, [this] {
        if (save_clicked())
            accept();
    });
    connect(cancel, &QPushButton::clicked, this, [this] {
        cancel_clicked();
        reject();
    });

    auto* side = new QVBoxLayout;
    for (QPushButton* b : {add, edit, remove, up, down})
        side->addWidget(b);
    side->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(grid_, 1);
    top->addLayout(side);
    auto* bottom = new QHBoxLayout;
    auto* hint = keyed_label("T_DIRECTORIES_HINT");
    hint->setWordWrap(true);
    bottom->addWidget(hint, 1);
    bottom->addWidget(save);
    bottom->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(bottom);
}

void DirectoriesDialog::append(const DirectoryShortcut& s)
{
    // Creating the item with the tree as its parent appends it as the last top-level row.
    new QTreeWidgetItem(grid_, QStringList{s.description, s.path});
}

void DirectoriesDialog::load()
{
    grid_->clear();
    for (const DirectoryShortcut& s : read_directory_shortcuts(dnc_ini_path()))
        append(s);
    // Rows that were just loaded count as unchanged.
    changed_ = false;
}

QList<DirectoryShortcut> DirectoriesDialog::shortcuts() const
{
    QList<DirectoryShortcut> list;
    for (int i = 0; i < grid_->topLevelItemCount(); ++i)
        list.append({grid_->topLevelItem(i)->text(0), grid_->topLevelItem(i)->text(1)});
    return list;
}

// Only the description is cleared, so the editor still shows the last path used. Nothing is
// checked at this point; save_clicked checks the descriptions.
void DirectoriesDialog::add_clicked()
{
    editor_->setWindowTitle(text_of("T_ADD_SHORTCUT"));
    editor_->description()->clear();
    if (editor_->exec() != QDialog::Accepted)
        return;
    append({editor_->description()->text(), editor_->path()->text()});
}

void DirectoriesDialog::edit_clicked()
{
    QTreeWidgetItem* item = grid_->currentItem();
    // Both checks are needed: a row can still be current after its selection has been cleared.
    if (!item || !item->isSelected())
        return;
    editor_->setWindowTitle(text_of("T_EDIT_SHORTCUT"));
    editor_->description()->setText(item->text(0));
    editor_->path()->setText(item->text(1));
    if (editor_->exec() != QDialog::Accepted)
        return;
    item->setText(0, editor_->description()->text());
    item->setText(1, editor_->path()->text());
}

void DirectoriesDialog::remove_clicked()
{
    QTreeWidgetItem* item = grid_->currentItem();
    // Deleting a QTreeWidgetItem also removes it from its tree.
    if (item && item->isSelected())
        delete item;
}

// Moves the row by one place. For example row 0 with step -1 gives -1, and the last row with step
// 1 gives the row count; both are ignored. Taking the item out clears its current state, so
// setCurrentItem selects it again so that repeated clicks keep moving it.
void DirectoriesDialog::move_selected(int step)
{
    QTreeWidgetItem* item = grid_->currentItem();
    if (!item || !item->isSelected())
        return;
    const int row = grid_->indexOfTopLevelItem(item);
    const int to = row + step;
    if (to < 0 || to >= grid_->topLevelItemCount())
        return;
    grid_->insertTopLevelItem(to, grid_->takeTopLevelItem(row));
    grid_->setCurrentItem(item);
    changed_ = true;
}

// Every row is checked before anything is written, and the first bad description is named in the
// message.
bool DirectoriesDialog::save_clicked()
{
    // A description with a comma would move its rest into the path.
    for (const DirectoryShortcut& s : shortcuts())
        if (s.description.contains(',') || s.description.trimmed().isEmpty()) {
            show_message(text_of("T_DIRECTORY_SHORTCUTS"),
                         text_of("T_SHORTCUT_NEEDS_DESCRIPTION") + QStringLiteral(": ") + s.description,
                         MsgOk);
            return false;
        }
    QString error;
    if (!write_directory_shortcuts(dnc_ini_path(), shortcuts(), &error)) {
        show_message(text_of("T_DIRECTORY_SHORTCUTS"), error, MsgOk);
        return false;
    }
    // Reloading makes the grid show exactly what the file now holds; the saved_ callback runs only
    // when one has been set.
    load();
    if (saved_)
        saved_();
    return true;
}

void DirectoriesDialog::cancel_clicked()
{
    // Nothing stays in the grid that the file does not hold.
    load();
}

}  // namespace tolvane
