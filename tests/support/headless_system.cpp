/*
 * Starts and stops the application's system headless inside a test process, with its data in the
 * test's own directory. TestAppView and RecordingMachineView record statuses, questions and errors
 * while still passing them on to the headless views, and answer dialogs with preset values.
 * write_ini writes dnc.ini before start. stop tears down the machine table and resets the app
 * state, so a later start begins fresh.
 */
#include "headless_system.h"

#include "actions/install_engines.h"
#include "core/app_state.h"
#include "core/engine_hooks.h"
#include "core/machine_table.h"
#include "core/startup.h"

#include <QCoreApplication>
#include <QFile>

namespace tolvane::test {

void RecordingMachineView::show_status(const QString& text, const QString& label_colour,
                                       const QString& notes_colour)
{
    // Each status text is kept in order, so tests can count repeats, before the headless view
    // handles it as usual.
    statuses.append(text);
    HeadlessMachineView::show_status(text, label_colour, notes_colour);
}

std::unique_ptr<MachineView> TestAppView::create_machine_view(int, const QString& name)
{
    return std::make_unique<RecordingMachineView>(name);
}

int TestAppView::ask(const QString& title, const QString& heading, const QString& body, int type)
{
    // With no heading, only the body is recorded. Otherwise the heading and body are joined with a
    // space. The answer is always ask_answer, whatever the headless view returns.
    messages.append(heading.isEmpty() ? body : heading + " " + body);
    HeadlessAppView::ask(title, heading, body, type);
    return ask_answer;
}

QString TestAppView::save_file(const QString&, const QString&, const QString&, bool,
                               const QString&)
{
    return save_file_answer;
}

QString TestAppView::open_file(const QString&, const QString&, const QString&)
{
    return open_file_answer;
}

void TestAppView::report_error(const QString& text)
{
    errors.append(text);
    HeadlessAppView::report_error(text);
}

HeadlessSystem::HeadlessSystem() = default;

HeadlessSystem::~HeadlessSystem() { stop(); }

QString HeadlessSystem::data_dir() const { return dir_.path() + '/'; }

bool HeadlessSystem::write_ini(const QMap<QString, QString>& app_keys,
                               const QList<MachineSection>& machines)
{
    // Lines end in CRLF. The application keys go in a [Tolvane] section, then one section per
    // machine, with keys in QMap key order.
    QByteArray text = "[Tolvane]\r\n";
    for (auto it = app_keys.begin(); it != app_keys.end(); ++it)
        text += (it.key() + '=' + it.value()).toUtf8() + "\r\n";
    for (const MachineSection& m : machines) {
        text += ('[' + m.name + ']').toUtf8() + "\r\n";
        for (auto it = m.keys.begin(); it != m.keys.end(); ++it)
            text += (it.key() + '=' + it.value()).toUtf8() + "\r\n";
    }
    QFile f(path("dnc.ini"));
    // Returns false on a failed open or a short write.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

bool HeadlessSystem::start(const QString& machine_name)
{
    // Any system already running is closed first, so start can be called again on the same object.
    stop();
    install_engines();
    StartOptions options;
    options.data_dir = dir_.path();
    options.machine_name = machine_name;
    running_ = start_system(&view_, options);
    return running_;
}

void HeadlessSystem::stop()
{
    if (running_)
        close_system(start_layout());
    running_ = false;
    // The machine table is destroyed even when the start failed and running_ is false.
    destroy_machine_table();
    // Hand-overs queued by the machines that are gone find no frame now.
    QCoreApplication::processEvents();
    // These app-wide flags are reset by hand so that the next test does not inherit a dangling
    // view or remote state.
    AppState& a = app();
    a.view = nullptr;
    a.use_remote_app = false;
    a.remote_request_active = false;
}

RecordingMachineView* HeadlessSystem::view(int current_machine) const
{
    // Returns null when there is no view for that machine or when it is not a
    // RecordingMachineView.
    return dynamic_cast<RecordingMachineView*>(machine_view(current_machine));
}

}  // namespace tolvane::test
