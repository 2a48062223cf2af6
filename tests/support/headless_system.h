#pragma once
// A whole headless system for tests: a temporary user data folder with a
// dnc.ini the test writes, the engines installed, and start_system with a
// face whose answers the test chooses (message results, the file a save
// dialog picks) and whose frames record every status text in order.

#include "headless/headless_app_view.h"
#include "headless/headless_machine_view.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace tolvane::test {

// A frame that keeps every status text it was shown, in order.
class RecordingMachineView : public HeadlessMachineView {
public:
    using HeadlessMachineView::HeadlessMachineView;
    void show_status(const QString& text, const QString& label_colour,
                     const QString& notes_colour) override;
    QStringList statuses;
};

// The headless face with answers set by the test.
class TestAppView : public HeadlessAppView {
public:
    std::unique_ptr<MachineView> create_machine_view(int index, const QString& name) override;
    int ask(const QString& title, const QString& heading, const QString& body, int type) override;
    QString save_file(const QString& filter, const QString& suffix, const QString& folder,
                      bool ask_overwrite, const QString& suggested_name) override;
    QString open_file(const QString& filter, const QString& suffix,
                      const QString& folder) override;
    void report_error(const QString& text) override;
    QStringList selected_files() const override { return selected_files_answer; }

    int ask_answer = 0;         // what every message answers (ResultNone: the remote's answer)
    QString save_file_answer;   // the file every save dialog picks (empty: cancelled)
    QString open_file_answer;   // the file every open dialog picks (empty: cancelled)
    QStringList selected_files_answer;  // the files selected in the file list
    QStringList messages;       // every message asked, "heading body"
    QStringList errors;         // every general error report
};

// One machine section of dnc.ini.
struct MachineSection {
    QString name;
    QMap<QString, QString> keys;
};

class HeadlessSystem {
public:
    HeadlessSystem();
    ~HeadlessSystem();
    HeadlessSystem(const HeadlessSystem&) = delete;
    HeadlessSystem& operator=(const HeadlessSystem&) = delete;

    bool ok() const { return dir_.isValid(); }
    // The user data folder, ending in '/'.
    QString data_dir() const;
    QString path(const QString& file_name) const { return data_dir() + file_name; }

    // Writes dnc.ini: [Tolvane] with app_keys, then the machine sections.
    bool write_ini(const QMap<QString, QString>& app_keys, const QList<MachineSection>& machines);
    // Installs the engines and starts the system; false when start_system fails.
    bool start(const QString& machine_name = QString());
    // The close sequence and the end of the machine table (also done by the
    // destructor).
    void stop();
    bool running() const { return running_; }

    TestAppView& app_view() { return view_; }
    RecordingMachineView* view(int current_machine) const;

private:
    QTemporaryDir dir_;
    TestAppView view_;
    bool running_ = false;
};

}  // namespace tolvane::test
