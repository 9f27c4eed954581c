#pragma once

// The grid's column rules for Enter, End, Left and Right, free of any widget:
// which column the current cell moves to among the target columns (those
// wide enough and writable in the current row).

#include <vector>

namespace GridKeys {

struct TTargetMove {
    int next = -1;         // Enter: the next target column, or the last column when none
    int col = -1;          // the column to move to; -1 for none
    int row = -1;          // the row to move to (after the column); -1 for none
    bool consumed = false; // the key is used up: no row rules, no base navigation
};

// The first target column after from among columns from + 1 to the last but
// one; the last column when there is none.
int NextTarget(const std::vector<bool> &isTarget, int from);

// isTarget: one entry per column. Enter moves to the next target column when
// that is not simply the next column (or is a target beyond the current one);
// in read-only mode it then goes to the first data cell. End goes to the last
// target from column 2 on (column 1 when none), Left skips back over columns
// that are no target, Right forward. A key these rules do not use leaves
// everything unset.
TTargetMove TargetMove(const std::vector<bool> &isTarget, int col, int key, bool readOnly);

} // namespace GridKeys
