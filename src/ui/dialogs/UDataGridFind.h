#pragma once

// TDataGridFind: the tool window "Suchen" that lists the rows of a TDataGrid
// whose text matches typed search terms, marks them as the grid's bookmarks
// and scrolls the grid to the chosen one. The owner decides which text of a
// row is searched through a row-text callback.
//
// Searching runs in slices from the event loop, so the window stays
// responsive over large grids. A change of the search text supersedes the
// running search: the next slice starts over with the newest text, so the
// list always ends with exactly the rows of that text. Slices never run
// inside each other, nor inside the grid's GotoRow (which lets waiting events
// run).

#include <QAbstractListModel>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

class QLineEdit;
class QListView;
class QSizeGrip;
#include "ui/grid/DataGrid.h"

// --- search terms -------------------------------------------------------

enum class TSearchMode { And, Or };

struct TSearchTerms {
    QStringList Patterns; // each wrapped in '*'
    TSearchMode Mode = TSearchMode::And;
};

// Splits the trimmed text at blanks. "AND" and "OR" (any case) are keywords:
// the first one sets the mode, none becomes a pattern. Every other piece is
// wrapped in '*' unless it already starts or ends with one.
TSearchTerms ParseSearchTerms(const QString &Text);

// No patterns: false. AND: every pattern matches; OR: at least one does.
bool MatchesSearchTerms(const QString &Text, const TSearchTerms &Terms);

// '*' matches any run of characters, '?' exactly one; every other character
// matches itself ignoring case through the Latin-1 upper-case table (a-z and
// à-þ except ÷). The whole text must match the whole pattern.
bool WildcardMatch(const QString &Text, const QString &Pattern);

// --- the window ---------------------------------------------------------

// The list's entries: a row's text and its row number, in grid order.
class TDataGridFindEntries : public QAbstractListModel {
    Q_OBJECT

public:
    struct Entry {
        QString Text;
        int Row = -1;
        mutable int HeightWidth = -1; // list width the cached height belongs to
        mutable int Height = 0;
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    void Clear();
    void Append(std::vector<Entry> &&batch);
    const Entry &At(int i) const { return m_entries[static_cast<size_t>(i)]; }
    int Count() const { return static_cast<int>(m_entries.size()); }

private:
    std::vector<Entry> m_entries;
};

class TDataGridFind : public QWidget {
    Q_OBJECT

public:
    // (owner, grid, row) -> the row's searchable text.
    using TGetRowText = std::function<QString(QObject *Owner, TDataGrid *Grid, int Row)>;

    explicit TDataGridFind(QWidget *parent = nullptr);
    ~TDataGridFind() override;

    TDataGrid *Grid() const { return m_grid; }
    void SetGrid(TDataGrid *grid) { m_grid = grid; }
    void SetGetRowText(TGetRowText callback, QObject *owner);

    QListView *LB = nullptr;
    QWidget *PanellBottom = nullptr;
    QLineEdit *dcfind = nullptr;
    QSizeGrip *Grip = nullptr;

    // The current list.
    int EntryCount() const { return m_entries.Count(); }
    int EntryRow(int index) const;
    QString EntryText(int index) const;
    int CurrentEntry() const; // -1 when none
    // Selects an entry and goes to its row.
    void SelectEntry(int index);

    // True while a search (or a newer one that superseded it) is unfinished.
    bool IsSearching() const { return m_searching || m_restart; }

    // Height of an entry for a list of the given width.
    int EntryHeight(const QString &text, int listWidth) const;

signals:
    // Emitted when a search has run over every row with the newest text.
    void SearchFinished();
    // Emitted once when the window closes (before it is deleted).
    void Closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void SearchTextChanged(const QString &text);
    void SearchStep();
    void BeginSearch();
    void FinishSearch();
    void GoToEntryRow(int index);
    void StopSearch();

    QPointer<TDataGrid> m_grid;
    TGetRowText m_getRowText;
    QPointer<QObject> m_owner;
    TDataGridFindEntries m_entries;

    QTimer m_stepTimer;     // zero-interval, single shot: the next search slice
    QString m_pendingText;  // the newest search text
    bool m_restart = false; // the running search is superseded
    bool m_searching = false;
    TSearchTerms m_terms;
    int m_nextRow = 1;
    bool m_inGoto = false;
    int m_pendingGoto = -1;
    bool m_closed = false;
};

// Keeps the single search window of a sheet: Show creates it on the first
// request (placed with its top-right corner at the main window's top-right
// corner) and only brings it up again while it exists; closing it empties the
// holder, so the next Show creates a new one.
class TDataGridFindHolder : public QObject {
    Q_OBJECT

public:
    explicit TDataGridFindHolder(QObject *parent = nullptr) : QObject(parent) {}
    ~TDataGridFindHolder() override;

    TDataGridFind *Instance() const { return m_find; }
    TDataGridFind *Show(TDataGrid *grid, QWidget *mainWindow, TDataGridFind::TGetRowText getRowText);

private:
    QPointer<TDataGridFind> m_find;
};
