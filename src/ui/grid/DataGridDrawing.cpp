/*
 * Paints the grid's visible cells and the line shown while a border or row is dragged. The paint
 * handler lists the fixed and scrolled-in columns and rows, walks them with running x and y
 * positions, draws the grid lines and gives each cell a state. The cell painter then settles font,
 * colours and text in layers, where later rules override earlier ones, and finally hands the cell
 * to the draw handler. Row markers influence both the style and whether numbers are formatted.
 */
#include "ui/grid/DataGridDrawing.h"

#include "ui/grid/DataGrid.h"
#include "ui/grid/DataGridEditor.h"

#include "text/UTextUtil.h"

#include <QFont>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <climits>

namespace GridLook {

namespace {

const QColor kMarkerRed(255, 0, 0);
const QColor kMarkerGrey(128, 128, 128);
const QColor kMarkerBlue(0, 0, 255);

constexpr char16_t kMarkerLineType = 0x81; // the line type made of the byte 0x81

} // namespace

bool EditableMarker(QChar m)
{
    return m == QLatin1Char('-') || m == QLatin1Char('a') || m.unicode() == kMarkerLineType;
}

bool AnyMarker(QChar m)
{
    return EditableMarker(m) || m == QLatin1Char('t');
}

// Changes only what the marker calls for: '-' turns the text bold but keeps the column's colour,
// 'a' changes the colour alone, and an unknown marker leaves both as passed in.
void ApplyMarkerStyle(QChar m, QFont &font, QColor &color)
{
    if (m == QLatin1Char('t'))
        color = kMarkerRed;
    else if (m == QLatin1Char('a'))
        color = kMarkerGrey;
    else if (m.unicode() == kMarkerLineType) {
        color = kMarkerBlue;
        font.setBold(true);
    }
    if (m == QLatin1Char('-') || m == QLatin1Char('t'))
        font.setBold(true);
}

} // namespace GridLook

using namespace GridLook;

void TDataGrid::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    const QRect clip = event->rect();
    p.fillRect(clip, m_color);

    const int vw = viewport()->width();
    const int vh = viewport()->height();
    std::vector<int> cols;
    for (int c = 0; c < std::min(m_fixedCols, ColCount()); ++c)
        cols.push_back(c);
    {
        int x = FixedWidth();
        // The edge is tested before a column is added, so a partly visible last one is included.
        // With a viewport of 100, a fixed width of 20 and extents of 50, columns start at 20 and
        // 70, and the loop stops at 120.
        for (int c = m_leftCol; c < ColCount() && x < vw; ++c) {
            cols.push_back(c);
            x += ColExtent(c);
        }
    }
    std::vector<int> rows;
    for (int r = 0; r < m_fixedRows; ++r)
        rows.push_back(r);
    {
        int y = FixedHeight();
        for (int r = m_topRow; r < RowCount() && y < vh; ++r) {
            rows.push_back(r);
            y += RowExtent(r);
        }
    }

    // An open in-place editor takes the focus from the grid, so its focus counts as the grid's;
    // otherwise the current cell would look inactive during editing.
    const bool active = hasFocus() || (m_editorMode && m_editor && m_editor->hasFocus());
    int y = 0;
    for (int r : rows) {
        const int h = RowHeights(r);
        const int rowExtent = RowExtent(r);
        int x = 0;
        for (int c : cols) {
            const int w = ColWidths(c);
            const int colExtent = ColExtent(c);
            // Columns or rows without extent stay in the lists but draw nothing and do not move
            // the position.
            if (colExtent > 0 && rowExtent > 0) {
                const QRect rect(x, y, std::max(0, w), std::max(0, h));
                const QRect withLines(x, y, colExtent, rowExtent);
                const bool fixed = c < m_fixedCols || r < m_fixedRows;
                // During an update bracket only fixed cells are drawn; the data area keeps the
                // background filled in above.
                if (withLines.intersects(clip) && (fixed || !m_updating)) {
                    const QColor line = fixed ? kFixedLineColor : kLineColor;
                    // The extent is the cell plus its grid line. For a width of 60 and an extent
                    // of 61, the line is the single pixel column at x + 60.
                    if (colExtent > w)
                        p.fillRect(QRect(x + w, y, colExtent - w, rowExtent), line);
                    if (rowExtent > h)
                        p.fillRect(QRect(x, y + h, colExtent, rowExtent - h), line);
                    TGridDrawState state;
                    if (fixed) {
                        // Fixed cells are never marked selected or focused, even in the current
                        // row. With goRowSelect the whole data row is selected, but only the
                        // current cell can be focused.
                        state |= gdFixed;
                    } else if ((c == m_col && r == m_row) || ((m_options & goRowSelect) && r == m_row)) {
                        state |= gdSelected;
                        if (c == m_col && r == m_row && active)
                            state |= gdFocused;
                    }
                    // Pen, font, brush and clip set by the cell painter or a draw handler must not
                    // leak into the next cell. The clip includes the grid lines, so a handler may
                    // paint over them.
                    p.save();
                    p.setClipRect(withLines.intersected(clip));
                    DrawCell(p, c, r, rect, state);
                    p.restore();
                }
            }
            x += colExtent;
        }
        y += rowExtent;
    }

    // Feedback while a column border or a row is dragged.
    if (m_gridState == GridState::ColSizing) {
        p.fillRect(QRect(m_sizingPos, 0, 1, vh), Qt::black);
    } else if (m_gridState == GridState::RowSizing) {
        p.fillRect(QRect(0, m_sizingPos, vw, 1), Qt::black);
    } else if (m_gridState == GridState::RowMoving && m_dragTo != m_dragFrom) {
        // The mark shows where the row will land: below the target when moving down, above it when
        // moving up. If row 5 starts at 100 and is 20 high, dragging row 2 onto it draws at 120.
        // INT_MIN means the target has no position on screen.
        const int top = RowTop(m_dragTo);
        if (top != INT_MIN)
            p.fillRect(QRect(0, m_dragTo > m_dragFrom ? top + RowHeights(m_dragTo) : top, vw, 2), Qt::black);
    }
}

void TDataGrid::DrawCell(QPainter &p, int ACol, int ARow, const QRect &rect, TGridDrawState state)
{
    {
        const TColumn *column = ACol < ColCount() ? m_columns.Items(ACol) : nullptr;
        const bool fixed = state & gdFixed;
        const bool title = ARow < m_fixedRows;
        const QChar marker = title ? QChar() : RowMarker(ARow);

        QFont font = column ? column->Font() : this->font();
        QColor textColor = column ? column->FontColor() : QColor(Qt::black);
        QColor brush = column ? column->Color() : m_color;
        // Applied before the highlight, which replaces the text colour but leaves the bold face,
        // so marked rows remain recognisable when selected.
        if (!fixed)
            ApplyMarkerStyle(marker, font, textColor);
        // The focused cell keeps its normal colours unless goDrawFocusSelected or goRowSelect is
        // set; a selected cell without focus is highlighted in either case.
        const bool highlight = (state & gdSelected)
                            && (!(state & gdFocused) || (m_options & (goDrawFocusSelected | goRowSelect)));
        if (highlight && !fixed) {
            brush = palette().color(QPalette::Highlight);
            // Counted in grid rows including the title rows, so with one title row the first data
            // row is odd. The odd-row colour replaces the column's own colour, which therefore
            // shows on even rows only.
            textColor = palette().color(QPalette::HighlightedText);
        } else if (!fixed && (ARow % 2) == 1) {
            brush = kOddRowColor;
        }

        QString text = Cells(ACol, ARow);
        TAlignment alignment = column ? column->Alignment() : taLeftJustify;
        if (title && column) {
            if (!column->Title().Caption.isEmpty())
                text = column->Title().Caption;
            font = column->Title().Font;
            textColor = column->Title().FontColor;
            alignment = column->Title().Alignment;
        }
        if (fixed)
            brush = m_fixedColor;

        if (title) {
            QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
            gradient.setColorAt(0, Qt::white);
            gradient.setColorAt(1, palette().color(QPalette::Button));
            p.fillRect(rect, gradient);
        } else {
            p.fillRect(rect, brush);
            if (!fixed && m_showBookmarks && m_bookmarks.contains(ARow))
                p.fillRect(QRect(rect.x(), rect.y(), rect.width(), m_defaultRowHeight + 1), kBookmarkColor);
        }

        // Rows with other markers, such as 't' or 'a', show their text unformatted.
        if (!title && column && column->Format() == cfNumber && !column->DisplayMask().isEmpty()
            && (marker.isNull() || marker == QLatin1Char('d') || marker == QLatin1Char('*')))
            text = FormatNumber(column->DisplayMask(), TextToNumber(text));

        if (!text.isEmpty()) {
            // The box has the default row height, not the row's own, so text in a taller row stays
            // in its top band. Titles are inset on the right as well.
            const QRect box(rect.x() + kTextInset, rect.y() + kTextInset,
                            rect.width() - kTextInset - (title ? kTextInset : 0), m_defaultRowHeight);
            p.setFont(font);
            p.setPen(textColor);
            const QFontMetrics fm(font);
            const Qt::Alignment h = alignment == taRightJustify ? Qt::AlignRight
                                  : alignment == taCenter       ? Qt::AlignHCenter
                                                                : Qt::AlignLeft;
            const bool fits = fm.horizontalAdvance(text) <= box.width() && !text.contains(QLatin1Char('\n'));
            // Wrapping needs room for two lines: with a line spacing of 15, a box 20 high shows
            // one elided line and a box 30 high wraps. The single-line branch cuts at the first CR
            // or LF, since text too low to wrap may still contain breaks.
            if (fits || box.height() < 2 * fm.lineSpacing()) {
                const QString line = text.section(QRegularExpression(QStringLiteral("[\r\n]")), 0, 0);
                p.drawText(box, int(h | Qt::AlignTop | Qt::TextExpandTabs | Qt::TextSingleLine),
                           fm.elidedText(line, Qt::ElideRight, std::max(0, box.width())));
            } else {
                p.drawText(box, int(h | Qt::AlignTop | Qt::TextExpandTabs | Qt::TextWordWrap), text);
            }
        }

        p.setBrush(Qt::NoBrush);
        if (title) {
            p.setPen(kTitleFrameColor);
            // drawRect with a one-pixel pen covers one pixel more than the given width and height,
            // hence the -1.
            p.drawRect(rect.adjusted(0, 0, -1, -1));
        } else if (!fixed && !Cells(ACol, ARow).isEmpty()) {
            p.setPen(kCellFrameColor);
            p.drawRect(QRect(rect.x(), rect.y(), rect.width() - 1, m_defaultRowHeight - 1));
        }
        // Testing gdSelected too means that with goRowSelect each data cell of the current row
        // gets its own dotted frame.
        if (m_focusFrame && !fixed && (state & (gdFocused | gdSelected))) {
            QPen dotted(Qt::black);
            dotted.setStyle(Qt::DotLine);
            p.setPen(dotted);
            p.drawRect(QRect(rect.x(), rect.y(), rect.width() - 1, m_defaultRowHeight - 1));
        }
        // Handlers paint over with the cell's font, brush and a plain line pen.
        p.setFont(font);
        p.setBrush(brush);
        p.setPen(textColor);
    }
    // Called for title and fixed cells too, so a handler meant for data cells has to check the
    // state or the row.
    OnDrawCell(this, ACol, ARow, rect, state, p);
}
