/*
 * Draws title and data cells with the painter it is given, keeping no state of its own. Each cell
 * is first cut to a row height taken from the grid, then filled, lettered and lined. The pen the
 * painter arrives with decides how the lines look, so it is saved before the text colour replaces
 * it and put back afterwards.
 */
#include "ui/grid/UCellPainting.h"

#include <QPainter>

namespace {

constexpr int kCellInset = 2; // text starts this far right of and below the cell's corner

} // namespace

void DrawHouseTitleCell(QPainter &canvas, const TDataGrid &grid, int col, const QRect &cell)
{
    QRect rect = cell;
    // QRect's bottom is inclusive, hence the - 1: a row of 20 pixels starting at 40 ends at 59.
    rect.setBottom(rect.top() + grid.RowHeights(0) - 1);
    canvas.fillRect(rect, kInfoBackground);
    const QPen line = canvas.pen();
    canvas.setPen(Qt::black);
    canvas.drawText(rect.adjusted(kCellInset, kCellInset, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                    grid.Columns()[col]->Title().Caption);
    canvas.setPen(line);
    canvas.drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
}

void DrawHouseDataCell(QPainter &canvas, const TDataGrid &grid, const QRect &cell, const QString &text,
                       const QColor &fill, const QColor &textColour, TGridDrawState state, int fillExtraBottom)
{
    QRect rect = cell;
    rect.setBottom(rect.top() + grid.DefaultRowHeight() - 1);
    // The extra pixels lengthen only the fill; text and lines keep to the default row height.
    canvas.fillRect(rect.adjusted(0, 0, 0, fillExtraBottom), fill);
    const QRect textRect = rect.adjusted(kCellInset, kCellInset, 0, 0);
    const QPen line = canvas.pen();
    canvas.setPen(textColour);
    canvas.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                    canvas.fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));
    if (state & gdFocused) {
        // An outline only: the brush the grid's drawing left set would fill
        // the rectangle over the text.
        const QBrush brush = canvas.brush();
        canvas.setBrush(Qt::NoBrush);
        canvas.setPen(QPen(Qt::black, 1, Qt::DotLine));
        // With a one-pixel pen drawRect reaches one pixel past the right and bottom edges, so both
        // are pulled in.
        canvas.drawRect(textRect.adjusted(0, 0, -1, -1));
        canvas.setPen(line);
        canvas.setBrush(brush);
        return;
    }
    canvas.setPen(line);
    canvas.drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
    canvas.drawLine(rect.left() - kCellInset, rect.top(), rect.left() - kCellInset, rect.bottom());
    canvas.drawLine(rect.right(), rect.top(), rect.right(), rect.bottom());
}
