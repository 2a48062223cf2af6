#pragma once
// The figures of a machine's running transfer (characters and lines done,
// lines in all when known, time taken) and of its last one. The send worker
// and the port's event thread count; the machine's view is told on the main
// thread, at most ten times a second while the transfer runs and once at
// its end, so a fast line never floods the window.

#include <QString>

#include <functional>

namespace tolvane {

enum class TransferKind { Send, Receive };
enum class TransferState { Running, Finished, Cancelled };

struct TransferFigures {
    TransferKind kind = TransferKind::Send;
    TransferState state = TransferState::Running;
    QString file_name;      // without folder; may be empty
    long long chars = 0;    // characters of the lines done
    long long lines = 0;    // lines done
    long long total_lines = 0;  // 0 when not known (a reception)
    double seconds = 0;     // since the start

    // 0 ... 100 when the total is known, else -1.
    double percent() const;
};

// Starts counting a transfer; a transfer still running is replaced.
void transfer_begin(int current_machine, TransferKind kind, const QString& file_name,
                    long long total_lines);
// Counts lines done. Nothing happens while no transfer runs.
void transfer_step(int current_machine, long long chars, long long lines);
// Ends the running transfer; its figures stay until the next one starts.
// Nothing happens while no transfer runs; with `only`, nothing happens
// while a transfer of the other kind runs.
void transfer_end(int current_machine, bool completed);
void transfer_end(int current_machine, bool completed, TransferKind only);
// The figures of the running or last transfer (state Running while it runs).
TransferFigures transfer_figures(int current_machine);
bool transfer_running(int current_machine);

// The face that shows the figures installs its display here (main thread);
// it is called on the main thread.
using TransferDisplay = std::function<void(int current_machine, const TransferFigures&)>;
void set_transfer_display(TransferDisplay display);

}  // namespace tolvane
