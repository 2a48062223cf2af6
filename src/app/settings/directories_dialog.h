#pragma once
// The Directory Shortcuts dialog: named folders for the file list's shortcut
// dropdown, kept in [Dirs] of dnc.ini as Dir1 ... DirN = "description,path".
// Add, Edit, Remove, Up and Down change the list; Save writes it in one go.

#include <QDialog>
#include <functional>

class QLineEdit;
class QTreeWidget;

namespace tolvane {

struct DirectoryShortcut {
    QString description;
    QString path;
};

// The shortcuts of [Dirs] in file order; values without a comma are skipped,
// a value is split at its first comma.
QList<DirectoryShortcut> read_directory_shortcuts(const QString& ini_path);
// Replaces [Dirs] with the shortcuts numbered from 1; one write. False with
// `error` set when the file could not be written (it is then unchanged).
bool write_directory_shortcuts(const QString& ini_path, const QList<DirectoryShortcut>& shortcuts,
                               QString* error);

// The single-shortcut editor (Add Shortcut / Edit Shortcut).
class ShortcutEditor : public QDialog {
    Q_OBJECT
public:
    explicit ShortcutEditor(QWidget* parent = nullptr);
    QLineEdit* description() const { return description_; }
    QLineEdit* path() const { return path_; }

private:
    QLineEdit* description_ = nullptr;
    QLineEdit* path_ = nullptr;
};

class DirectoriesDialog : public QDialog {
    Q_OBJECT
public:
    explicit DirectoriesDialog(QWidget* parent = nullptr);

    // Reads [Dirs] into the grid.
    void load();
    // Called after a save, to refresh the shortcut dropdown.
    void set_saved_handler(std::function<void()> handler) { saved_ = std::move(handler); }

    QTreeWidget* grid() const { return grid_; }
    ShortcutEditor* editor() const { return editor_; }
    QList<DirectoryShortcut> shortcuts() const;

    void add_clicked();
    void edit_clicked();
    void remove_clicked();
    void move_selected(int step);
    bool save_clicked();
    void cancel_clicked();

private:
    void append(const DirectoryShortcut& s);

    QTreeWidget* grid_ = nullptr;
    ShortcutEditor* editor_ = nullptr;
    std::function<void()> saved_;
    bool changed_ = false;
};

}  // namespace tolvane
