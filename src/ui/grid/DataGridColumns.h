#pragma once

// The columns of a TDataGrid: TColumn describes one column (field name,
// width, format, fonts, title), TDataGridColumns is the grid's collection of
// them and reads and writes the column layout file.

#include <QColor>
#include <QFont>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class QIODevice;
class TDataGrid;
class TDataGridColumns;

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TColumnFormat { cfString, cfNumber, cfDate, cfdblocate, cfcombo, cfcheck };
enum TNumericKind { deInteger, deFloat, deCurrency };

struct TColumnTitle {
    QString Caption;
    QFont Font;
    QColor FontColor = Qt::black;
    TAlignment Alignment = taLeftJustify;
};

// One column of a TDataGrid. While it belongs to a grid, Width is the grid's
// ColWidths entry at the column's index.
class TColumn {
public:
    static constexpr int kMinWidth = 10;    // Width: 0..9 become this
    static constexpr int kMaxWidth = 32767; // keeps geometry sums far from overflow

    TColumn(TDataGridColumns *owner, int internalCol);

    void Assign(const TColumn &other);
    int Index() const;
    TDataGrid *Grid() const;

    const QString &EditMask() const { return m_editMask; }
    void SetEditMask(const QString &v);
    int MaxLength() const { return m_maxLength; }
    void SetMaxLength(int v);
    TAlignment Alignment() const { return m_alignment.value_or(taLeftJustify); }
    void SetAlignment(TAlignment v);
    TColumnFormat Format() const { return m_format; }
    void SetFormat(TColumnFormat v);
    QColor Color() const; // follows the grid's Color until set
    void SetColor(const QColor &v);
    QFont Font() const; // follows the grid's font until set
    void SetFont(const QFont &v);
    QColor FontColor() const { return m_fontColor; }
    void SetFontColor(const QColor &v);
    QMenu *PopupMenu() const { return m_popupMenu; }
    void SetPopupMenu(QMenu *v) { m_popupMenu = v; }
    bool ReadOnly() const; // until set: true exactly when the grid lacks goEditing
    void SetReadOnly(bool v);
    TColumnTitle &Title() { return m_title; }
    const TColumnTitle &Title() const { return m_title; }
    const QString &DisplayMask() const { return m_displayMask; }
    void SetDisplayMask(const QString &v);
    int Width() const;
    void SetWidth(int v); // 0..9 become 10, -1 hides the column
    const QString &FieldName() const; // kept in the grid's data
    void SetFieldName(const QString &v); // blank gives "TColumn-<InternalCol>"
    TNumericKind NumericKind() const { return m_numericKind; }
    void SetNumericKind(TNumericKind v) { m_numericKind = v; }

private:
    friend class TDataGridColumns;
    void Changed();

    TDataGridColumns *m_owner;
    int m_internalCol;
    QString m_editMask;
    int m_maxLength = 0;
    std::optional<TAlignment> m_alignment;
    TColumnFormat m_format = cfString;
    std::optional<QColor> m_color;
    std::optional<QFont> m_font;
    QColor m_fontColor = Qt::black;
    QPointer<QMenu> m_popupMenu;
    std::optional<bool> m_readOnly;
    TColumnTitle m_title;
    QString m_displayMask;
    int m_width = 10; // used only while the column has no grid index
    TNumericKind m_numericKind = deCurrency;
};

// What the column collection tells the grid it belongs to.
class TColumnsListener {
public:
    virtual void ColumnAdded() = 0;
    virtual void ColumnRemoved(int index) = 0;

protected:
    ~TColumnsListener() = default;
};

// The column collection: always exactly ColCount items.
class TDataGridColumns {
public:
    TDataGridColumns(TDataGrid *grid, TColumnsListener *listener) : m_grid(grid), m_listener(listener) {}
    TDataGridColumns(const TDataGridColumns &) = delete;
    TDataGridColumns &operator=(const TDataGridColumns &) = delete;

    TColumn *Add(); // raises ColCount by one
    TColumn *Items(int index) const;
    TColumn *operator[](int index) const { return Items(index); }
    int Count() const { return static_cast<int>(m_items.size()); }
    void Clear(); // ColCount becomes 0 until columns are added again
    void RemoveLast();
    void Move(int FromIndex, int ToIndex); // the items only; the grid moves the rest
    int IndexOf(const TColumn *column) const;
    TDataGrid *Grid() const { return m_grid; }

    // Column layout file: one line "FieldName=width" per column, CR LF,
    // Windows-1252. Save writes at the stream's position and swallows errors;
    // Load reads the whole stream, restores the widths of the named columns
    // (never column 0) and swallows errors. See the .cpp for the rules.
    void SaveColumnLayout(QIODevice &stream) const;
    void LoadColumnLayout(QIODevice &stream, bool KeepHidden);

private:
    TDataGrid *m_grid;
    TColumnsListener *m_listener;
    std::vector<std::unique_ptr<TColumn>> m_items;
    int m_created = 0;
};
