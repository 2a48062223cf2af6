/*
 * Builds and runs the main window: a splitter with a tab widget (machine list, file panel) on the
 * left and, on the right, a machine dropdown above a stack of DncFrame pages, one per machine in
 * multi-machine mode. The constructor only lays out widgets and the menu; start() then brings up
 * the engines, fills the dropdown, sets the mode, density and language, and marks the window
 * started. The engines reach the window through the MachineView objects it creates and through its
 * dialog, file list and program helpers. Menu captions carry text-table keys and are set again
 * whenever the language is applied. closeEvent asks to save modified texts, stops the engines and
 * saves the layout, while the destructor's shut_down tears down what start() began, once.
 */
#include "app/main_window.h"

#include "app/app_images.h"
#include "app/dnc_frame.h"
#include "app/check_file_view.h"
#include "app/file_panel.h"
#include "app/find_dialog.h"
#include "app/frame_commands.h"
#include "app/frame_view.h"
#include "app/language.h"
#include "app/machine_list.h"
#include "app/message_window.h"
#include "app/print_job.h"
#include "app/nc_editor.h"
#include "app/screen_density.h"
#include "app/session_watch.h"
#include "app/settings/settings_menu.h"
#include "app/window_texts.h"
#include "actions/binary_actions.h"
#include "actions/direct_file_actions.h"
#include "comm/direct_receive_file.h"
#include "comm/drip_feed.h"
#include "actions/frame_actions.h"
#include "comm/frame_state.h"
#include "comm/send_engine.h"
#include "journal/journal.h"
#include "editor/highlight.h"
#include "editor/utility_programs.h"
#include "core/app_state.h"
#include "core/engine_hooks.h"
#include "core/file_list_items.h"
#include "core/machine_table.h"
#include "core/messages.h"
#include "core/status.h"
#include "core/text_table.h"
#include "remote/remote_server.h"
#include "remote/vexaro_actions.h"
#include "serve/editor_file.h"
#include "serve/file_service.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

namespace tolvane {

void MachineDropdown::showPopup()
{
    // Emitted before the popup opens, so dropdown_opening can ask about unsaved text first.
    Q_EMIT about_to_open();
    QComboBox::showPopup();
}

MainWindow::MainWindow(const WindowCommandLine& command_line, QWidget* parent)
    : QMainWindow(parent), command_line_(command_line)
{
    setObjectName(QStringLiteral("TPunch_d"));
    setWindowTitle(QStringLiteral("Tolvane"));

    // Tab 0 is the machine list and tab 1 the file panel; set_main_form_language and start() rely
    // on that order.
    left_tabs_ = new QTabWidget;
    machine_list_ = new MachineList;
    file_panel_ = new FilePanel;
    left_tabs_->addTab(machine_list_, text_of("T_MACHINES"));
    left_tabs_->addTab(file_panel_, text_of("T_FILES"));

    right_panel_ = new QWidget;
    right_panel_->setMinimumWidth(30);
    dropdown_ = new MachineDropdown(right_panel_);
    dropdown_->setObjectName("MachineDropdown");
    // The dropdown keeps room for at least 16 characters however short the machine names are.
    dropdown_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    dropdown_->setMinimumContentsLength(16);
    pages_ = new QStackedWidget(right_panel_);
    auto* top = new QHBoxLayout;
    machine_label_ = new QLabel(right_panel_);
    top->addWidget(machine_label_);
    top->addWidget(dropdown_, 1);
    auto* right = new QVBoxLayout(right_panel_);
    right->setContentsMargins(2, 2, 2, 2);
    right->addLayout(top);
    right->addWidget(pages_, 1);

    splitter_ = new QSplitter(Qt::Horizontal);
    splitter_->addWidget(left_tabs_);
    splitter_->addWidget(right_panel_);
    // Panes cannot be collapsed, and with a left stretch of 0 extra window width goes to the right
    // pane.
    splitter_->setChildrenCollapsible(false);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    setCentralWidget(splitter_);
    resize(1100, 720);

    build_menu();
    // The transfer meter's figures for machine i go to that machine's FrameView; any other kind of
    // view ignores them.
    set_transfer_display([](int i, const TransferFigures& figures) {
        if (auto* v = dynamic_cast<FrameView*>(machine_view(i)))
            v->show_transfer(figures);
    });
    // Captions are set now from the text table and again each time language_applied fires.
    set_main_form_language();
    connect(&LanguageNotifier::instance(), &LanguageNotifier::language_applied, this,
            &MainWindow::set_main_form_language);

    connect(dropdown_, &QComboBox::activated, this, &MainWindow::dropdown_chosen);
    connect(dropdown_, &MachineDropdown::about_to_open, this, &MainWindow::dropdown_opening);
    connect(machine_list_, &MachineList::machine_clicked, this, [this](int index) {
        // setCurrentIndex does not emit activated, so the choice is passed on directly, just as if
        // the machine had been picked in the dropdown.
        dropdown_->setCurrentIndex(index);
        dropdown_chosen(index);
    });
    connect(file_panel_, &FilePanel::folder_changed, this, [this] { update_main_caption(); });
    connect(file_panel_, &FilePanel::load_requested, this,
            [](const QString& file) { load_file_from_file_list(get_current_machine(), file); });
    connect(splitter_, &QSplitter::splitterMoved, this, [this] {
        apply_splitter_rules();
        // The left share is remembered as a percent after the rules have run: sizes of 350 and 650
        // give 35.0.
        const QList<int> sizes = splitter_->sizes();
        if (sizes.size() == 2 && sizes[0] + sizes[1] > 0)
            splitter_percent_ = 100.0 * sizes[0] / (sizes[0] + sizes[1]);
    });
    connect(file_panel_->print_file_button(), &QPushButton::clicked, this,
            [this] { print_selected_file(); });
    // The Files page's Setup Sheet stays hidden; the File menu has it.
    file_panel_->setup_sheet_button()->setVisible(false);
    connect(file_panel_->setup_sheet_button(), &QPushButton::clicked, this,
            [] { setup_sheet(get_current_machine()); });
    // F2 clears the file panel's filter box from anywhere in the window.
    auto* f2 = new QShortcut(QKeySequence(Qt::Key_F2), this);
    f2->setContext(Qt::WindowShortcut);
    connect(f2, &QShortcut::activated, file_panel_, &FilePanel::clear_filter_box);
}

MainWindow::~MainWindow()
{
    // Does nothing when start() never succeeded or shut_down already ran.
    shut_down();
}

QMenu* MainWindow::add_menu(const QString& title) { return menuBar()->addMenu(title); }

QAction* MainWindow::add_entry(QMenu* menu, const QString& text, std::function<void()> fn,
                               bool enabled)
{
    QAction* action = menu->addAction(text);
    action->setEnabled(enabled);
    // A null fn leaves the entry without a handler; Select Start is connected on its own.
    if (fn)
        connect(action, &QAction::triggered, this, [fn] { fn(); });
    // Every entry is kept in entries_, hidden ones included, so menu_action can find it.
    entries_ << action;
    return action;
}

QAction* MainWindow::menu_action(const QString& text) const
{
    // The caption in effect, or the English one of an entry with a key.
    for (QAction* a : entries_)
        if (a->text() == text)
            return a;
    // Matches the English caption of a keyed entry plus its suffix, so "Load..." finds the T_LOAD
    // entry whose English text is "Load" in any language; the prefix is not part of this
    // comparison.
    for (QAction* a : entries_) {
        const QByteArray key = a->property("text_key").toByteArray();
        if (!key.isEmpty()
            && english_text(key.constData()) + a->property("text_suffix").toString() == text)
            return a;
    }
    return nullptr;
}

namespace {

// Marks a menu entry or a menu's title as taking its caption from the text
// table: the key's text followed by `suffix` ("..." for entries that open a
// window, "&" in front of a menu title for its access key).
QAction* keyed(QAction* action, const char* key, const QString& suffix = QString(),
               const QString& prefix = QString())
{
    // The key, suffix and prefix are stored on the action so apply_keyed_texts can rebuild the
    // caption later.
    action->setProperty("text_key", QByteArray(key));
    action->setProperty("text_suffix", suffix);
    action->setProperty("text_prefix", prefix);
    return action;
}

void apply_keyed_texts(const QList<QAction*>& actions)
{
    // Walks submenus recursively; actions without a key, such as the Vexaro submenu title, the
    // utility slots and the binary entries, keep their text.
    for (QAction* a : actions) {
        const QByteArray key = a->property("text_key").toByteArray();
        if (!key.isEmpty())
            a->setText(a->property("text_prefix").toString() + text_of(key.constData())
                       + a->property("text_suffix").toString());
        if (QMenu* m = a->menu())
            apply_keyed_texts(m->actions());
    }
}

}  // namespace

void MainWindow::set_main_form_language()
{
    // The menu bar's actions are the menu titles, whose submenus hold the entries.
    apply_keyed_texts(menuBar()->actions());
    left_tabs_->setTabText(0, text_of("T_MACHINES"));
    left_tabs_->setTabText(1, text_of("T_FILES"));
    machine_label_->setText(text_of("T_MACHINE") + ':');
    file_panel_->load_button()->setText(text_of("T_LOAD"));
    file_panel_->up_button()->setText(text_of("T_UP_ONE_LEVEL"));
    file_panel_->print_file_button()->setText(text_of("T_PRINT_FILE"));
    file_panel_->setup_sheet_button()->setText(text_of("T_SETUP_SHEET"));
    // Longer captions need more room: the layout is asked again once the
    // frames have taken their texts too.
    QTimer::singleShot(0, this, [this] { update_minimum_size(); });
}

void MainWindow::update_minimum_size()
{
    // The panels may not be squeezed below what their buttons need, so that
    // every caption stays whole; the window's minimum follows from them.
    int frame_width = 0;
    int frame_height = 0;
    // The widest and tallest minimum of all frame pages is taken, not only of the page shown.
    for (int i = 0; i < pages_->count(); ++i)
        if (QWidget* w = pages_->widget(i)) {
            const QSize hint = w->minimumSizeHint();
            frame_width = std::max(frame_width, hint.width());
            frame_height = std::max(frame_height, hint.height());
        }
    const QMargins m = right_panel_->layout()->contentsMargins();
    // For example, a page needing 400 pixels, a dropdown needing 180 and a label of 60 give
    // max(400, 240) plus the 2 + 2 margins, so 404.
    right_panel_->setMinimumWidth(std::max({frame_width, dropdown_->minimumSizeHint().width()
                                                             + machine_label_->sizeHint().width()})
                                  + m.left() + m.right());
    left_tabs_->setMinimumWidth(left_tabs_->minimumSizeHint().width());
    centralWidget()->updateGeometry();
    // The window is at least the tallest page plus 120 pixels for menu, dropdown row and status
    // bar.
    setMinimumSize(minimumSizeHint().expandedTo(QSize(0, frame_height + 120)));
}

void MainWindow::build_menu()
{
    // The machine is read when the entry is triggered, not when the menu is built.
    auto current = [] { return get_current_machine(); };
    auto editor = [this]() -> NcEditor* {
        // The editor of the page shown; null when no frame page is current.
        auto* f = qobject_cast<DncFrame*>(pages_->currentWidget());
        return f ? f->editor() : nullptr;
    };

    QMenu* file = add_menu("&File");
    // Menu titles take "&" as a prefix, so the title becomes "&" followed by the T_FILE text and
    // keeps its access key.
    keyed(file->menuAction(), "T_FILE", {}, "&");
    keyed(add_entry(file, "Load...", [current] { load_file_with_dialog(current()); }), "T_LOAD", "...");
    keyed(add_entry(file, "Save As...", [current] { save_file_as(current()); }), "T_SAVE_AS", "...");
    keyed(add_entry(file, "Renumber", [current] { renumber_clicked(current()); }), "T_RENUMBER");
    keyed(add_entry(file, "Setup Sheet", [current] { setup_sheet(current()); }), "T_SETUP_SHEET");
    QMenu* vexaro = file->addMenu("Vexaro");
    keyed(add_entry(vexaro, "Load From Vexaro", [current] { vexaro::load_from_vexaro(current()); }), "T_LOAD_FROM_VEXARO");
    keyed(add_entry(vexaro, "Send To Vexaro", [current] { vexaro::send_to_vexaro(current()); }), "T_SEND_TO_VEXARO");
    keyed(add_entry(vexaro, "DNC From Vexaro", [current] { vexaro::dnc_from_vexaro(current()); }), "T_DNC_FROM_VEXARO");
    QMenu* direct = file->addMenu("Direct File");
    keyed(direct->menuAction(), "T_DIRECT_FILE");
    keyed(add_entry(direct, "Send Text", [current] { direct_file_send_text(current()); }), "T_SEND_TEXT");
    keyed(add_entry(direct, "Receive Text", [] { CustomItem7Click(); }), "T_RECEIVE_TEXT");
    // The binary transfer entries stay hidden and are not keyed.
    add_entry(direct, "Send Binary", [] { SendBinary1Click(); })->setVisible(false);
    add_entry(direct, "Receive Binary", [] { ReceiveBinary1Click(); })->setVisible(false);
    keyed(add_entry(file, "Check File", [this, current] { check_file_clicked(current(), this); }), "T_CHECK_FILE");
    file->addSeparator();
    for (int u = 1; u <= kUtilitySlots; ++u) {
        // Slot u runs utility u; slots stay hidden until build_utility_menu fills them.
        QAction* slot = add_entry(file, QStringLiteral("Utility%1").arg(u),
                                  [u, current] { run_utility(u, current()); });
        slot->setVisible(false);
        utility_actions_ << slot;
    }
    file->addSeparator();
    keyed(add_entry(file, "Exit", [this] { close(); }), "T_EXIT")->setShortcut(QKeySequence::Quit);

    QMenu* edit = add_menu("&Edit");
    keyed(edit->menuAction(), "T_EDIT", {}, "&");
    keyed(add_entry(edit, "Cut", [editor, current] {
        // Cut and Paste do nothing on a read-only editor and otherwise tell the frame the text
        // changed, as typing would.
        if (NcEditor* e = editor(); e && !e->isReadOnly()) {
            e->cut();
            frame_editor_typed(current());
        }
    }), "T_CUT");
    keyed(add_entry(edit, "Copy", [editor] {
        if (NcEditor* e = editor())
            e->copy();
    }), "T_COPY");
    keyed(add_entry(edit, "Paste", [editor, current] {
        if (NcEditor* e = editor(); e && !e->isReadOnly()) {
            e->paste();
            frame_editor_typed(current());
        }
    }), "T_PASTE");
    keyed(add_entry(edit, "Select All", [editor] {
        if (NcEditor* e = editor())
            e->selectAll(true);
    }), "T_SELECT_ALL");
    edit->addSeparator();
    keyed(add_entry(edit, "Find", [this] { open_find(false); }), "T_FIND");
    keyed(add_entry(edit, "Replace", [this] { open_find(true); }), "T_REPLACE");

    QMenu* settings = add_menu("&Settings");
    keyed(settings->menuAction(), "T_SETTINGS", {}, "&");
    auto* dialogs = new SettingsMenu(this);
    keyed(add_entry(settings, "Configuration", [dialogs] { dialogs->open_configuration(); }), "T_CONFIGURATION");
    keyed(add_entry(settings, "Machines", [dialogs] { dialogs->open_machines(); }), "T_MACHINES");
    keyed(add_entry(settings, "Directories", [dialogs] { dialogs->open_directories(); }), "T_DIRECTORY_SHORTCUTS");
    keyed(add_entry(settings, "App Settings", [dialogs] { dialogs->open_app_settings(); }), "T_APP_SETTINGS");
    // Has no handler of its own; the connection below runs the toggle and sets the tick.
    select_start_ = keyed(add_entry(settings, "Select Start", {}), "T_SELECT_START");
    select_start_->setCheckable(true);
    // The tick follows the menu's toggle only when dnc.ini took the change.
    connect(select_start_, &QAction::triggered, this, [this] {
        toggle_select_start();
        // Blocks signals so setting the tick does not trigger the action again; an empty answer
        // counts as unticked.
        QSignalBlocker block(select_start_);
        select_start_->setChecked(select_start_tick().value_or(false));
    });

    QMenu* help = add_menu("&Help");
    keyed(help->menuAction(), "T_HELP", {}, "&");
    keyed(add_entry(help, "Index", [this] { open_help(); }), "T_INDEX")
        ->setShortcut(QKeySequence::HelpContents);
    keyed(add_entry(help, "About...", [this] { show_about(); }), "T_ABOUT", "...");
}

void MainWindow::show_about()
{
    // A dialog of our own rather than a message box: its width is made to
    // hold the whole title, which a message box may cut.
    QDialog about(this);
    about.setObjectName(QStringLiteral("AboutBox"));
    const QString title = text_of("T_ABOUT") + QStringLiteral(" Tolvane");
    about.setWindowTitle(title);
    auto* image = new QLabel(&about);
    image->setPixmap(app_image(ImageLampOn, 1));
    auto* name = new QLabel(QStringLiteral("<b>Tolvane</b> %1").arg(QStringLiteral(TOLVANE_VERSION)),
                            &about);
    auto* what = new QLabel(text_of("T_ABOUT_TEXT"), &about);
    what->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &about);
    buttons->button(QDialogButtonBox::Ok)->setText(text_of("T_OK"));
    connect(buttons, &QDialogButtonBox::accepted, &about, &QDialog::accept);
    auto* text = new QVBoxLayout;
    text->addWidget(name);
    text->addWidget(what);
    auto* top = new QHBoxLayout;
    top->addWidget(image, 0, Qt::AlignTop);
    top->addLayout(text, 1);
    auto* layout = new QVBoxLayout(&about);
    layout->addLayout(top);
    layout->addWidget(buttons);
    // The title bar's own buttons take about as much room again as the title.
    QFont title_font = about.font();
    title_font.setBold(true);
    // A title 100 pixels wide gives a minimum width of 100 * 2 + 120 = 320.
    about.setMinimumWidth(QFontMetrics(title_font).horizontalAdvance(title) * 2 + 120);
    about.exec();
}

void MainWindow::build_utility_menu()
{
    // The utility table is read again on each call, so changes to it show in the File menu.
    load_utilities();
    const auto& entries = utilities();
    for (int i = 0; i < utility_actions_.size() && i < kUtilitySlots; ++i) {
        const UtilityEntry& e = entries[std::size_t(i)];
        // A slot is shown only when its utility is used, and then takes the utility's caption.
        utility_actions_[i]->setVisible(e.used);
        if (e.used)
            utility_actions_[i]->setText(e.caption);
    }
}

void MainWindow::open_find(bool replace)
{
    auto* f = qobject_cast<DncFrame*>(pages_->currentWidget());
    // Without a frame page there is no editor to search.
    if (!f)
        return;
    // The dialog is made once and reused; replacing text marks the current machine's text as
    // typed.
    if (!find_dialog_) {
        find_dialog_ = new FindDialog(this);
        connect(find_dialog_, &FindDialog::text_replaced, this,
                [] { frame_editor_typed(get_current_machine()); });
    }
    find_dialog_->open_on(f->editor(), replace);
}

void MainWindow::print_selected_file()
{
    const QStringList selected = file_panel_->selected_files();
    if (selected.isEmpty()) {
        show_message(text_of("T_NO_FILE_SELECTED"), QString(), MsgOk);
        return;
    }
    // Only the first selected file is printed, and a selected folder is passed over without a
    // message.
    const QString file = selected.first();
    if (!QFileInfo(file).isFile())
        return;
    PrintSource source;
    source.name = file;
    source.machine = get_current_machine();
    QString error;
    if (!read_print_file(file, &source, &error)) {
        show_message(text_of("T_PRINT"), error, MsgOk);
        return;
    }
    print_with_dialog(this, source);
}

void MainWindow::open_help()
{
    // The help file is looked for in the user data folder and opened through run_program, which
    // hands a non-program file to the desktop.
    const QString help_file = app().user_data_path + "Tolvane" + ".chm";
    if (!QFileInfo::exists(help_file)) {
        show_message(text_of("T_CANT_FIND_HELP_FILE"), help_file, MsgOk);
        return;
    }
    run_program(help_file, {}, QString());
}

bool MainWindow::start(const StartOptions& options)
{
    // The density comes from the window's screen, or the primary one, before start_system, so
    // frames built during start-up get the right scale.
    if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen())
        set_screen_ppi(int(std::lround(s->logicalDotsPerInch())));
    AppState& a = app();
    // On failure started_ stays false, so closeEvent accepts at once and shut_down does nothing.
    if (!start_system(this, options))
        return false;
    journal::start_from_settings();
    started_ = true;
    // A stored 95 becomes 90 and 3 becomes 10, so neither pane starts nearly empty.
    splitter_percent_ = std::clamp(double(a.splitter_percent), 10.0, 90.0);

    fill_dropdown();
    file_panel_->set_multi_select(a.multi_select_files);
    file_panel_->load_shortcuts();
    file_panel_->apply_column_sizes(a.column_sizes);
    if (a.window_color)
        for (int i = 0; i < machine_entries(); ++i)
            if (DncFrame* f = frame(i))
                f->editor()->use_window_colours(true);
    if (a.use_sessions) {
        session_watch_ = new SessionWatch(this);
        sessions_registered_ = session_watch_->start();
        connect(session_watch_, &SessionWatch::other_session_unlocked, this,
                &MainWindow::other_session_unlocked);
    }
    // The final start-up step: the left panel by mode, images, read-only editors.
    if (a.multi_machine) {
        left_tabs_->tabBar()->show();
        // A machine_file_tab of 0 opens the machines tab, any other value the files tab.
        left_tabs_->setCurrentIndex(a.machine_file_tab == 0 ? 0 : 1);
    } else {
        // Single-machine mode hides the tab bar and keeps the file panel, the only useful tab.
        left_tabs_->tabBar()->hide();
        left_tabs_->setCurrentIndex(1);
    }
    apply_density();
    if (a.editor_read_only)
        for (int i = 0; i < machine_entries(); ++i)
            if (MachineView* v = machine_view(i))
                v->set_read_only(true);
    update_application_title();
    build_utility_menu();
    reload_highlight_settings();
    for (int i = 0; i < machine_entries(); ++i)
        if (DncFrame* f = frame(i))
            f->editor()->refresh_highlight(true);
    start_remote();
    if (command_line_.load_from_vexaro)
        vexaro::load_from_vexaro(get_current_machine());
    if (!command_line_.file_name.isEmpty())
        load_file_into_editor(0, command_line_.file_name);
    current_machine_changed(get_current_machine());
    // The chosen language, once every window exists.
    if (!a.language_file.isEmpty() && a.language_file != default_english_name())
        change_language(a.language_file);
    update_minimum_size();
    return true;
}

void MainWindow::start_remote()
{
    // The remote app's server, when Remote=1 and IPAddress name it; what it
    // says goes to the status bar, a failure to the message window.
    remote::start_remote_from_settings([this](const QString& text, bool failure) {
        if (failure) {
            // The heading is the text before the first CR LF and the body what follows it.
            const int split = int(text.indexOf(QStringLiteral("\r\n")));
            show_message(text.left(split), text.mid(split + 2), MsgAlwaysWindow);
        } else {
            statusBar()->showMessage(text_of("T_REMOTE") + QStringLiteral(": ") + text);
        }
    });
    update_main_caption();
}

void MainWindow::show_as_commanded()
{
    if (command_line_.minimised)
        showMinimized();
    else if (command_line_.maximised)
        showMaximized();
    else
        show();
}

void MainWindow::shut_down()
{
    if (!started_)
        return;
    // Cleared first so a second call, such as the destructor's after a close, returns at once.
    started_ = false;
    if (session_watch_)
        session_watch_->stop();
    remote::stop_remote_server();
    journal::stop();  // its writer thread must end while Qt is still there
    destroy_machine_table();
    if (app().view == this)
        app().view = nullptr;
}

std::unique_ptr<MachineView> MainWindow::create_machine_view(int index, const QString& name)
{
    // The page is inserted at the machine's index so pages follow machine order; past the end it
    // is appended.
    auto* frame = new DncFrame(index, name);
    frame->editor()->set_file_list_source(file_panel_->view());
    frame->editor()->use_window_colours(app().window_color);
    frame->editor()->attach_highlight(index);
    connect(frame->editor(), &NcEditor::find_requested, this, [this] { open_find(false); });
    connect(frame->editor(), &NcEditor::replace_requested, this, [this] { open_find(true); });
    if (index < pages_->count())
        pages_->insertWidget(index, frame);
    else
        pages_->addWidget(frame);
    MachineListEntry* entry = nullptr;
    if (app().multi_machine) {
        entry = new MachineListEntry(index, name);
        // The entry's note starts with the frame's current status text in the default colour.
        entry->set_notes(frame->status_label()->text(), QString());
        machine_list_->set_entry(index, entry);
    }
    return std::make_unique<FrameView>(frame, machine_list_, entry);
}

int MainWindow::ask(const QString& title, const QString& heading, const QString& body, int type)
{
    // The window parents the message only once it is visible, so messages during start-up are not
    // tied to a hidden window.
    MessageWindow window(isVisible() ? this : nullptr);
    window.set_title_caption(title);
    return window.mess(heading, message_body(body), type);
}

QString MainWindow::open_file(const QString& filter, const QString& default_suffix,
                              const QString& folder)
{
    QFileDialog dialog(this, QString(), folder, qt_file_filter(filter));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A leading dot is dropped, so ".nc" becomes "nc"; "*" means no default suffix.
    if (!default_suffix.isEmpty() && default_suffix != "*")
        dialog.setDefaultSuffix(QString(default_suffix).remove(0, default_suffix.startsWith('.') ? 1 : 0));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

QString MainWindow::save_file(const QString& filter, const QString& default_suffix,
                              const QString& folder, bool ask_overwrite,
                              const QString& suggested_name)
{
    QFileDialog dialog(this, text_of("T_SAVE_FILE"), folder, qt_file_filter(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The overwrite question is turned off when ask_overwrite is false.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !ask_overwrite);
    if (!default_suffix.isEmpty() && default_suffix != "*")
        dialog.setDefaultSuffix(default_suffix);
    if (!suggested_name.isEmpty())
        dialog.selectFile(suggested_name);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

void MainWindow::report_error(const QString& text)
{
    QMessageBox::warning(isVisible() ? this : nullptr, "Tolvane", text);
}

void MainWindow::run_program(const QString& program, const QStringList& arguments,
                             const QString& folder)
{
    if (program.isEmpty())
        return;
    // A program starts as a process; anything else opens in the desktop's
    // program for its kind. Arguments go as a list, never through a shell.
    const QFileInfo info(program);
    QString executable;
    // A path to an executable file runs as is; a bare name with no '/' that is no file here is
    // looked up in PATH, so "notepad" may resolve there.
    if (info.isFile() && info.isExecutable())
        executable = info.absoluteFilePath();
    else if (!program.contains('/') && !info.exists())
        executable = QStandardPaths::findExecutable(program);
    bool ok = false;
    if (!executable.isEmpty()) {
        ok = QProcess::startDetached(executable, arguments, folder);
    } else {
        // An existing file opens in the desktop's program for it; otherwise the text is tried as a
        // URL.
        const QUrl url = info.exists() ? QUrl::fromLocalFile(info.absoluteFilePath())
                                       : QUrl(program);
        ok = url.isValid() && QDesktopServices::openUrl(url);
    }
    // A failure is noted on the current machine's status, not shown as a dialog.
    if (!ok)
        note(get_current_machine(), text_of("T_CANNOT_START") + ' ' + program);
}

QString MainWindow::file_list_folder() const { return file_panel_->folder(); }
void MainWindow::set_file_list_folder(const QString& folder) { file_panel_->set_folder(folder); }
void MainWindow::set_file_list_filter(const QString& filter) { file_panel_->set_filter(filter); }
QStringList MainWindow::selected_files() const { return file_panel_->selected_files(); }

QStringList MainWindow::file_list_entries() const
{
    return file_list_items(file_panel_->folder(), file_panel_->active_filter());
}

int MainWindow::file_list_selected_entry() const
{
    const QString current = file_panel_->current_path();
    if (current.isEmpty())
        return -1;
    const QStringList entries = file_list_entries();
    const int index = int(entries.indexOf(current));
    // Folders appear in the entries with a trailing '/', so "/jobs/sub" is looked up again as
    // "/jobs/sub/"; -1 when neither is listed.
    return index >= 0 ? index : int(entries.indexOf(current + '/'));
}

void MainWindow::select_file_list_entry(int index)
{
    const QStringList entries = file_list_entries();
    // An index outside the entries is ignored.
    if (index >= 0 && index < entries.size())
        file_panel_->select_path(entries[index]);
}

bool MainWindow::show_file_list_folder(const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    file_panel_->set_folder(folder);
    return true;
}

DncFrame* MainWindow::frame(int index) const
{
    MachineView* v = machine_view(index);
    auto* fv = dynamic_cast<FrameView*>(v);
    // Null for a missing machine and for a view that is not a FrameView.
    return fv ? fv->frame() : nullptr;
}

void MainWindow::fill_dropdown()
{
    const QStringList& names = app().machine_names;
    // Blocking signals keeps the rebuild and the index change from reaching dropdown_chosen.
    QSignalBlocker block(dropdown_);
    // Items are replaced only when the names differ, so an unchanged list keeps its items as they
    // were.
    bool same = dropdown_->count() == names.size();
    for (int i = 0; same && i < names.size(); ++i)
        same = dropdown_->itemText(i) == names[i];
    if (!same) {
        dropdown_->clear();
        dropdown_->addItems(names);
    }
    // One more visible row than there are names shows every machine without scrolling.
    dropdown_->setMaxVisibleItems(int(names.size()) + 1);
    dropdown_->setCurrentIndex(app().selected_machine);
}

void MainWindow::dropdown_chosen(int index)
{
    // -1 comes from a dropdown with no item chosen.
    if (index < 0)
        return;
    select_machine(index);
}

void MainWindow::dropdown_opening()
{
    // Only single-machine mode asks here, and only when machine 0 has unsaved text.
    if (app().multi_machine || !machine_exists(0) || !machine_record(0).memo_modified)
        return;
    // Don't Save clears the editor and its file name; the other answers leave the text alone.
    if (check_if_file_saved(0) == ResultNo) {
        clear_editor(0);
        clear_filename_display(0);
    }
}

void MainWindow::current_machine_changed(int index)
{
    AppState& a = app();
    fill_dropdown();
    // In single-machine mode every machine shares page 0.
    const int page = a.multi_machine ? index : 0;
    // Page, list row and focus change only when the selected machine has a name; a negative
    // selection is read as machine 0.
    if (!a.machine_names.value(a.selected_machine < 0 ? 0 : a.selected_machine).isEmpty()) {
        if (a.multi_machine && machine_list_->item(index))
            machine_list_->setCurrentRow(index);
        if (page < pages_->count())
            pages_->setCurrentIndex(page);
        if (DncFrame* f = frame(page))
            f->editor()->setFocus();
    }
    update_main_caption();
    update_application_title();
    if (machine_exists(page)) {
        // The Select Start tick mirrors the machine's setting without running the toggle.
        set_select_start_tick(machine_record(page).SelectStart);
        QSignalBlocker block(select_start_);
        select_start_->setChecked(machine_record(page).SelectStart);
    }
}

void MainWindow::update_main_caption()
{
    // The caption ends with the application title (the machine in use), so
    // the window title follows the machine chosen in the dropdown; the
    // platform then adds no second copy of it.
    const int current = get_current_machine();
    const QString name =
        machine_exists(current) ? machine_record(current).global_machinename : QString();
    const QString title = application_title(name);
    // The application display name carries the machine's title as well as the window caption.
    QGuiApplication::setApplicationDisplayName(title);
    setWindowTitle(main_caption(screen_scale(), app().remote && app().remote_server_running,
                                file_panel_->folder())
                   + QStringLiteral(" - ") + title);
}

void MainWindow::update_application_title() { update_main_caption(); }

CloseLayout MainWindow::close_layout() const
{
    CloseLayout layout;
    layout.print_columns = app().print_columns;
    const int total = splitter_->width();
    const QList<int> sizes = splitter_->sizes();
    // The left share of the splitter's width: 385 of 1100 gives 35.0; with no width yet the stored
    // percent is kept.
    layout.splitter_percent = total > 0 && !sizes.isEmpty() ? 100.0 * sizes[0] / total
                                                            : app().splitter_percent;
    layout.machine_file_tab = left_tabs_->currentIndex();
    layout.column_sizes = file_panel_->column_sizes();
    return layout;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // A close after the first one, or before start() succeeded, is accepted without questions.
    if (closed_ || !started_) {
        event->accept();
        return;
    }
    if (!ask_to_save_before_close()) {
        event->ignore();
        return;
    }
    // Every machine is told to abort and end its program, and punching stops, before the engines
    // are closed.
    for (int i = 0; i < machine_entries(); ++i) {
        MachineSettingsRecord& r = machine_record(i);
        r.abort2 = true;
        r.end_program_flag = true;
        r.punching = false;
    }
    remote::stop_remote_server();
    // The layout is read before the system closes, while the widgets still have their sizes.
    close_system(close_layout());
    journal::stop();
    if (session_watch_)
        session_watch_->stop();
    // Marks the close done, so a further close event is accepted at once.
    closed_ = true;
    event->accept();
}

int MainWindow::ask_save_dont_save_cancel(int current_machine)
{
    QMessageBox box(isVisible() ? this : nullptr);
    box.setObjectName(QStringLiteral("SaveBeforeClose"));
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(text_of("T_SAVE_TEXT"));
    const QString name = machine_record(current_machine).global_machinename;
    box.setText(name.isEmpty() ? text_of("T_TEXT_NOT_SAVED")
                               : name + QStringLiteral(": ") + text_of("T_TEXT_NOT_SAVED"));
    QPushButton* save = box.addButton(text_of("T_SAVE"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(text_of("T_DONT_SAVE"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(text_of("T_CANCEL"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    // Escape or the title bar's close button picks Cancel.
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == save)
        return ResultYes;
    if (box.clickedButton() == discard)
        return ResultNo;
    return ResultCancel;
}

bool MainWindow::ask_to_save_before_close()
{
    // Every machine with unsaved text is asked about, the current one first:
    // Save keeps the text in its file, Don't Save lets it go, and Cancel (or
    // a save that fails) keeps the window open with nothing stopped.
    if (app().remote_request_active)
        return true;
    QList<int> order;
    const int current = get_current_machine();
    if (machine_exists(current))
        order << current;
    // The current machine is asked first, then the others in index order: current 2 of four
    // machines gives 2, 0, 1, 3.
    for (int i = 0; i < machine_entries(); ++i)
        if (i != current && machine_exists(i))
            order << i;
    for (int i : order) {
        MachineSettingsRecord& r = machine_record(i);
        if (!r.memo_modified)
            continue;
        if (app().multi_machine) {
            dropdown_->setCurrentIndex(i);
            dropdown_chosen(i);  // the operator sees the text asked about
        }
        const int answer = ask_save_dont_save_cancel(i);
        if (answer == ResultCancel)
            return false;
        if (answer == ResultYes) {
            // A text with a file goes back into it; a new one, or one whose
            // folder is gone, asks for a name.
            const QString file = r.nc_filename;
            const SaveOutcome outcome =
                file.isEmpty() ? SaveOutcome::PathMissing : save_editor_to(i, file);
            const bool saved = outcome == SaveOutcome::Saved
                               || (outcome == SaveOutcome::PathMissing && save_editor_file(i));
            if (!saved)
                return false;
        }
        // The flag is cleared after Save or Don't Save, so later checks do not ask about the same
        // text.
        r.memo_modified = false;
    }
    return true;
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Connected on every show; UniqueConnection keeps a repeated show from adding a second
    // connection.
    if (QWindow* w = windowHandle())
        connect(w, &QWindow::screenChanged, this, &MainWindow::screen_changed,
                Qt::UniqueConnection);
    // The first show is the first time the splitter has its real width: 1000 pixels at 35% gives
    // 350 and 650.
    if (!splitter_applied_) {
        splitter_applied_ = true;
        const int total = splitter_->width();
        const double percent = app().save_splitter_position ? splitter_percent_ : 35.0;
        const int left = int(total * percent / 100.0);
        splitter_->setSizes({left, total - left});
        apply_splitter_rules();
    }
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // With the position saved, a resize keeps the remembered share; otherwise only the rules are
    // applied.
    if (splitter_applied_ && app().save_splitter_position) {
        const int total = splitter_->width();
        const int left = int(total * splitter_percent_ / 100.0);
        splitter_->setSizes({left, total - left});
    }
    apply_splitter_rules();
}

void MainWindow::apply_splitter_rules()
{
    const QList<int> sizes = splitter_->sizes();
    if (sizes.size() < 2)
        return;
    const int total = sizes[0] + sizes[1];
    int left = sizes[0];
    // A dropdown panel narrower than 295 pixels gets its room back.
    if (sizes[1] < 295 && left > 357)
        left = 357;
    // Each pane keeps at least 30 pixels when the total allows it.
    left = std::clamp(left, 30, std::max(30, total - 30));
    if (left != sizes[0])
        splitter_->setSizes({left, total - left});
}

void MainWindow::screen_changed(QScreen* screen)
{
    // A null screen, as while a window moves between displays, changes nothing.
    if (!screen)
        return;
    set_screen_ppi(int(std::lround(screen->logicalDotsPerInch())));
    apply_density();
    update_main_caption();
}

void MainWindow::apply_density()
{
    for (int i = 0; i < machine_entries(); ++i)
        if (DncFrame* f = frame(i))
            f->assign_images();
    machine_list_->apply_scale();
}

void MainWindow::other_session_unlocked()
{
    // Another user's session took the computer over: free the ports for them.
    EngineHooks& hooks = engine_hooks();
    for (int i = 0; i < machine_entries(); ++i) {
        // The close_port hook is optional; without it only the status note changes.
        if (hooks.close_port)
            hooks.close_port(i);
        note(i, text_of("T_NOT_CONNECTED"));
    }
}

}  // namespace tolvane
