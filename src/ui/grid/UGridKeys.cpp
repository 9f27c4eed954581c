/*
 * Decides where Enter, End, Left and Right take the current cell, from a list of target flags
 * alone. TargetMove takes one branch per key and returns its answer as a TTargetMove; NextTarget
 * does the forward search for Enter and Right. No state is kept between calls.
 */
#include "ui/grid/UGridKeys.h"

#include <Qt>

#include <algorithm>

namespace GridKeys {

namespace {

bool At(const std::vector<bool> &isTarget, int c)
{
    return c >= 0 && static_cast<size_t>(c) < isTarget.size() && isTarget[static_cast<size_t>(c)];
}

} // namespace

int NextTarget(const std::vector<bool> &isTarget, int from)
{
    const int n = static_cast<int>(isTarget.size());
    for (int i = from + 1; i <= n - 2; ++i)
        if (At(isTarget, i))
            return i;
    // The last column comes back whether or not it is a target, so callers test it with At.
    return n - 1;
}

TTargetMove TargetMove(const std::vector<bool> &isTarget, int col, int key, bool readOnly)
{
    const int n = static_cast<int>(isTarget.size());
    TTargetMove m;
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        m.next = NextTarget(isTarget, col);
        if (m.next != col + 1 && m.next != n - 1) {
            m.col = m.next;
            m.consumed = true;
        } else if (m.next > col && At(isTarget, m.next)) {
            // Only a column beyond the current one: Enter on the last column,
            // when that is a target, goes on to the row rules instead of staying.
            m.col = m.next;
            m.consumed = true;
        } else if (readOnly) {
            m.col = std::min(1, n - 1);
            m.row = 1;
            m.consumed = true;
        }
    } else if (key == Qt::Key_End) {
        int i = n - 1;
        while (i > 1 && !At(isTarget, i))
            --i;
        m.col = i;
        m.consumed = true;
    } else if (key == Qt::Key_Left) {
        int i = col - 1;
        while (i > 0 && !At(isTarget, i))
            --i;
        // A target right beside the cell is left to the base navigation. From column 4 with only
        // column 2 a target, i goes 3, 2 and the move is taken; reaching 0 uses up the key without
        // a move.
        if (i != col - 1) {
            if (i > 0)
                m.col = i;
            m.consumed = true;
        }
    } else if (key == Qt::Key_Right) {
        const int t = NextTarget(isTarget, col);
        if (t != col + 1 && t != n - 1)
            m.col = t;
        else if (At(isTarget, t))
            m.col = t;
        m.consumed = true;
    }
    return m;
}

} // namespace GridKeys
