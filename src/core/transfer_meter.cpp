#include "core/transfer_meter.h"

#include "core/main_thread.h"

#include <QElapsedTimer>

#include <algorithm>

#include <map>
#include <mutex>

namespace tolvane {
namespace {

constexpr qint64 kShowEveryMs = 100;

struct Meter {
    TransferFigures figures;
    QElapsedTimer clock;
    qint64 shown_at = -kShowEveryMs;
    bool running = false;
};

std::mutex g_mutex;
std::map<int, Meter>& meters()
{
    static std::map<int, Meter> m;
    return m;
}

TransferDisplay& display()
{
    static TransferDisplay d;
    return d;
}

void show(int current_machine, const TransferFigures& figures)
{
    run_on_main([current_machine, figures] {
        if (const TransferDisplay& d = display())
            d(current_machine, figures);
    });
}

}  // namespace

void set_transfer_display(TransferDisplay d) { display() = std::move(d); }

double TransferFigures::percent() const
{
    if (total_lines <= 0)
        return -1;
    return std::min(100.0, 100.0 * double(lines) / double(total_lines));
}

void transfer_begin(int current_machine, TransferKind kind, const QString& file_name,
                    long long total_lines)
{
    TransferFigures figures;
    {
        std::lock_guard lock(g_mutex);
        Meter& m = meters()[current_machine];
        m = Meter();
        m.figures.kind = kind;
        m.figures.file_name = file_name;
        m.figures.total_lines = total_lines;
        m.clock.start();
        m.shown_at = 0;
        m.running = true;
        figures = m.figures;
    }
    show(current_machine, figures);
}

void transfer_step(int current_machine, long long chars, long long lines)
{
    TransferFigures figures;
    {
        std::lock_guard lock(g_mutex);
        auto it = meters().find(current_machine);
        if (it == meters().end() || !it->second.running)
            return;
        Meter& m = it->second;
        m.figures.chars += chars;
        m.figures.lines += lines;
        const qint64 now = m.clock.elapsed();
        if (now - m.shown_at < kShowEveryMs)
            return;
        m.shown_at = now;
        m.figures.seconds = double(now) / 1000.0;
        figures = m.figures;
    }
    show(current_machine, figures);
}

void transfer_end(int current_machine, bool completed)
{
    transfer_end(current_machine, completed, TransferKind::Send);
    transfer_end(current_machine, completed, TransferKind::Receive);
}

void transfer_end(int current_machine, bool completed, TransferKind only)
{
    TransferFigures figures;
    {
        std::lock_guard lock(g_mutex);
        auto it = meters().find(current_machine);
        if (it == meters().end() || !it->second.running || it->second.figures.kind != only)
            return;
        Meter& m = it->second;
        m.running = false;
        m.figures.state = completed ? TransferState::Finished : TransferState::Cancelled;
        m.figures.seconds = double(m.clock.elapsed()) / 1000.0;
        figures = m.figures;
    }
    show(current_machine, figures);
}

TransferFigures transfer_figures(int current_machine)
{
    std::lock_guard lock(g_mutex);
    auto it = meters().find(current_machine);
    if (it == meters().end())
        return {};
    TransferFigures f = it->second.figures;
    if (it->second.running)
        f.seconds = double(it->second.clock.elapsed()) / 1000.0;
    return f;
}

bool transfer_running(int current_machine)
{
    std::lock_guard lock(g_mutex);
    auto it = meters().find(current_machine);
    return it != meters().end() && it->second.running;
}

}  // namespace tolvane
