#pragma once

#include "ui/grid/DataGrid.h"

#include <QColor>

// The house style the program's windows paint their grid cells in, over the
// grid's own drawing.

// Background of title cells: the system's tooltip ("info") colour.
inline const QColor kInfoBackground(255, 255, 225);

// A title cell: info background over the height of row 0, the column's
// caption word-wrapped from the top left, a line along the bottom.
void DrawHouseTitleCell(QPainter &canvas, const TDataGrid &grid, int col, const QRect &cell);

// A data cell: fill over the default row height (fillExtraBottom pixels more
// below), the text from the top left cut with an ellipsis, then a focus
// rectangle around the text area or the cell's bottom, left and right lines
// in the painter's current pen.
void DrawHouseDataCell(QPainter &canvas, const TDataGrid &grid, const QRect &cell, const QString &text,
                       const QColor &fill, const QColor &textColour, TGridDrawState state, int fillExtraBottom = 0);
