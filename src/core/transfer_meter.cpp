/*
 * Counts each machine's transfer in two ways: a progress figure for the display, and a journal
 * count for one direction of the raw bytes, their SHA-256, the lines and the time of the first
 * byte. Both live in one Counter per machine id, in a map guarded by g_mutex and written by serial
 * threads and the main thread alike. Each call copies the figures under the lock and posts them to
 * the registered TransferDisplay on the main thread only after releasing it. A transfer runs from
 * transfer_begin through transfer_step or count_line to transfer_end, and a journal count runs
 * from open_line_count to close_line_count.
 */
#include "core/transfer_meter.h"

#include "core/main_thread.h"

#include <QCryptographicHash>
#include <QElapsedTimer>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace tolvane {
namespace {

constexpr qint64 kShowEveryMs = 100;

// What the progress display shows.
struct Progress {
    TransferFigures figures;
    QElapsedTimer clock;
    // Overwritten by transfer_begin, which sets it to 0 so that steps in the first 100 ms are
    // counted but not shown.
    qint64 shown_at = -kShowEveryMs;
    bool running = false;
};

// What the journal records of the bytes over the line.
struct JournalCount {
    TransferDirection direction = TransferDirection::Send;
    QCryptographicHash hash{QCryptographicHash::Sha256};
    qint64 bytes = 0;
    qint64 lines = 0;
    QDateTime first_byte;
};

struct Counter {
    Progress progress;
    std::unique_ptr<JournalCount> journal;  // open while the journal counts
};

// Taken by the serial threads for one line or one write or read, by the
// main thread for the beginnings and ends.
std::mutex g_mutex;
std::map<int, Counter>& counters()
{
    static std::map<int, Counter> c;
    return c;
}

TransferDisplay& display()
{
    static TransferDisplay d;
    return d;
}

void show(int current_machine, const TransferFigures& figures)
{
    run_on_main([current_machine, figures] {
        // An unset display, an empty std::function, drops the figures.
        if (const TransferDisplay& d = display())
            d(current_machine, figures);
    });
}

// Counts a progress step; true (with the figures) when the display is due.
// Call with g_mutex held.
bool step_progress(Progress& p, long long chars, long long lines, TransferFigures* due)
{
    if (!p.running)
        return false;
    p.figures.chars += chars;
    p.figures.lines += lines;
    const qint64 now = p.clock.elapsed();
    // At most one display per 100 ms. With begin at 0 ms, steps at 40 and 90 ms are only counted,
    // a step at 130 ms is shown, and the next is shown at 230 ms or later.
    if (now - p.shown_at < kShowEveryMs)
        return false;
    p.shown_at = now;
    p.figures.seconds = double(now) / 1000.0;
    *due = p.figures;
    return true;
}

JournalCount* open_count(Counter& c, TransferDirection direction)
{
    JournalCount* j = c.journal.get();
    // A count of the other direction is treated as closed, so sent and received bytes never mix in
    // one count.
    return j && j->direction == direction ? j : nullptr;
}

}  // namespace

void set_transfer_display(TransferDisplay d) { display() = std::move(d); }

double TransferFigures::percent() const
{
    // -1 tells the display the total is unknown. Otherwise 50 of 200 lines gives 25, and 250 of
    // 200 is held at 100.
    if (total_lines <= 0)
        return -1;
    return std::min(100.0, 100.0 * double(lines) / double(total_lines));
}

// ---- Counting ----

void count_line(int current_machine, TransferDirection direction, long long chars, LineFor counts_for)
{
    TransferFigures figures;
    bool due = false;
    {
        std::lock_guard lock(g_mutex);
        const auto it = counters().find(current_machine);
        if (it == counters().end())
            return;
        Counter& c = it->second;
        // The single line goes to the journal unless it is for progress only, and to the progress
        // figure unless it is for the journal only.
        if (counts_for != LineFor::Progress)
            if (JournalCount* j = open_count(c, direction))
                ++j->lines;
        if (counts_for != LineFor::Journal)
            due = step_progress(c.progress, chars, 1, &figures);
    }
    if (due)
        show(current_machine, figures);
}

void count_bytes(int current_machine, TransferDirection direction, const char* data, qsizetype size)
{
    if (size <= 0)
        return;
    std::lock_guard lock(g_mutex);
    const auto it = counters().find(current_machine);
    if (it == counters().end())
        return;
    JournalCount* j = open_count(it->second, direction);
    if (!j)
        return;
    // The first non-empty write or read of this count stamps the UTC time.
    if (j->bytes == 0)
        j->first_byte = QDateTime::currentDateTimeUtc();
    j->hash.addData(QByteArrayView(data, size));
    j->bytes += size;
}

// ---- The progress display ----

void transfer_begin(int current_machine, TransferDirection kind, const QString& file_name,
                    long long total_lines)
{
    TransferFigures figures;
    {
        std::lock_guard lock(g_mutex);
        // operator[] creates the machine's counter on first use; a progress already running is
        // reset without a finished or cancelled state being shown.
        Progress& p = counters()[current_machine].progress;
        p = Progress();
        p.figures.kind = kind;
        p.figures.file_name = file_name;
        p.figures.total_lines = total_lines;
        p.clock.start();
        p.shown_at = 0;
        p.running = true;
        figures = p.figures;
    }
    // Shown at once with zero chars and lines, so the display appears before the first step.
    show(current_machine, figures);
}

void transfer_step(int current_machine, long long chars, long long lines)
{
    TransferFigures figures;
    {
        std::lock_guard lock(g_mutex);
        const auto it = counters().find(current_machine);
        if (it == counters().end() || !step_progress(it->second.progress, chars, lines, &figures))
            return;
    }
    show(current_machine, figures);
}

void transfer_end(int current_machine, bool completed)
{
    // Only the direction the running progress was begun with acts; the other call returns at its
    // kind check.
    transfer_end(current_machine, completed, TransferDirection::Send);
    transfer_end(current_machine, completed, TransferDirection::Receive);
}

void transfer_end(int current_machine, bool completed, TransferDirection only)
{
    TransferFigures figures;
    {
        std::lock_guard lock(g_mutex);
        const auto it = counters().find(current_machine);
        if (it == counters().end())
            return;
        Progress& p = it->second.progress;
        if (!p.running || p.figures.kind != only)
            return;
        p.running = false;
        p.figures.state = completed ? TransferState::Finished : TransferState::Cancelled;
        p.figures.seconds = double(p.clock.elapsed()) / 1000.0;
        figures = p.figures;
    }
    show(current_machine, figures);
}

TransferFigures transfer_figures(int current_machine)
{
    std::lock_guard lock(g_mutex);
    const auto it = counters().find(current_machine);
    if (it == counters().end())
        return {};
    const Progress& p = it->second.progress;
    TransferFigures f = p.figures;
    // A running transfer reports the time up to now; an ended one keeps the time stored by
    // transfer_end.
    if (p.running)
        f.seconds = double(p.clock.elapsed()) / 1000.0;
    return f;
}

bool transfer_running(int current_machine)
{
    std::lock_guard lock(g_mutex);
    const auto it = counters().find(current_machine);
    return it != counters().end() && it->second.progress.running;
}

// ---- The journal's count ----

void open_line_count(int current_machine, TransferDirection direction)
{
    // Built before the lock is taken; an open count of either direction is replaced, and its
    // figures are lost.
    auto j = std::make_unique<JournalCount>();
    j->direction = direction;
    std::lock_guard lock(g_mutex);
    counters()[current_machine].journal = std::move(j);
}

std::optional<LineCount> close_line_count(int current_machine)
{
    std::unique_ptr<JournalCount> j;
    {
        std::lock_guard lock(g_mutex);
        const auto it = counters().find(current_machine);
        if (it == counters().end() || !it->second.journal)
            return std::nullopt;
        // Moved out under the lock, so later count calls find no journal; the hash result is taken
        // after the lock is released.
        j = std::move(it->second.journal);
    }
    LineCount count;
    count.direction = j->direction;
    count.bytes = j->bytes;
    count.lines = j->lines;
    count.sha256 = j->hash.result();
    count.first_byte = j->first_byte;
    return count;
}

void count_journal_lines(int current_machine, TransferDirection direction, qint64 count)
{
    std::lock_guard lock(g_mutex);
    const auto it = counters().find(current_machine);
    if (it == counters().end())
        return;
    // Adds a whole number of lines in one call, under the same direction rule as count_line.
    if (JournalCount* j = open_count(it->second, direction))
        j->lines += count;
}

}  // namespace tolvane
