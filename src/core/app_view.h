#pragma once
// What the engines show or ask of the system as a whole: messages, file
// dialogs, the file list and starting programs. Main thread only; callers on
// other threads go through messages.h, which hands over.

#include <QString>
#include <QStringList>
#include <memory>

namespace tolvane {

class MachineView;

// Message types and results of show_message.
// MsgAbortIgnore is a warning with the buttons Abort and Ignore.
enum MessageType : int { MsgOk = 0, MsgYesNo = 1, MsgYesNoCancel = 2, MsgYesCancel = 3,
                         MsgOkCancel = 4, MsgAlwaysWindow = 5, MsgAbortIgnore = 6 };
enum MessageResult : int { ResultNone = 0, ResultOk = 1, ResultCancel = 2, ResultAbort = 3,
                           ResultIgnore = 5, ResultYes = 6, ResultNo = 7 };

class AppView {
public:
    virtual ~AppView() = default;

    // A frame for machine `index`; the view owns nothing the engines hold.
    virtual std::unique_ptr<MachineView> create_machine_view(int index, const QString& name) = 0;

    // The message window. A window shows `body` through message_body()
    // (messages.h).
    virtual int ask(const QString& title, const QString& heading, const QString& body,
                    int type) = 0;
    // Returns the chosen file, or an empty text when cancelled.
    virtual QString open_file(const QString& filter, const QString& default_suffix,
                              const QString& folder) = 0;
    virtual QString save_file(const QString& filter, const QString& default_suffix,
                              const QString& folder, bool ask_overwrite,
                              const QString& suggested_name) = 0;
    // A message that the system reports from its general error report.
    virtual void report_error(const QString& text) = 0;
    // Opens a document or starts a program; arguments go as a list, never
    // through a shell.
    virtual void run_program(const QString& program, const QStringList& arguments,
                             const QString& folder) = 0;

    // The file list of the main window.
    virtual QString file_list_folder() const = 0;
    virtual void set_file_list_folder(const QString& folder) = 0;
    virtual void set_file_list_filter(const QString& filter) = 0;
    virtual QStringList selected_files() const = 0;
    // The list as a script walks it: file_list_items() (core/file_list_items.h)
    // of the folder and filter shown, the position of the selected item in
    // it (-1 for none), and selecting one item (a file also becomes the one
    // selected file).
    virtual QStringList file_list_entries() const = 0;
    virtual int file_list_selected_entry() const = 0;
    virtual void select_file_list_entry(int index) = 0;
    // Shows `folder` in the list a script walks; false when it is not an
    // existing folder (nothing changes then).
    virtual bool show_file_list_folder(const QString& folder) = 0;

    // Told after the dropdown's change handling has made machine `index`
    // current (a window brings its page to the front and updates its titles).
    virtual void current_machine_changed(int index) {}
};

}  // namespace tolvane
