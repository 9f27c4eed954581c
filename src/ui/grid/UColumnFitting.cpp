/*
 * Fits column widths to a given space in two independent ways, each changing and returning its own
 * copy of the list. Proportional scales the columns on one side of a chosen column, rounding
 * through MulDiv, and starts another round whenever a column hits the floor. ToWidth hands out or
 * takes back single pixels in turn.
 */
#include "ui/grid/UColumnFitting.h"

#include <QtGlobal>

#include <cstdlib>

namespace ColumnFitting {

int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    const qint64 n = static_cast<qint64>(a) * b;
    const bool negative = (n < 0) != (c < 0);
    const qint64 an = n < 0 ? -n : n;
    const qint64 ac = c < 0 ? -static_cast<qint64>(c) : c;
    // Half the divisor is added before dividing, on magnitudes: 7 * 1 / 2 gives (7 + 1) / 2 = 4,
    // and -7 gives -4.
    const qint64 r = (an + ac / 2) / ac;
    return static_cast<int>(negative ? -r : r);
}

std::vector<int> Proportional(std::vector<int> w, int ACol, bool Grow, int fixedCols, int base)
{
    const int n = static_cast<int>(w.size());
    std::vector<char> adjustable(w.size(), 0);
    for (int i = 0; i < n; ++i) {
        const bool side = (Grow && i > ACol) || (!Grow && i < ACol);
        adjustable[static_cast<size_t>(i)] = side && i > fixedCols && w[static_cast<size_t>(i)] != -1;
    }
    const bool hasACol = ACol >= 0 && ACol < n;

    int room = 0;
    int total = 0;
    for (;;) {
        // Recounted each round, because a column held at the floor now takes its width out of the
        // room.
        room = base;
        for (int i = 0; i < n; ++i)
            if (!adjustable[static_cast<size_t>(i)])
                room -= w[static_cast<size_t>(i)];
        if (room < 0 && hasACol) {
            // With base 200, widths 10, 50, 180, 60 and column 2 growing, the room is -40: column
            // 3 drops to 15 and column 2 gets 200 - 10 - 50 - 15 = 125.
            int rest = base;
            for (int i = 0; i < n; ++i) {
                if (adjustable[static_cast<size_t>(i)])
                    rest -= kMinAdjustedWidth;
                else if (i != ACol)
                    rest -= w[static_cast<size_t>(i)];
            }
            for (int i = 0; i < n; ++i)
                if (adjustable[static_cast<size_t>(i)])
                    w[static_cast<size_t>(i)] = kMinAdjustedWidth;
            w[static_cast<size_t>(ACol)] = rest;
            return w;
        }
        total = 0;
        int lastAdjustable = -1;
        for (int i = 0; i < n; ++i)
            if (adjustable[static_cast<size_t>(i)]) {
                total += w[static_cast<size_t>(i)];
                lastAdjustable = i;
            }
        if (std::abs(total - room) == 1 && lastAdjustable >= 0) {
            // The last adjustable column takes up the odd pixel.
            w[static_cast<size_t>(lastAdjustable)] += room - total;
            return w;
        }
        if (total <= 0 || total == room)
            break;
        // Each share is cut from what is left, so rounding errors do not pile up: 20, 20, 20 into
        // 100 gives 33, 34, 33.
        int remainingRoom = room;
        int remainingTotal = total;
        for (int i = 0; i < n; ++i) {
            if (!adjustable[static_cast<size_t>(i)])
                continue;
            const int old = w[static_cast<size_t>(i)];
            const int scaled = MulDiv(old, remainingRoom, remainingTotal);
            if (scaled < kMinAdjustedWidth) {
                // Held at the floor; the others share the room again.
                w[static_cast<size_t>(i)] = kMinAdjustedWidth;
                // Every restart leaves one column fewer to adjust, which is what ends the outer
                // loop.
                adjustable[static_cast<size_t>(i)] = 0;
                break;
            }
            w[static_cast<size_t>(i)] = scaled;
            remainingRoom -= scaled;
            remainingTotal -= old;
        }
        // The next round finds total == room and stops, or shares again.
    }
    // With nothing adjustable total is 0, and ACol takes the whole room on top of its own width.
    if (room != total && hasACol)
        w[static_cast<size_t>(ACol)] += room - total;
    return w;
}

std::vector<int> ToWidth(std::vector<int> w, int lw, int target)
{
    const int n = static_cast<int>(w.size());
    if (n <= 2)
        return w;
    int total = 0;
    for (int i = 0; i < n; ++i)
        if (w[static_cast<size_t>(i)] > 0)
            total += w[static_cast<size_t>(i)] + lw;
    // Dropping a column's line can carry the total below the target; the columns still visible are
    // then widened again.
    while (total != target) {
        bool changed = false;
        for (int i = 2; i < n && total != target; ++i) {
            int &wi = w[static_cast<size_t>(i)];
            if (wi <= 0)
                continue;
            if (total < target) {
                ++wi;
                ++total;
            } else {
                --wi;
                --total;
                if (wi == 0)
                    total -= lw; // a column narrowed to nothing drops out with its line
            }
            changed = true;
        }
        // Without this the loop would never end once no column from index 2 on is visible.
        if (!changed)
            break;
    }
    return w;
}

} // namespace ColumnFitting
