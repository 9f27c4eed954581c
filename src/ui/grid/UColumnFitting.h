#pragma once

// The arithmetic of fitting a grid's column widths to its client width, free
// of any widget: widths in, widths out. A width of -1 is a hidden column.

#include <vector>

namespace ColumnFitting {

// Floor of the proportional distribution: no adjusted column gets narrower.
inline constexpr int kMinAdjustedWidth = 15;

// Windows' MulDiv: a * b / c in 64 bits, rounded half away from zero; -1 for c = 0.
int MulDiv(int a, int b, int c);

// The proportional distribution of room (the client width less every grid
// line) over the adjustable columns: those right of ACol when growing, left
// of it when not, right of the fixed columns and not hidden. They keep their
// proportions; one that would fall below kMinAdjustedWidth is held there and
// the rest shared again. ACol (when it is a column) takes what cannot be
// shared: the room left over, or all of it but the adjustable columns'
// minimum when even the fixed columns do not fit.
std::vector<int> Proportional(std::vector<int> widths, int ACol, bool Grow, int fixedCols, int room);

// Widens or narrows the visible columns from index 2 on by single pixels, in
// cyclic order, until the columns (each width plus lineWidth) end exactly at
// target. Columns 0 and 1 are never touched; a column narrowed to nothing
// drops out with its line; when no column can change the widths stay short.
std::vector<int> ToWidth(std::vector<int> widths, int lineWidth, int target);

} // namespace ColumnFitting
