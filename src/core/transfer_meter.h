#pragma once
// The one counter of a machine's transfer. The send worker and the port's
// event thread count every line and every byte into it, with one call per
// line and one per write or read; two readers take their figures from it:
//
// - the progress display: characters and lines done before any conversion,
//   lines in all when known, time taken. The machine's view is told on the
//   main thread, at most ten times a second while the transfer runs and once
//   at its end, so a fast line never floods the window; the figures of the
//   last transfer stay until the next one starts.
// - the transfer journal (core/transfer_tally.h): the bytes that went over
//   the line after every conversion, their SHA-256, the lines, and the time
//   of the first byte.
//
// The two have their own beginnings and ends (the progress runs while lines
// move; the journal's count covers the whole action, from the button or the
// request to the finishing step), so the counter keeps a part for each.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace tolvane {

enum class TransferDirection { Send, Receive };
enum class TransferState { Running, Finished, Cancelled };

struct TransferFigures {
    TransferDirection kind = TransferDirection::Send;
    TransferState state = TransferState::Running;
    QString file_name;      // without folder; may be empty
    long long chars = 0;    // characters of the lines done
    long long lines = 0;    // lines done
    long long total_lines = 0;  // 0 when not known (a reception)
    double seconds = 0;     // since the start

    // 0 ... 100 when the total is known, else -1.
    double percent() const;
};

// ---- Counting (any thread) ----

// Which readers a line counts for. A received line that only ends the
// reception counts for the journal alone, one that is not stored for the
// progress alone.
enum class LineFor { Both, Progress, Journal };
// One line done: its characters and the line for the progress display
// (whatever transfer it shows), the line for the journal's count when one of
// that direction is open. One lock, one look-up.
void count_line(int current_machine, TransferDirection direction, long long chars,
                LineFor counts_for = LineFor::Both);
// Bytes written to / read from the machine's line: they count for the
// journal's count when one of that direction is open.
void count_bytes(int current_machine, TransferDirection direction, const char* data, qsizetype size);

// ---- The progress display ----

// Starts the progress of a transfer; a transfer still running is replaced.
void transfer_begin(int current_machine, TransferDirection kind, const QString& file_name,
                    long long total_lines);
// Counts lines done for the progress alone. Nothing happens while no
// transfer runs.
void transfer_step(int current_machine, long long chars, long long lines);
// Ends the running transfer; its figures stay until the next one starts.
// Nothing happens while no transfer runs; with `only`, nothing happens
// while a transfer of the other kind runs.
void transfer_end(int current_machine, bool completed);
void transfer_end(int current_machine, bool completed, TransferDirection only);
// The figures of the running or last transfer (state Running while it runs).
TransferFigures transfer_figures(int current_machine);
bool transfer_running(int current_machine);

// The face that shows the figures installs its display here (main thread);
// it is called on the main thread.
using TransferDisplay = std::function<void(int current_machine, const TransferFigures&)>;
void set_transfer_display(TransferDisplay display);

// ---- The journal's count (used by core/transfer_tally) ----

struct LineCount {
    TransferDirection direction = TransferDirection::Send;
    qint64 bytes = 0;
    qint64 lines = 0;
    QByteArray sha256;      // of the bytes, raw (32 bytes)
    QDateTime first_byte;   // UTC; invalid when no byte went over the line
};
// Opens the journal's count of a transfer of `direction` (an open one is
// dropped).
void open_line_count(int current_machine, TransferDirection direction);
// Closes it and returns what it counted; nothing when none was open.
std::optional<LineCount> close_line_count(int current_machine);
// Lines for the journal alone (the rare paths: the last line of a
// reception, blocks of a Mazatrol transfer).
void count_journal_lines(int current_machine, TransferDirection direction, qint64 count);

}  // namespace tolvane
