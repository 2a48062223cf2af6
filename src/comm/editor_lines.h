#pragma once
// The editor text of a machine as the send worker reads it. The editor
// belongs to the main thread and is read-only while a send runs, so the
// worker fetches it in chunks of lines through one synchronous hand-over per
// chunk instead of one per line; a 6 MB program then costs a few hundred
// hand-overs, not a few hundred thousand.

#include <QString>
#include <QStringList>

namespace tolvane {

class EditorLines {
public:
    explicit EditorLines(int current_machine, int chunk_lines = 4096);

    // The editor's line count, read once (at the start of a send).
    // False when the machine is closing and nothing could be read.
    bool load_count();
    int count() const { return count_; }

    // Line `onebased` (1 ... count()). A line outside the editor reads as
    // empty. False only when the hand-over was abandoned because the machine
    // is closing.
    bool line(int onebased, QString* out);

    // Forgets the cached chunk (the editor may have changed).
    void invalidate();

private:
    int machine_;
    int chunk_;
    int count_ = 0;
    int first_ = 0;  // one-based number of chunk_lines_[0]
    QStringList chunk_lines_;
};

}  // namespace tolvane
