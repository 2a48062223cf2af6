/*
 * Carries a machine's status text, file name, XON lamp, progress and editor lines from any thread
 * to its frame on the main thread, and tells registered observers what the frame was shown. Most
 * calls read the machine record on the caller's thread and build the text and colours there. They
 * then queue a lambda through queue_to_view, which looks the frame up again when the lambda runs.
 * memo_add and highlight_line instead wait on run_on_main_blocking. Observers live in one
 * function-local list keyed by increasing ids, and they are called only from inside the queued
 * lambdas, after the frame has been updated.
 */
#include "core/status.h"

#include "core/app_state.h"
#include "core/engine_hooks.h"
#include "core/machine_table.h"
#include "core/main_thread.h"

#include <utility>
#include <vector>

namespace tolvane {
namespace {

// A function-local static, so the list exists on first use whatever the order of static
// initialisation; entries stay in the order they were added.
std::vector<std::pair<int, StatusObserver>>& status_observers()
{
    static std::vector<std::pair<int, StatusObserver>> observers;
    return observers;
}

void tell_observers(int current_machine, StatusField field, const QString& text, double percent)
{
    // A copy: an observer may add or remove observers.
    const auto observers = status_observers();
    // An observer removed during this round is still called once, because the copy still holds it;
    // one added during the round is first called on the next status.
    for (const auto& [id, observer] : observers)
        observer(current_machine, field, text, percent);
}

// Runs fn with the machine's view on the main thread, queued; dropped when the
// frame no longer exists by then.
template <typename Fn>
void queue_to_view(int current_machine, Fn fn)
{
    run_on_main([current_machine, fn = std::move(fn)] {
        if (MachineView* view = machine_view(current_machine))
            fn(*view);
    });
}

}  // namespace

int add_status_observer(StatusObserver observer)
{
    // Ids start at 1 and only grow, so a stale id given to remove_status_observer matches no newer
    // observer.
    static int next_id = 0;
    status_observers().emplace_back(++next_id, std::move(observer));
    return next_id;
}

void remove_status_observer(int id)
{
    // An id that is not in the list leaves the list unchanged.
    std::erase_if(status_observers(), [id](const auto& entry) { return entry.first == id; });
}

QString status_prefix(int file_type)
{
    // The prefix goes in front of the shown status: note(m, "Ready") on a binary machine shows
    // "Binary-Ready"; a file type not named in the switch gets no prefix.
    switch (file_type) {
    case FileBinary: return QStringLiteral("Binary-");
    case FileMazatrol:
    case FileMazatrolT1: return QStringLiteral("Mazatrol-");
    default: return QString();
    }
}

StatusColours status_colours(int file_type, bool auto_dnc)
{
    // The file type is checked before auto_dnc, so a binary machine with auto DNC on still gets
    // the binary pair; auto_dnc only chooses between the last two pairs, for the other types.
    if (file_type == FileBinary)
        return {"#008000", "0DA60D"};
    if (file_type == FileMazatrol || file_type == FileMazatrolT1)
        return {"#800080", "800094"};
    if (auto_dnc)
        return {"#0000FF", "0000FF"};
    return {"#FF0000", "FF0000"};
}

void note(int current_machine, const QString& text)
{
    // An unknown machine drops the note before its record is read.
    if (!machine_exists(current_machine))
        return;
    const MachineSettingsRecord& r = machine_record(current_machine);
    const QString shown = status_prefix(r.file_type) + text;
    // Prefix and colours come from the record as it is now, on the caller's thread; a change of
    // file type after this call does not alter the text already queued.
    const StatusColours colours = status_colours(r.file_type, r.auto_dnc_flag);
    // Outside multi-machine mode the frame gets an empty string in place of the notes colour.
    const bool list = app().multi_machine;
    queue_to_view(current_machine, [current_machine, shown, colours, list](MachineView& v) {
        v.show_status(shown, colours.label, list ? colours.notes : QString());
        tell_observers(current_machine, StatusField::Status, shown, 0);
    });
}

void big_list_note(int current_machine, const QString& text)
{
    // Only the multi-machine list shows these, so in single-machine mode the call does nothing;
    // the text goes out without the file-type prefix.
    if (!app().multi_machine || !machine_exists(current_machine))
        return;
    const MachineSettingsRecord& r = machine_record(current_machine);
    const StatusColours colours = status_colours(r.file_type, r.auto_dnc_flag);
    queue_to_view(current_machine, [current_machine, text, colours](MachineView& v) {
        v.show_status(text, colours.label, colours.notes);
        tell_observers(current_machine, StatusField::Status, text, 0);
    });
}

void set_xon_lamp(int current_machine, bool on)
{
    if (!machine_exists(current_machine))
        return;
    // exchange stores the new state and returns the old one, so changed is true only on a real
    // flip: on followed by on gives a single redraw.
    const bool changed = machine_record(current_machine).xon.exchange(on) != on;
    // The xon_changed hook is told on every call, change or not, on the calling thread and before
    // the lamp is queued.
    if (const auto& woken = engine_hooks().xon_changed)
        woken(current_machine);
    if (!changed)
        return;  // the lamp is redrawn only on change
    queue_to_view(current_machine, [on](MachineView& v) { v.show_xon_lamp(on); });
}

void set_and_display_filename(int current_machine, const QString& full_name)
{
    if (!machine_exists(current_machine))
        return;
    // nc_filename belongs to the main thread; set it there, in queue order.
    run_on_main([current_machine, full_name] {
        // Checked again because the machine may be gone by the time the main thread runs this.
        if (!machine_exists(current_machine))
            return;
        machine_record(current_machine).nc_filename = full_name;
        if (MachineView* v = machine_view(current_machine)) {
            v->show_filename(full_name);
            tell_observers(current_machine, StatusField::FileName, full_name, 0);
        }
    });
}

void progress_bar_visible(int current_machine, bool visible)
{
    // No machine_exists check here: an unknown machine has no view when the lambda runs, so
    // nothing is shown.
    queue_to_view(current_machine, [visible](MachineView& v) { v.show_progress_visible(visible); });
}

void set_progress_bar(int current_machine, double percent)
{
    queue_to_view(current_machine, [current_machine, percent](MachineView& v) {
        v.show_progress(percent);
        // Observers get the percent with an empty text.
        tell_observers(current_machine, StatusField::Progress, QString(), percent);
    });
}

void show_port_status(int current_machine, const QString& text, bool connected)
{
    queue_to_view(current_machine,
                  [text, connected](MachineView& v) { v.show_port_status(text, connected); });
}

void memo_add(int current_machine, const QString& text)
{
    // The caller waits until the main thread has appended the line, which is why the lambda may
    // capture text by reference.
    run_on_main_blocking(current_machine, [&] {
        if (MachineView* v = machine_view(current_machine))
            v->append_line(text);
    });
}

void highlight_line(int current_machine, int onebased)
{
    // Taken on the calling thread before the wait, because inside the lambda the code runs on the
    // main thread whoever asked.
    const bool main = on_main_thread();
    run_on_main_blocking(current_machine, [&] {
        MachineView* v = machine_view(current_machine);
        if (!v)
            return;
        const MachineSettingsRecord& r = machine_record(current_machine);
        // A by-line send moves the caret when asked from the main thread.
        if (r.punching && r.send_char_or_line == 1 && main)
            v->move_caret_to_line(onebased - 1);
        else
            v->set_active_line(onebased - 1);
    });
}

}  // namespace tolvane
