#pragma once
// The "Files" page of the main window: the directory-shortcut dropdown, the
// filter box, the folder view of files and the buttons Load, Up One Level,
// Print File and Setup Sheet.

#include <QWidget>

class QComboBox;
class QFileSystemModel;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace tolvane {

class FilePanel : public QWidget {
    Q_OBJECT
public:
    explicit FilePanel(QWidget* parent = nullptr);

    // The folder shown, ending in '/'; "/" is the computer's drive list.
    QString folder() const;
    void set_folder(const QString& folder);
    // The name filter ("*.nc"); the filter box's own text takes precedence.
    void set_filter(const QString& filter);
    void clear_filter_box();
    QString active_filter() const { return active_filter_; }
    QStringList selected_files() const;
    // The full path of the current item (without a trailing '/'); empty for none.
    QString current_path() const;
    // Makes the item of `path` (a folder's may end in '/') the current and
    // only selected one.
    void select_path(const QString& path);
    void set_multi_select(bool on);

    // The shortcuts of [Dirs] ("description,path"), in file order.
    void load_shortcuts();
    // Selects the shortcut whose folder is `folder`; false when there is none.
    bool check_shortcut(const QString& folder);

    // Column widths: "183,50,4,150," and back.
    QString column_sizes() const;
    void apply_column_sizes(const QString& column_sizes);
    // The Size column's least width at which every size reads whole.
    int readable_size_width() const;

    QTreeView* view() const { return view_; }
    QLineEdit* filter_box() const { return filter_box_; }
    QComboBox* shortcut_dropdown() const { return shortcuts_; }
    QPushButton* print_file_button() const { return print_file_; }
    QPushButton* setup_sheet_button() const { return setup_sheet_; }
    QPushButton* load_button() const { return load_; }
    QPushButton* up_button() const { return up_; }

Q_SIGNALS:
    void folder_changed(const QString& folder);
    // Load (or a double click) on a file.
    void load_requested(const QString& file);

private:
    void apply_filter();
    void shortcut_chosen(int index);

    QComboBox* shortcuts_ = nullptr;
    QLineEdit* filter_box_ = nullptr;
    QTreeView* view_ = nullptr;
    QFileSystemModel* model_ = nullptr;
    QPushButton* load_ = nullptr;
    QPushButton* up_ = nullptr;
    QPushButton* print_file_ = nullptr;
    QPushButton* setup_sheet_ = nullptr;
    QStringList shortcut_paths_;  // item i of the dropdown belongs to entry i
    QString machine_filter_;
    QString active_filter_;
    QList<int> widths_;
    bool guard_ = false;
};

}  // namespace tolvane
