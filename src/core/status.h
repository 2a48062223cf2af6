#pragma once
// The status displays of a machine, callable from any thread. Queued
// operations keep their order and are dropped when the frame is gone;
// memo_add and highlight_line wait until the main thread has done them.

#include <QString>

#include <functional>

namespace tolvane {

void note(int current_machine, const QString& text);
void big_list_note(int current_machine, const QString& text);
void set_xon_lamp(int current_machine, bool on);
void set_and_display_filename(int current_machine, const QString& full_name);
void progress_bar_visible(int current_machine, bool visible);
void set_progress_bar(int current_machine, double percent);
void memo_add(int current_machine, const QString& text);
void highlight_line(int current_machine, int onebased);
// The port status line (text built by the port layer).
void show_port_status(int current_machine, const QString& text, bool connected);

// The label colour name of the machine's mode and its machine-list notes colour.
struct StatusColours {
    QString label;  // "#RRGGBB"
    QString notes;  // "RRGGBB" as the machine list writes it
};
StatusColours status_colours(int file_type, bool auto_dnc);
QString status_prefix(int file_type);

// Told on the main thread after a machine's frame has been shown a new status
// text (`text`), file name (`text`) or progress (`percent`), so that other
// programs that follow the machines (automation) see what the frame shows.
enum class StatusField { Status, FileName, Progress };
using StatusObserver =
    std::function<void(int current_machine, StatusField field, const QString& text, double percent)>;
// Returns an id for remove_status_observer. Main thread.
int add_status_observer(StatusObserver observer);
void remove_status_observer(int id);

}  // namespace tolvane
