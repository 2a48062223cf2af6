#include "comm/editor_lines.h"

#include "core/machine_table.h"
#include "core/main_thread.h"

#include <algorithm>

namespace tolvane {

EditorLines::EditorLines(int current_machine, int chunk_lines)
    : machine_(current_machine), chunk_(std::max(1, chunk_lines))
{
}

bool EditorLines::load_count()
{
    int n = 0;
    const bool done = run_on_main_blocking(machine_, [&] {
        if (MachineView* v = machine_view(machine_))
            n = v->line_count();
    });
    count_ = n;
    invalidate();
    return done;
}

void EditorLines::invalidate()
{
    first_ = 0;
    chunk_lines_.clear();
}

bool EditorLines::line(int onebased, QString* out)
{
    if (onebased < 1 || onebased > count_) {
        out->clear();
        return true;
    }
    if (first_ == 0 || onebased < first_ || onebased >= first_ + chunk_lines_.size()) {
        // Fetch the chunk that starts at the wanted line: sends go forward,
        // and a jump back (LOOP, M99) starts a new chunk where it lands.
        QStringList lines;
        const int from = onebased;
        const int to = std::min(count_, from + chunk_ - 1);
        const bool done = run_on_main_blocking(machine_, [&] {
            MachineView* v = machine_view(machine_);
            if (!v)
                return;
            const int have = v->line_count();
            lines.reserve(to - from + 1);
            for (int k = from; k <= to && k <= have; ++k)
                lines.append(v->line(k - 1));
        });
        if (!done)
            return false;
        chunk_lines_ = std::move(lines);
        first_ = from;
        if (onebased >= first_ + chunk_lines_.size()) {
            out->clear();  // the editor became shorter than counted
            return true;
        }
    }
    *out = chunk_lines_.at(onebased - first_);
    return true;
}

}  // namespace tolvane
