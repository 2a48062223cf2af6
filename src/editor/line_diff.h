#pragma once
// A line-by-line difference of two texts for the side-by-side view: rows
// that pair a left line with a right line, equal or changed, or stand for a
// line only one side has.

#include <QList>
#include <QStringList>

namespace tolvane {

struct DiffRow {
    enum Kind { Same, Changed, LeftOnly, RightOnly };
    Kind kind = Same;
    int left = -1;   // line index on the left, -1 for none
    int right = -1;  // line index on the right, -1 for none
};

// The rows, in order. Common lines at the start and the end are matched
// directly; the rest by a longest common subsequence while it stays small
// (up to kDiffCellLimit pairs), beyond that as one changed block.
constexpr qint64 kDiffCellLimit = 4'000'000;
QList<DiffRow> diff_lines(const QStringList& left, const QStringList& right);

}  // namespace tolvane
