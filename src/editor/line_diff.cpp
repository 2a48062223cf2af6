/*
 * Aligns two line lists into ordered rows for the side-by-side view. It first strips the lines
 * both sides share at the start and the end. For the middle it either fills a
 * longest-common-subsequence table and walks it, or treats the whole middle as one block. Each
 * unmatched stretch between matches goes to add_block, which pairs lines as Changed and lists the
 * leftovers one-sided.
 */
#include "editor/line_diff.h"

#include <vector>

namespace tolvane {
namespace {

// Pairs the removed and added lines of one block as changed rows, the rest
// as lines only one side has.
void add_block(QList<DiffRow>& rows, int left_from, int left_to, int right_from, int right_to)
{
    // Pairs lines one to one while both sides last, then lists the surplus; e.g. left 10..12 and
    // right 10..10 give one Changed row (10,10) and LeftOnly rows 11 and 12.
    int l = left_from;
    int r = right_from;
    while (l < left_to && r < right_to)
        rows.append({DiffRow::Changed, l++, r++});
    while (l < left_to)
        rows.append({DiffRow::LeftOnly, l++, -1});
    while (r < right_to)
        rows.append({DiffRow::RightOnly, -1, r++});
}

}  // namespace

QList<DiffRow> diff_lines(const QStringList& left, const QStringList& right)
{
    QList<DiffRow> rows;
    const int nl = int(left.size());
    const int nr = int(right.size());
    int head = 0;
    while (head < nl && head < nr && left[head] == right[head])
        ++head;
    int tail = 0;
    // Bounding tail by nl - head keeps prefix and suffix from overlapping; left "a b a" against
    // right "a" gives head 1 and tail 0, not 1.
    while (tail < nl - head && tail < nr - head && left[nl - 1 - tail] == right[nr - 1 - tail])
        ++tail;
    for (int i = 0; i < head; ++i)
        rows.append({DiffRow::Same, i, i});

    const int a = nl - head - tail;  // middle lengths
    const int b = nr - head - tail;
    if (a > 0 || b > 0) {
        // The product is taken in 64 bits so it cannot overflow int; a = b = 2000 gives 4,004,001
        // cells, above the limit, so the middle becomes one block.
        if (a == 0 || b == 0 || qint64(a + 1) * (b + 1) > kDiffCellLimit) {
            add_block(rows, head, head + a, head, head + b);
        } else {
            // lcs[i][j]: common lines of left middle from i and right middle from j.
            const int w = b + 1;
            // The last row and column stay 0 as the base case; the fill runs from the bottom-right
            // corner up.
            std::vector<std::uint32_t> lcs(std::size_t(a + 1) * std::size_t(w), 0);
            for (int i = a - 1; i >= 0; --i)
                for (int j = b - 1; j >= 0; --j)
                    lcs[std::size_t(i) * w + j] =
                        left[head + i] == right[head + j]
                            ? lcs[std::size_t(i + 1) * w + j + 1] + 1
                            : std::max(lcs[std::size_t(i + 1) * w + j], lcs[std::size_t(i) * w + j + 1]);
            int i = 0;
            int j = 0;
            int block_i = 0;
            int block_j = 0;
            // Equal lines close the pending block and match; otherwise the side whose skip keeps
            // the longer common subsequence advances, with ties advancing the left.
            while (i < a && j < b) {
                if (left[head + i] == right[head + j]) {
                    add_block(rows, head + block_i, head + i, head + block_j, head + j);
                    rows.append({DiffRow::Same, head + i, head + j});
                    ++i;
                    ++j;
                    block_i = i;
                    block_j = j;
                } else if (lcs[std::size_t(i + 1) * w + j] >= lcs[std::size_t(i) * w + j + 1]) {
                    ++i;
                } else {
                    ++j;
                }
            }
            // Flushes whatever is left after one side's middle ran out, including the whole middle
            // when nothing matched.
            add_block(rows, head + block_i, head + a, head + block_j, head + b);
        }
    }
    // Suffix rows count back from each side's own end, so their indexes differ when the lengths
    // differ.
    for (int k = tail; k > 0; --k)
        rows.append({DiffRow::Same, nl - k, nr - k});
    return rows;
}

}  // namespace tolvane
