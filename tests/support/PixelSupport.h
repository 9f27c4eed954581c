#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

namespace kxtest {

// Pixels inside rect that are dark enough to be text in a dark colour.
inline int darkPixels(const QImage &image, const QRect &rect)
{
    constexpr int kDarkLightness = 100;
    int count = 0;
    const QRect inside = rect.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (image.pixelColor(x, y).lightness() < kDarkLightness)
                ++count;
    return count;
}

// The text area of a grid cell inside its one-pixel focus outline: the house
// painter insets the text by 2 pixels at the left and top.
inline QRect insideFocusOutline(const QRect &cell, int rowHeight)
{
    constexpr int kInset = 3;
    return QRect(cell.left() + kInset, cell.top() + kInset, cell.width() - kInset - 2, rowHeight - kInset - 2);
}

} // namespace kxtest
