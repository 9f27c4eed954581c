#pragma once

// The grid's look: the house colours of its cells and lines and the styles of
// marked rows, shared by the cell drawing and the in-place editor.

#include <QChar>
#include <QColor>

class QFont;

namespace GridLook {

inline constexpr int kTextInset = 2; // the text box's inset from a cell's top and left

inline const QColor kOddRowColor(253, 251, 234);
inline const QColor kBookmarkColor(255, 225, 121);
inline const QColor kCellFrameColor(242, 241, 243);
inline const QColor kEditorColor(213, 213, 213);
inline const QColor kLineColor(192, 192, 192);
inline const QColor kFixedLineColor(128, 128, 128);
inline const QColor kTitleFrameColor(128, 128, 128);

// Rows marked "-", "a" or with the line type 0x81 are editable in read-only
// columns; "t" marks a row too, but not an editable one.
bool EditableMarker(QChar m);
bool AnyMarker(QChar m);

// Marker styles: "t" red, "a" grey, 0x81 blue and bold; "-" and "t" bold.
void ApplyMarkerStyle(QChar m, QFont &font, QColor &color);

} // namespace GridLook
