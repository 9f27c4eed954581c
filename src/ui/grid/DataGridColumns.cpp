/*
 * Keeps the column objects of a grid and answers for their look, name and width. A column stores
 * most properties itself, but its field name and live width sit in the grid under the column's
 * current index, which is searched for on each access. Setters end in a repaint request that is
 * dropped during an update bracket. Adding and removing columns change the collection first and
 * then tell the listener, and the layout routines go through the same name and width accessors.
 */
#include "ui/grid/DataGridColumns.h"

#include "ui/grid/DataGrid.h"
#include "ui/grid/UColumnLayout.h"

#include <QIODevice>

#include <algorithm>

// ---------------------------------------------------------------------------
// TColumn

TColumn::TColumn(TDataGridColumns *owner, int internalCol) : m_owner(owner), m_internalCol(internalCol)
{
    // The title font is copied once here, whereas Font() asks the grid on every call until a font
    // is set.
    if (owner && owner->Grid())
        m_title.Font = owner->Grid()->font();
}

TDataGrid *TColumn::Grid() const
{
    return m_owner ? m_owner->Grid() : nullptr;
}

int TColumn::Index() const
{
    return m_owner ? m_owner->IndexOf(this) : -1;
}

void TColumn::Changed()
{
    // viewport()->update() only queues a paint, so several setters in a row normally cost one
    // repaint.
    TDataGrid *g = Grid();
    if (g && !g->IsUpdating())
        g->viewport()->update();
}

// Needs a column that belongs to a grid, because the name is written to the grid's data. Colour,
// font, alignment and read-only state are copied as optionals, so what was unset in the source
// goes on following this column's own grid.
void TColumn::Assign(const TColumn &o)
{
    m_editMask = o.m_editMask;
    m_maxLength = o.m_maxLength;
    m_alignment = o.m_alignment;
    m_format = o.m_format;
    m_color = o.m_color;
    m_font = o.m_font;
    m_fontColor = o.m_fontColor;
    m_popupMenu = o.m_popupMenu;
    m_readOnly = o.m_readOnly;
    m_title = o.m_title;
    m_displayMask = o.m_displayMask;
    if (this != &o)
        Grid()->Data().SetFieldName(Index(), o.FieldName());
    m_numericKind = o.m_numericKind;
    SetWidth(o.Width());
    Changed();
}

void TColumn::SetEditMask(const QString &v) { m_editMask = v; Changed(); }
void TColumn::SetMaxLength(int v) { m_maxLength = v; Changed(); }
void TColumn::SetAlignment(TAlignment v) { m_alignment = v; Changed(); }
void TColumn::SetFormat(TColumnFormat v) { m_format = v; Changed(); }
void TColumn::SetColor(const QColor &v) { m_color = v; Changed(); }
void TColumn::SetFont(const QFont &v) { m_font = v; Changed(); }
void TColumn::SetFontColor(const QColor &v) { m_fontColor = v; Changed(); }
void TColumn::SetReadOnly(bool v) { m_readOnly = v; Changed(); }
void TColumn::SetDisplayMask(const QString &v) { m_displayMask = v; Changed(); }

QColor TColumn::Color() const
{
    if (m_color)
        return *m_color;
    TDataGrid *g = Grid();
    return g ? g->Color() : QColor(Qt::white);
}

QFont TColumn::Font() const
{
    if (m_font)
        return *m_font;
    TDataGrid *g = Grid();
    return g ? g->font() : QFont();
}

bool TColumn::ReadOnly() const
{
    if (m_readOnly)
        return *m_readOnly;
    TDataGrid *g = Grid();
    return g ? !(g->Options() & goEditing) : false;
}

int TColumn::Width() const
{
    TDataGrid *g = Grid();
    const int i = Index();
    if (!g || i < 0)
        return m_width;
    // The item can already be in the collection while ColCount is still lower, so the grid is not
    // asked for a width it does not have yet.
    if (i >= g->ColCount())
        return kMinWidth;
    return g->ColWidths(i);
}

void TColumn::SetWidth(int v)
{
    // Negative values pass unchanged because -1 means hidden: 4 becomes 10, -1 stays -1.
    if (v >= 0 && v < kMinWidth)
        v = kMinWidth;
    m_width = v;
    TDataGrid *g = Grid();
    const int i = Index();
    if (g && i >= 0 && i < g->ColCount())
        g->SetColWidth(i, v);
}

const QString &TColumn::FieldName() const
{
    return m_owner->Grid()->Data().FieldName(Index());
}

void TColumn::SetFieldName(const QString &v)
{
    // The default name uses the creation number, not the position: the column created second gets
    // "TColumn-2" even after Move has put it first.
    m_owner->Grid()->Data().SetFieldName(Index(), v.trimmed().isEmpty() ? QStringLiteral("TColumn-%1").arg(m_internalCol + 1) : v);
    Changed();
}

// ---------------------------------------------------------------------------
// TDataGridColumns

TColumn *TDataGridColumns::Add()
{
    auto column = std::make_unique<TColumn>(this, static_cast<int>(m_items.size()));
    // The size is read before the push, so with two columns present the new one has internal
    // number 2 and the name "TColumn-3".
    m_grid->Data().AppendColumn(QStringLiteral("TColumn-%1").arg(m_items.size() + 1));
    TColumn *raw = column.get();
    m_items.push_back(std::move(column));
    // Told last, so that the listener already finds the new column in the collection.
    m_listener->ColumnAdded();
    return raw;
}

TColumn *TDataGridColumns::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw EInvalidGridOperation(QString::fromUtf8(GridMessages::ListIndexMax).arg(Count() - 1));
    return m_items[static_cast<size_t>(index)].get();
}

int TDataGridColumns::IndexOf(const TColumn *column) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].get() == column)
            return static_cast<int>(i);
    return -1;
}

void TDataGridColumns::Clear()
{
    while (!m_items.empty())
        RemoveLast();
}

void TDataGridColumns::RemoveLast()
{
    if (m_items.empty())
        return;
    m_items.pop_back();
    // After the pop the new size equals the index the removed column had.
    m_listener->ColumnRemoved(static_cast<int>(m_items.size()));
}

void TDataGridColumns::Move(int FromIndex, int ToIndex)
{
    // Both indices must be valid, as nothing checks them here. With A B C D, Move(0, 2) gives B C
    // A D and Move(3, 1) gives A D B C; equal indices change nothing.
    if (FromIndex < ToIndex)
        std::rotate(m_items.begin() + FromIndex, m_items.begin() + FromIndex + 1, m_items.begin() + ToIndex + 1);
    else
        std::rotate(m_items.begin() + ToIndex, m_items.begin() + FromIndex, m_items.begin() + FromIndex + 1);
}

void TDataGridColumns::SaveColumnLayout(QIODevice &stream) const
{
    try {
        QList<TColumnLayoutEntry> columns;
        for (const auto &column : m_items)
            columns.append({column->FieldName(), column->Width()});
        stream.write(ColumnLayout::Format(columns));
    } catch (...) {
        // A layout that cannot be written leaves the file as far as it got.
    }
}

// Restores the widths of the named columns. Column 0 and unknown names are
// skipped; with KeepHidden a hidden column stays hidden; anything below 10
// but -1 gives 10. Errors are swallowed; the update bracket is closed
// without moving the current cell.
void TDataGridColumns::LoadColumnLayout(QIODevice &stream, bool KeepHidden)
{
    m_grid->BeginUpdate();
    try {
        stream.seek(0);
        for (const TColumnLayoutEntry &entry : ColumnLayout::Parse(stream.readAll())) {
            const int index = m_grid->FieldIndex(entry.Name);
            if (index <= 0)
                continue;
            TColumn *column = Items(index);
            if (!KeepHidden || column->Width() != -1)
                column->SetWidth(std::min(entry.Width, TColumn::kMaxWidth));
            // Catches negatives other than -1, which SetWidth lets through: an entry of -5 ends as
            // 10.
            if (column->Width() != -1 && column->Width() < TColumn::kMinWidth)
                column->SetWidth(TColumn::kMinWidth);
        }
    } catch (...) {
        // A damaged layout never fails the window.
    }
    // Outside the try block, so the stream is rewound and the update bracket closed even after an
    // error; widths set before the error stay.
    stream.seek(0);
    m_grid->EndUpdate(false);
}
