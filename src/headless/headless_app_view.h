#pragma once
// The system's face without windows: a message is written as a line and
// answered as the remote app's redirect answers it (0); file dialogs answer
// "cancelled"; programs start detached. There is no file list to browse: its
// folder is the user's home folder whichever machine is selected, so a machine
// without folders of its own never falls back to another machine's folder.

#include "core/app_view.h"

namespace tolvane {

class HeadlessAppView : public AppView {
public:
    std::unique_ptr<MachineView> create_machine_view(int index, const QString& name) override;
    int ask(const QString& title, const QString& heading, const QString& body, int type) override;
    QString open_file(const QString&, const QString&, const QString&) override { return {}; }
    QString save_file(const QString&, const QString&, const QString&, bool,
                      const QString&) override
    {
        return {};
    }
    void report_error(const QString& text) override;
    void run_program(const QString& program, const QStringList& arguments,
                     const QString& folder) override;
    QString file_list_folder() const override;
    // Selecting a machine shows its folder in the window's file list; here
    // the folder stays the home folder.
    void set_file_list_folder(const QString&) override {}
    void set_file_list_filter(const QString& filter) override { filter_ = filter; }
    QStringList selected_files() const override { return selected_; }
    // The list a script walks: the home folder until a script shows another
    // (which changes nothing else: file_list_folder() stays the home folder).
    QStringList file_list_entries() const override;
    int file_list_selected_entry() const override;
    void select_file_list_entry(int index) override;
    bool show_file_list_folder(const QString& folder) override;

    // Selects files the way an operator would in the window (for tests).
    void set_selected_files(const QStringList& files);

    QString file_list_filter() const { return filter_; }
    // The last message shown (for tests).
    QString last_message() const { return last_message_; }

private:
    QString browse_folder_;  // empty: the home folder
    QString selected_entry_;
    QStringList selected_;
    QString filter_;
    QString last_message_;
};

}  // namespace tolvane
