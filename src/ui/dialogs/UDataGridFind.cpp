/*
 * Finds grid rows by typed terms, lists them and marks them as the grid's bookmarks. A text change
 * stores the text and starts a zero timer; SearchStep tests a slice of rows, appends the hits to
 * the entry model and starts the timer again until the rows run out, when FinishSearch goes to the
 * first hit. GotoRow may let events run, so m_inGoto, m_restart and m_closed tell re-entered code
 * what to hold back, and a QPointer shows whether the window outlived the call. The holder keeps
 * at most one window and forgets it on closing.
 */
#include "ui/dialogs/UDataGridFind.h"

#include "ui/dialogs/UIPopup.h"
#include "ui/grid/DataGrid.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCompleter>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QSizeGrip>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include <algorithm>

namespace {

constexpr int kDesignSize = 312;
constexpr int kMinWidth = 280;
constexpr int kMinHeight = 290;
constexpr int kBorder = 2;
// The strip below the list that holds the field and the size grip; resizeEvent takes it off the
// list's height.
constexpr int kPanelHeight = 31;
constexpr int kFieldX = 4;
constexpr int kFieldHeight = 22;
constexpr int kFieldGap = 2; // between the field and the size grip
constexpr int kWindowFontPt = 8;
constexpr int kListFontPt = 9;
constexpr int kBaseItemHeight = 16;
constexpr int kTallItemExtra = 4; // added to entries taller than the base height
constexpr int kEntryMargin = 2;   // left margin of an entry's text

// A slice of the search ends after this many rows or this much time, whichever
// comes first, and gives the event loop its turn.
constexpr int kRowsPerSlice = 1000;
constexpr qint64 kSliceMs = 15;

const QString kFontName = QStringLiteral("Tahoma");

// The Latin-1 upper-case table of the matcher: a-z and à-þ except ÷.
inline char16_t UpperLatin1(char16_t c)
{
    if (c >= u'a' && c <= u'z')
        return static_cast<char16_t>(c - (u'a' - u'A'));
    // The offset is 32 here as for a-z. ß and ÿ lie outside the range and match only themselves.
    if (c >= u'\u00E0' && c <= u'\u00FE' && c != u'\u00F7')
        return static_cast<char16_t>(c - (u'\u00E0' - u'\u00C0'));
    return c;
}

// Lines of an entry word-wrapped at width; a word longer than the width keeps
// its own line and is elided when drawn.
QStringList WrapEntry(QString text, const QFont &font, int width)
{
    // Carriage returns go first, so a CR LF pair gives one break and not a stray character;
    // QTextLayout starts a new line at a line separator, not at a plain line feed.
    text.remove(QLatin1Char('\r'));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A list narrower than the margin gives a width of zero or less; one pixel keeps the
        // layout valid.
        line.setLineWidth(std::max(1, width));
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    // The result holds at least one line, so an empty text still gets the height of an entry.
    if (lines.isEmpty())
        lines << QString();
    return lines;
}

// Draws and measures wrapped entries for the list. Measuring goes through
// TDataGridFind::EntryHeight and painting through WrapEntry with the same font and margin, so the
// lines drawn are the lines counted. Change the margin or the font in both or the text will not
// fit its entry.
class TEntryDelegate : public QStyledItemDelegate {
public:
    TEntryDelegate(TDataGridFind *find, QListView *view, TDataGridFindEntries *entries)
        : QStyledItemDelegate(view), m_find(find), m_view(view), m_entries(entries)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        const int width = m_view->viewport()->width();
        if (index.row() < 0 || index.row() >= m_entries->Count())
            return QSize(width, kBaseItemHeight);
        const TDataGridFindEntries::Entry &e = m_entries->At(index.row());
        // Wrapping a text is costly and the view asks for sizes often, so the height is kept in
        // the entry together with the width it was measured for. A resized list has another width
        // and measures afresh.
        if (e.HeightWidth != width) {
            e.Height = m_find->EntryHeight(e.Text, width);
            e.HeightWidth = width;
        }
        return QSize(width, e.Height);
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        p->save();
        p->fillRect(option.rect, selected ? option.palette.highlight() : option.palette.base());
        p->setFont(m_view->font());
        p->setPen(selected ? option.palette.highlightedText().color() : QColor(Qt::black));
        const QFontMetrics fm(m_view->font());
        const int width = option.rect.width() - kEntryMargin;
        const QStringList lines = WrapEntry(index.data().toString(), m_view->font(), width);
        int y = option.rect.top();
        for (const QString &line : lines) {
            // Stops before a line that would stick out below the entry, but the first line is
            // drawn in any case. bottom() is the last pixel row inside, hence the + 1: in an entry
            // 16 high with lines of 14, the second would end at 28 and is left out.
            if (y + fm.height() > option.rect.bottom() + 1 && y > option.rect.top())
                break;
            // Trimming drops the blank a wrap leaves at the line's end; eliding shortens a single
            // word that is wider than the list.
            const QString shown = fm.elidedText(line.trimmed(), Qt::ElideRight, width);
            p->drawText(option.rect.left() + kEntryMargin, y + fm.ascent(), shown);
            y += fm.height();
        }
        p->restore();
    }

private:
    TDataGridFind *m_find;
    QListView *m_view;
    TDataGridFindEntries *m_entries;
};

} // namespace

// ---------------------------------------------------------------------------
// Search terms

TSearchTerms ParseSearchTerms(const QString &Text)
{
    TSearchTerms terms;
    // Remembers that a keyword was met, since Mode alone cannot tell a typed AND from the default.
    // "a or b and c" gives Or with the three patterns *a*, *b* and *c*.
    bool modeSet = false;
    const QStringList pieces = Text.trimmed().split(QLatin1Char(' '));
    for (const QString &raw : pieces) {
        const QString piece = raw.trimmed();
        // Two blanks in a row make an empty piece; as a pattern it would become a lone '*' and
        // match every row.
        if (piece.isEmpty())
            continue;
        const QString upper = piece.toUpper();
        if (upper == QLatin1String("AND") || upper == QLatin1String("OR")) {
            if (!modeSet)
                terms.Mode = upper == QLatin1String("OR") ? TSearchMode::Or : TSearchMode::And;
            modeSet = true;
            continue;
        }
        // The two ends are completed separately: "abc" and "abc*" both become "*abc*", so a term
        // is found anywhere in the text, while a '*' inside it stays where it was typed. A lone
        // "*" is left as it is and matches any text, even an empty one.
        QString pattern = piece;
        if (!pattern.startsWith(QLatin1Char('*')))
            pattern.prepend(QLatin1Char('*'));
        if (!pattern.endsWith(QLatin1Char('*')))
            pattern.append(QLatin1Char('*'));
        terms.Patterns << pattern;
    }
    return terms;
}

bool MatchesSearchTerms(const QString &Text, const TSearchTerms &Terms)
{
    // Without this check the And case would run through an empty loop and report every row as a
    // hit.
    if (Terms.Patterns.isEmpty())
        return false;
    for (const QString &pattern : Terms.Patterns) {
        const bool hit = WildcardMatch(Text, pattern);
        if (Terms.Mode == TSearchMode::Or && hit)
            return true;
        if (Terms.Mode == TSearchMode::And && !hit)
            return false;
    }
    // Reached when nothing decided earlier: under And no pattern failed, so the text matches;
    // under Or none hit, so it does not.
    return Terms.Mode == TSearchMode::And;
}

bool WildcardMatch(const QString &Text, const QString &Pattern)
{
    // Greedy matching with one backtrack point: the last '*' seen and the text
    // position it currently covers up to. Linear in practice, O(n*m) at worst.
    const qsizetype n = Text.size();
    const qsizetype m = Pattern.size();
    qsizetype t = 0;
    qsizetype p = 0;
    qsizetype starP = -1;
    qsizetype starT = 0;
    while (t < n) {
        // The star is tested before the literal comparison, so a '*' in the pattern is a wildcard
        // even where the text has a '*' too. It first covers nothing and grows only on a mismatch.
        if (p < m && Pattern[p] == QLatin1Char('*')) {
            starP = p++;
            starT = t;
        } else if (p < m
                   && (Pattern[p] == QLatin1Char('?')
                       || UpperLatin1(Pattern[p].unicode()) == UpperLatin1(Text[t].unicode()))) {
            ++p;
            ++t;
        } else if (starP >= 0) {
            // Lets the last star swallow one more character and retries the pattern behind it.
            // "xaab" against "*ab*": x fails, so the star covers x; the first a fits but the
            // second is not b, so the star covers "xa"; then "ab" fits and the closing star takes
            // the empty rest.
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // The text is used up, so what remains of the pattern must match nothing, which only stars can
    // do. "a?" fails against "a" because the '?' is left over.
    while (p < m && Pattern[p] == QLatin1Char('*'))
        ++p;
    return p == m;
}

// ---------------------------------------------------------------------------
// Entries

int TDataGridFindEntries::rowCount(const QModelIndex &parent) const
{
    // A flat list: an entry has no children, and a valid parent must report none.
    return parent.isValid() ? 0 : Count();
}

QVariant TDataGridFindEntries::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= Count())
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return At(index.row()).Text;
    if (role == Qt::UserRole)
        return At(index.row()).Row;
    return {};
}

void TDataGridFindEntries::Clear()
{
    // An empty list needs no model reset, which would make the view drop its state for nothing.
    if (m_entries.empty())
        return;
    beginResetModel();
    m_entries.clear();
    endResetModel();
}

void TDataGridFindEntries::Append(std::vector<Entry> &&batch)
{
    // An empty batch has no last row, and beginInsertRows needs a range that is not empty.
    if (batch.empty())
        return;
    const int first = Count();
    // The range includes its last row: three hits added to five entries announce rows 5 to 7. The
    // insertion has to happen between the begin and end calls or the view's idea of the list
    // breaks.
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(batch.size()) - 1);
    m_entries.insert(m_entries.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
    endInsertRows();
}

// ---------------------------------------------------------------------------
// TDataGridFind

TDataGridFind::TDataGridFind(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint)
{
    // The window deletes itself after closing. Whoever keeps a pointer to it needs a QPointer or
    // must listen to Closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Suchen"));
    setFont(QFont(kFontName, kWindowFontPt));
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    setMinimumSize(kMinWidth, kMinHeight);

    LB = new QListView(this);
    LB->setObjectName(QStringLiteral("LB"));
    LB->setAccessibleName(QStringLiteral("Fundstellen"));
    LB->setFont(QFont(kFontName, kListFontPt));
    LB->setModel(&m_entries);
    LB->setItemDelegate(new TEntryDelegate(this, LB, &m_entries));
    // Lays the entries out again after a resize, so the delegate is asked for heights at the new
    // width.
    LB->setResizeMode(QListView::Adjust);
    LB->setSelectionMode(QAbstractItemView::SingleSelection);
    LB->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LB->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    LB->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    LB->installEventFilter(this);
    connect(LB, &QListView::clicked, this, [this](const QModelIndex &index) { GoToEntryRow(index.row()); });

    PanellBottom = new QWidget(this);
    PanellBottom->setObjectName(QStringLiteral("PanellBottom"));
    dcfind = new QLineEdit(PanellBottom);
    dcfind->setObjectName(QStringLiteral("dcfind"));
    dcfind->setAccessibleName(QStringLiteral("Suchbegriff"));
    dcfind->setFont(QFont(kFontName, kListFontPt));
    dcfind->setFrame(false);
    dcfind->installEventFilter(this);
    connect(dcfind, &QLineEdit::textChanged, this, &TDataGridFind::SearchTextChanged);
    // The program's own text menu, with the symbol picker, instead of Qt's.
    auto *textMenu = new TTextoxPopupMenu(this);
    textMenu->setObjectName(QStringLiteral("SearchTextMenu"));
    textMenu->AttachTo(dcfind);
    Grip = new QSizeGrip(PanellBottom);
    Grip->setAccessibleName(QStringLiteral("Fenstergröße ändern"));

    m_stepTimer.setSingleShot(true);
    // A zero interval fires once the waiting events are handled, so typing and painting get their
    // turn between two slices.
    m_stepTimer.setInterval(0);
    connect(&m_stepTimer, &QTimer::timeout, this, &TDataGridFind::SearchStep);

    resize(kDesignSize, kDesignSize);
    setFocusProxy(dcfind);
}

TDataGridFind::~TDataGridFind()
{
    m_stepTimer.stop();
    // m_entries is a member and is destroyed before the QWidget base deletes the child LB; the
    // view must let go of the model first.
    LB->setModel(nullptr);
}

void TDataGridFind::SetGetRowText(TGetRowText callback, QObject *owner)
{
    m_getRowText = std::move(callback);
    // Held as a QPointer: if the owner is destroyed before the window, the callback gets null as
    // its owner.
    m_owner = owner;
}

int TDataGridFind::EntryRow(int index) const
{
    return index >= 0 && index < m_entries.Count() ? m_entries.At(index).Row : -1;
}

QString TDataGridFind::EntryText(int index) const
{
    return index >= 0 && index < m_entries.Count() ? m_entries.At(index).Text : QString();
}

int TDataGridFind::CurrentEntry() const
{
    const QModelIndex current = LB->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void TDataGridFind::SelectEntry(int index)
{
    // Out-of-range indexes are ignored, so the key handlers may pass current - 1 or current + 1
    // unchecked. With nothing selected current is -1: Down asks for 0 and picks the first entry,
    // Up asks for -2 and does nothing.
    if (index < 0 || index >= m_entries.Count())
        return;
    LB->setCurrentIndex(m_entries.index(index));
    GoToEntryRow(index);
}

int TDataGridFind::EntryHeight(const QString &text, int listWidth) const
{
    // Counts the wrapped lines and adds the extra only above the base height. With lines of 14
    // pixels, one line needs 14 and gets 16, two need 28 and get 32.
    const QFontMetrics fm(LB->font());
    const int lines = static_cast<int>(WrapEntry(text, LB->font(), listWidth - kEntryMargin).size());
    const int needed = lines * fm.height();
    return needed > kBaseItemHeight ? needed + kTallItemExtra : kBaseItemHeight;
}

void TDataGridFind::SearchTextChanged(const QString &text)
{
    // Only the newest text is kept, so several keystrokes between two slices cost one restart.
    // During GotoRow the timer stays off, as GoToEntryRow starts it on return.
    m_pendingText = text;
    m_restart = true;
    if (!m_inGoto && !m_stepTimer.isActive())
        m_stepTimer.start();
}

void TDataGridFind::BeginSearch()
{
    // Cleared before the text is read: a later change sets it again and supersedes this search
    // too. Entries and bookmarks are emptied together so that both describe the same search.
    m_restart = false;
    m_entries.Clear();
    m_terms = ParseSearchTerms(m_pendingText.trimmed());
    // Counting starts at 1, so row 0 is not searched.
    m_nextRow = 1;
    m_searching = true;
    if (m_grid) {
        m_grid->SetShowBookmarks(false);
        m_grid->SetShowBookmarks(true);
        m_grid->Bookmarks().Clear();
        m_grid->viewport()->update();
    }
}

void TDataGridFind::SearchStep()
{
    // Inside GotoRow's event processing the step waits: GoToEntryRow restarts
    // the timer when it returns.
    if (m_closed || m_inGoto)
        return;
    if (m_restart)
        BeginSearch();
    // Nothing is left to do once the search has finished or been stopped.
    if (!m_searching)
        return;

    TDataGrid *grid = m_grid;
    // Read again for each slice, so the end follows a grid that grew or shrank in between. A
    // destroyed grid counts as 0 rows; the loop is skipped and the search finishes.
    const int rows = grid ? grid->RowCount() : 0;
    if (m_terms.Patterns.isEmpty())
        m_nextRow = rows; // nothing can match

    std::vector<TDataGridFindEntries::Entry> batch;
    bool failed = false;
    QElapsedTimer clock;
    clock.start();
    try {
        // Both limits are checked before each row, so a slow row-text callback ends the slice
        // after the row it is at. m_nextRow carries the position over to the next slice.
        for (int done = 0; m_nextRow < rows && done < kRowsPerSlice && clock.elapsed() < kSliceMs; ++done) {
            const int row = m_nextRow++;
            const QString text = m_getRowText ? m_getRowText(m_owner, grid, row) : QString();
            if (MatchesSearchTerms(text, m_terms)) {
                TDataGridFindEntries::Entry entry;
                entry.Text = text;
                entry.Row = row;
                batch.push_back(std::move(entry));
                grid->Bookmarks().Add(row);
            }
        }
    } catch (...) {
        failed = true; // a failing row-text callback ends this search with what it found
    }
    // One insertion per slice, not one per hit, spares the view a layout for each row. It comes
    // after the try block, so hits gathered before an exception are listed too; their bookmarks
    // are already set.
    m_entries.Append(std::move(batch));
    if (grid)
        grid->viewport()->update();

    // A newer text goes before every other outcome: a superseded search must not finish and move
    // the grid to its first hit.
    if (m_restart)
        m_stepTimer.start();
    else if (failed || !grid || m_nextRow >= rows)
        FinishSearch();
    else
        m_stepTimer.start();
}

void TDataGridFind::FinishSearch()
{
    // Cleared before GoToEntryRow, which would otherwise take this search for unfinished and start
    // the timer again.
    m_searching = false;
    m_terms = TSearchTerms();
    QPointer<TDataGridFind> self(this);
    if (m_entries.Count() > 0) {
        LB->setCurrentIndex(m_entries.index(0));
        GoToEntryRow(0);
        // GotoRow lets events run and the window may have been deleted meanwhile; from here on
        // members are touched only if it still exists.
        if (!self)
            return;
    }
    if (m_closed)
        return;
    // Going to the hit may have moved the focus; it returns to the field so that typing can go on.
    dcfind->setFocus();
    // If the text changed during GotoRow a newer search is due, and the signal is left to that
    // one.
    if (!IsSearching())
        emit SearchFinished();
}

void TDataGridFind::GoToEntryRow(int index)
{
    // The index is turned into a grid row at once, because the list may be rebuilt while GotoRow
    // runs and the index would then mean another entry.
    const int row = EntryRow(index);
    if (row < 0 || !m_grid)
        return;
    if (m_inGoto) { // a click while GotoRow lets events run: go there next
        m_pendingGoto = row;
        return;
    }
    QPointer<TDataGridFind> self(this);
    QPointer<TDataGrid> grid(m_grid);
    m_inGoto = true;
    for (int target = row; target >= 0 && grid;) {
        // Emptied before each call, so a value found afterwards was asked for during it. If rows 7
        // and 12 are clicked while the grid goes to 40, only 12 is left and visited next; -1 ends
        // the loop.
        m_pendingGoto = -1;
        grid->GotoRow(target);
        if (!self)
            return;
        target = m_pendingGoto;
    }
    m_inGoto = false;
    // Catches up on slices held back while m_inGoto was set: a text change in that time started no
    // timer, and a timer that fired did nothing.
    if (!m_closed && (m_restart || m_searching) && !m_stepTimer.isActive())
        m_stepTimer.start();
}

void TDataGridFind::StopSearch()
{
    // Ends the search without finishing it: SearchFinished is not emitted, and the entries found
    // so far stay listed. Clearing both flags makes IsSearching false.
    m_stepTimer.stop();
    m_searching = false;
    m_restart = false;
    m_terms = TSearchTerms();
}

bool TDataGridFind::eventFilter(QObject *watched, QEvent *event)
{
    // Installed on the list and the field, so it sees their keys before they do. Returning true
    // keeps a key from the widget.
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() == Qt::Key_Escape) {
        // An open completion popup takes the first Escape; the next one closes the window.
        if (watched == dcfind && dcfind->completer() && dcfind->completer()->popup()
            && dcfind->completer()->popup()->isVisible()) {
            dcfind->completer()->popup()->hide();
        } else {
            close();
        }
        return true;
    }
    // Up, Down and Enter in the list go to the row, as a click does.
    if (watched == LB) {
        // The clicked signal comes from the mouse alone, so the keys call SelectEntry, which both
        // moves the selection and goes to the row.
        const int current = CurrentEntry();
        switch (key->key()) {
        case Qt::Key_Up:
            SelectEntry(current - 1);
            return true;
        case Qt::Key_Down:
            SelectEntry(current + 1);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            // The row chosen, the keyboard goes there, ready to type; a
            // click leaves the list open for more browsing.
            QPointer<TDataGridFind> self(this);
            GoToEntryRow(current);
            if (self)
                close();
            return true;
        }
        default:
            break;
        }
    }
    if (watched == dcfind) {
        switch (key->key()) {
        case Qt::Key_Up: {
            // The arrows browse the hits while the focus stays in the field, so the term can be
            // edited in between.
            const int current = CurrentEntry();
            if (current > 0)
                SelectEntry(current - 1);
            return true;
        }
        case Qt::Key_Down: {
            const int current = CurrentEntry();
            if (current + 1 < m_entries.Count())
                SelectEntry(current + 1);
            return true;
        }
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TDataGridFind::keyPressEvent(QKeyEvent *event)
{
    // Serves Escape when the focus is on neither filtered widget and the key reaches the window
    // itself.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TDataGridFind::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, such as a restore after minimizing; it must
    // not wipe the bookmarks of the listed hits.
    if (event->spontaneous() || !m_grid)
        return;
    m_grid->Bookmarks().Clear();
    m_grid->SetShowBookmarks(true);
    m_grid->viewport()->update();
}

void TDataGridFind::closeEvent(QCloseEvent *event)
{
    // A second close event finds m_closed set, so the grid is cleaned up and Closed emitted once.
    // The flag is set first because activating the grid's window may run code that would start a
    // slice or a jump.
    if (!m_closed) {
        m_closed = true;
        StopSearch();
        if (m_grid) {
            m_grid->Bookmarks().Clear();
            m_grid->SetShowBookmarks(false);
            m_grid->viewport()->update();
            // The keyboard goes back to the grid, with its cell editor open.
            m_grid->window()->activateWindow();
            m_grid->ShowEditor();
            m_grid->setFocus(Qt::ActiveWindowFocusReason);
        }
        emit Closed();
    }
    event->accept();
}

void TDataGridFind::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // At the design size of 312 both w and h are 308: the list is 277 high from y = 2, and the
    // panel takes the 31 pixels from 279 on. The max calls keep sizes from going negative in a
    // tiny window.
    const int w = width() - 2 * kBorder;
    const int h = height() - 2 * kBorder;
    LB->setGeometry(kBorder, kBorder, w, std::max(0, h - kPanelHeight));
    PanellBottom->setGeometry(kBorder, kBorder + h - kPanelHeight, w, kPanelHeight);
    const QSize grip = Grip->sizeHint();
    Grip->setGeometry(w - grip.width(), kPanelHeight - grip.height(), grip.width(), grip.height());
    // The field stretches with the panel and leaves the grip its corner.
    dcfind->setGeometry(kFieldX, (kPanelHeight - kFieldHeight) / 2,
                        std::max(0, w - kFieldX - grip.width() - kFieldGap), kFieldHeight);
}

// ---------------------------------------------------------------------------
// TDataGridFindHolder

TDataGridFindHolder::~TDataGridFindHolder()
{
    // The search window has no parent that would delete it, so the holder closes it, and closing
    // deletes it.
    if (m_find)
        m_find->close();
}

TDataGridFind *TDataGridFindHolder::Show(TDataGrid *grid, QWidget *mainWindow, TDataGridFind::TGetRowText getRowText)
{
    // While a window exists, its grid and callback stay as they were; the arguments of a later
    // call are not used.
    if (!m_find) {
        auto *find = new TDataGridFind();
        find->SetGrid(grid);
        find->SetGetRowText(std::move(getRowText), mainWindow);
        if (mainWindow) {
            // The new window's frame is unknown until it is shown: take the
            // main window's frame thickness for it.
            const QRect main = mainWindow->frameGeometry();
            // A 312 wide window under a main window of 1016 with its frame and 1000 without is
            // taken as 328 wide. With the main frame starting at 100, it goes to 100 + 1016 - 328
            // = 788, so the right edges meet.
            const int frameWidth = find->width() + main.width() - mainWindow->width();
            find->move(main.left() + main.width() - frameWidth, main.top());
        }
        // The comparison keeps the closing of one window from emptying a holder that already has
        // another. With the holder as context, the connection ends when the holder does.
        connect(find, &TDataGridFind::Closed, this, [this, find] {
            if (m_find == find)
                m_find = nullptr;
        });
        m_find = find;
    }
    m_find->show();
    m_find->raise();
    m_find->activateWindow();
    // Typing searches at once, also when the window is only raised again.
    m_find->dcfind->setFocus(Qt::ActiveWindowFocusReason);
    return m_find;
}
