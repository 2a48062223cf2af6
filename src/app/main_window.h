#pragma once
// The main window (class name TPunch_d): the left panel with the machine list
// and the file list, the splitter, the "Machine:" dropdown and one page per
// machine frame, and the main menu. It is the system's AppView: messages,
// file dialogs, the file list and starting programs go through it.

#include "app/command_line.h"
#include "core/app_view.h"
#include "core/configuration.h"
#include "core/startup.h"

#include <QComboBox>
#include <QMainWindow>

class QAction;
class QLabel;
class QScreen;
class QMenu;
class QSplitter;
class QStackedWidget;
class QTabWidget;

namespace tolvane {

class DncFrame;
class FilePanel;
class FindDialog;
class MachineList;
class SessionWatch;

// The machine dropdown; tells before its list opens, so that single-machine
// mode can ask about unsaved text first.
class MachineDropdown : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;
Q_SIGNALS:
    void about_to_open();
};

class MainWindow : public QMainWindow, public AppView {
    Q_OBJECT
public:
    explicit MainWindow(const WindowCommandLine& command_line = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Builds the system with this window as its face (the start-up sequence).
    bool start(const StartOptions& options);
    // Shows the window as the command line asked (normal, minimised, maximised).
    void show_as_commanded();
    // Frees the machine table; the frames go with it.
    void shut_down();

    // AppView
    std::unique_ptr<MachineView> create_machine_view(int index, const QString& name) override;
    int ask(const QString& title, const QString& heading, const QString& body, int type) override;
    QString open_file(const QString& filter, const QString& default_suffix,
                      const QString& folder) override;
    QString save_file(const QString& filter, const QString& default_suffix,
                      const QString& folder, bool ask_overwrite,
                      const QString& suggested_name) override;
    void report_error(const QString& text) override;
    void run_program(const QString& program, const QStringList& arguments,
                     const QString& folder) override;
    QString file_list_folder() const override;
    void set_file_list_folder(const QString& folder) override;
    void set_file_list_filter(const QString& filter) override;
    QStringList selected_files() const override;
    QStringList file_list_entries() const override;
    int file_list_selected_entry() const override;
    void select_file_list_entry(int index) override;
    bool show_file_list_folder(const QString& folder) override;
    void current_machine_changed(int index) override;

    void update_main_caption();
    void start_remote();
    void update_application_title();
    // Captions of the main window from the text table.
    void set_main_form_language();
    // The smallest size at which every button and caption stays whole.
    void update_minimum_size();
    // The layout the close writes: print columns, splitter percent, left
    // page, file list column widths.
    CloseLayout close_layout() const;

    DncFrame* frame(int index) const;
    MachineDropdown* machine_dropdown() const { return dropdown_; }
    MachineList* machine_list() const { return machine_list_; }
    FilePanel* file_panel() const { return file_panel_; }
    QTabWidget* left_panel() const { return left_tabs_; }
    QStackedWidget* pages() const { return pages_; }
    QSplitter* splitter() const { return splitter_; }
    QAction* select_start_action() const { return select_start_; }
    QAction* menu_action(const QString& text) const;
    bool closed() const { return closed_; }
    // The editor's Find (or Replace) dialog on the current machine's editor.
    void open_find(bool replace);
    FindDialog* find_dialog() const { return find_dialog_; }
    // The File menu's utility entries, slot 1 to 10.
    QList<QAction*> utility_actions() const { return utility_actions_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build_menu();
    void show_about();
    // Asks about each machine's unsaved text; false when the close is off.
    bool ask_to_save_before_close();
    int ask_save_dont_save_cancel(int current_machine);
    void fill_dropdown();
    void dropdown_chosen(int index);
    void dropdown_opening();
    void apply_density();
    void screen_changed(QScreen* screen);
    void apply_splitter_rules();
    void other_session_unlocked();
    void open_help();
    void build_utility_menu();
    void print_selected_file();
    QMenu* add_menu(const QString& title);
    QAction* add_entry(QMenu* menu, const QString& text, std::function<void()> fn,
                       bool enabled = true);

    WindowCommandLine command_line_;
    QSplitter* splitter_ = nullptr;
    QTabWidget* left_tabs_ = nullptr;
    MachineList* machine_list_ = nullptr;
    FilePanel* file_panel_ = nullptr;
    MachineDropdown* dropdown_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QWidget* right_panel_ = nullptr;
    QLabel* machine_label_ = nullptr;
    QAction* select_start_ = nullptr;
    QList<QAction*> entries_;
    QList<QAction*> utility_actions_;
    FindDialog* find_dialog_ = nullptr;
    SessionWatch* session_watch_ = nullptr;
    bool sessions_registered_ = false;
    bool started_ = false;
    bool closed_ = false;
    bool splitter_applied_ = false;
    double splitter_percent_ = 60;  // the left panel's share, kept with SaveSplitterPosition
};

}  // namespace tolvane
