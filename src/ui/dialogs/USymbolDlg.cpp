/*
 * Splits a symbol text into cells and shows them in a nearly square table from which one cell is
 * picked. The first showEvent calls Build, which reads the settings, fills the table and sizes the
 * dialog, so the table is empty until then. Double click, F3, Enter in the table and the Fertig
 * button lead to Choose, which hands the text to OnSymbolChosen before the dialog closes.
 * TSymbolDelegate paints the cells and shrinks the font of long ones.
 */
#include "ui/dialogs/USymbolDlg.h"

#include "files/uUserMode.h"
#include "text/UAnsi.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMinWidth = 180;
constexpr int kMinHeight = 100;
constexpr int kPanelHeight = 41;
constexpr int kExtraHeight = 15; // caption and borders, as the size rule counts them
constexpr int kExtraWidth = 10;
constexpr int kGridLineWidth = 1;
constexpr int kSymbolFontPt = 14;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kPanelMargin = 8;

const QColor kSelectedColor(0, 128, 255);

// The built-in set as Windows-1252 bytes: single characters, the two area and
// volume units as groups, and a few repeated favourites.
QByteArray BuiltInSymbolBytes()
{
    // The runs give 6, 2, 9, 1 and 30 bytes, then come 4 single ones, 8 for the two groups and 8
    // favourites: 68 in all. Each group takes four bytes but makes one cell, hence 62 cells.
    QByteArray bytes;
    auto range = [&bytes](int from, int to) {
        for (int b = from; b <= to; ++b)
            bytes.append(static_cast<char>(b));
    };
    range(0x84, 0x89);
    range(0x8A, 0x8B);
    range(0x91, 0x99);
    range(0x9B, 0x9B);
    range(0xA2, 0xBF);
    for (int b : {0xD7, 0xD8, 0xF8, 0xF7})
        bytes.append(static_cast<char>(b));
    bytes.append("(m\xB2)(m\xB3)");
    for (int b : {0x8D, 0xBC, 0xBD, 0xBE, 0xB2, 0xB3, 0xB0, 0xD8})
        bytes.append(static_cast<char>(b));
    return bytes;
}

class TSymbolDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        // The painter is shared by the cells of the view, so font, pen and brush must be restored
        // before the next one is drawn.
        p->save();
        p->fillRect(option.rect, selected ? kSelectedColor : QColor(Qt::white));
        const QString text = index.data().toString();
        p->setFont(FitSymbolFont(option.font, text, option.rect.width()));
        p->setPen(selected ? Qt::white : Qt::black);
        p->drawText(option.rect, Qt::AlignCenter, text);
        if (option.state & QStyle::State_HasFocus) {
            QPen pen(selected ? Qt::white : Qt::black);
            pen.setStyle(Qt::DotLine);
            p->setPen(pen);
            p->setBrush(Qt::NoBrush);
            // drawRect with a thin pen reaches one pixel past the given size, so taking 2 off the
            // right and bottom leaves the same one-pixel gap as on the left and top.
            p->drawRect(option.rect.adjusted(1, 1, -2, -2));
        }
        p->restore();
    }
};

} // namespace

QString BuiltInSymbols()
{
    return FromAnsi(BuiltInSymbolBytes());
}

// Walks the text once: "a(m²)b" gives "a", "m²" and "b". A ")" without an opening one is a cell of
// its own, and "()" gives an empty cell, which Choose treats as a cancel.
QStringList SymbolCells(const QString &text)
{
    QStringList cells;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('(')) {
            // A surrogate pair is one character.
            const qsizetype len = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            cells << text.mid(i, len);
            // The loop adds one itself, so a pair advances by two in total and its second half is
            // not read as a cell.
            i += len - 1;
            continue;
        }
        const qsizetype close = text.indexOf(QLatin1Char(')'), i + 1);
        // Without a closing parenthesis the group runs to the end of the text, and setting i to
        // that end stops the loop.
        const qsizetype end = close < 0 ? text.size() : close;
        cells << text.mid(i + 1, end - i - 1);
        i = end;
    }
    return cells;
}

// The 68 built-in bytes have a root of about 8.25 and so give 9 columns. The maximum keeps an
// empty text at one column, since Build divides by the result.
int SymbolColumns(const QString &text)
{
    const auto bytes = static_cast<double>(ToAnsi(text).size());
    return std::max(1, static_cast<int>(std::ceil(std::sqrt(bytes))));
}

int ClampSymbolCellSize(int size)
{
    return std::clamp(size, kSymbolCellMin, kSymbolCellMax);
}

QFont FitSymbolFont(const QFont &font, const QString &text, int width)
{
    QFont f = font;
    // pointSize() is -1 for a font set in pixels; the loop then starts from kSymbolFontPt.
    int pt = f.pointSize() > 0 ? f.pointSize() : kSymbolFontPt;
    f.setPointSize(pt);
    while (pt > kSymbolMinFontPt && QFontMetrics(f).horizontalAdvance(text) > width) {
        --pt;
        f.setPointSize(pt);
    }
    return f;
}

TSymbolDlg::TSymbolDlg(QWidget *parent, const QString &settingsFolder)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_settingsFolder(settingsFolder)
{
    setWindowTitle(QStringLiteral("Symbol einfügen"));
    setMinimumSize(kMinWidth, kMinHeight);

    Grid = new QTableWidget(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setAccessibleName(QStringLiteral("Symbole"));
    for (QHeaderView *header : {Grid->horizontalHeader(), Grid->verticalHeader()}) {
        header->hide();
        header->setMinimumSectionSize(1); // the cell size alone decides
    }
    Grid->setShowGrid(true);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    Grid->setTabKeyNavigation(false);
    Grid->setFrameShape(QFrame::NoFrame);
    // Parented to the grid, because a view does not take ownership of its delegate.
    Grid->setItemDelegate(new TSymbolDelegate(Grid));
    QFont font(QStringLiteral("Verdana"), kSymbolFontPt);
    font.setBold(true);
    Grid->setFont(font);
    Grid->installEventFilter(this);
    connect(Grid, &QTableWidget::cellDoubleClicked, this, [this] { Choose(); });

    auto *panel = new QWidget(this);
    panel->setFixedHeight(kPanelHeight);
    BtnCancel = new QPushButton(QStringLiteral("&Abbruch"), panel);
    BtnDone = new QPushButton(QStringLiteral("&Fertig"), panel);
    for (QPushButton *b : {BtnCancel, BtnDone}) {
        b->setFixedSize(kButtonWidth, kButtonHeight);
        // Keeps QDialog from making one of the buttons the default for Enter; Enter in the grid
        // belongs to eventFilter.
        b->setAutoDefault(false);
        b->installEventFilter(this);
    }
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BtnDone, &QPushButton::clicked, this, &TSymbolDlg::Choose);
    auto *buttons = new QHBoxLayout(panel);
    buttons->setContentsMargins(kPanelMargin, 0, kPanelMargin, 0);
    buttons->addStretch();
    buttons->addWidget(BtnCancel);
    buttons->addWidget(BtnDone);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Grid, 1);
    layout->addWidget(panel);
}

// Unfilled places of the last row have no item: 62 cells in 9 columns and 7 rows leave one such
// place, which reads as empty text.
QString TSymbolDlg::CellText(int col, int row) const
{
    const QTableWidgetItem *item = Grid->item(row, col);
    return item ? item->text() : QString();
}

void TSymbolDlg::Build()
{
    m_cellSize = ClampSymbolCellSize(
        ReadUserModeInt(kSymbolGridXYKey, kSymbolCellDefault, m_settingsFolder, /*writeBack=*/true));
    QString symbols = ReadUserModeText(kSymbolCharsKey, BuiltInSymbols(), m_settingsFolder, /*writeBack=*/true);
    // An entry that is present but empty would leave nothing to pick, so the built-in set is shown
    // instead.
    if (symbols.isEmpty())
        symbols = BuiltInSymbols();

    const QStringList cells = SymbolCells(symbols);
    const int columns = SymbolColumns(symbols);
    // A row is added only when another cell needs it.
    const int rows = std::max(1, (static_cast<int>(cells.size()) + columns - 1) / columns);
    Grid->clear();
    Grid->setColumnCount(columns);
    Grid->setRowCount(rows);
    for (int i = 0; i < cells.size(); ++i) {
        auto *item = new QTableWidgetItem(cells[i]);
        item->setTextAlignment(Qt::AlignCenter);
        // A screen reader may have no word for a symbol: its code point helps.
        QStringList codes;
        // For the cell "m²" this yields "U+006D U+00B2"; toUcs4 joins surrogate pairs, so a
        // character outside the basic plane gets one code.
        for (const uint code : cells[i].toUcs4())
            codes << QStringLiteral("U+%1").arg(code, 4, 16, QLatin1Char('0')).toUpper();
        item->setData(Qt::AccessibleDescriptionRole, codes.join(u' '));
        Grid->setItem(i / columns, i % columns, item);
    }
    for (int c = 0; c < columns; ++c)
        Grid->setColumnWidth(c, m_cellSize);
    for (int r = 0; r < rows; ++r)
        Grid->setRowHeight(r, m_cellSize);
    Grid->setCurrentCell(0, 0);

    const int step = m_cellSize + kGridLineWidth;
    // One spare cell is added each way. At the default cell size 30, the built-in set gives 31 *
    // 10 + 10 = 320 by 31 * 8 + 41 + 15 = 304 pixels.
    resize(std::max(kMinWidth, step * (columns + 1) + kExtraWidth),
           std::max(kMinHeight, step * (rows + 1) + kPanelHeight + kExtraHeight));
}

void TSymbolDlg::showEvent(QShowEvent *event)
{
    // Done once, so a later show keeps contents and position. Build must come before the centring,
    // because it resizes the dialog.
    if (!m_built) {
        m_built = true;
        Build();
        if (QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    QDialog::showEvent(event);
    Grid->setFocus();
}

void TSymbolDlg::Choose()
{
    const QString text = CellText(Grid->currentColumn(), Grid->currentRow());
    if (text.isEmpty()) {
        reject();
        return;
    }
    if (OnSymbolChosen)
        OnSymbolChosen(text);
    accept();
}

bool TSymbolDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // The filter sits on the grid and both buttons, so F3 chooses from whichever has the
        // focus, while Enter chooses from the grid alone. Returning true keeps the key from the
        // widget itself.
        if (key == Qt::Key_F3 || (watched == Grid && (key == Qt::Key_Return || key == Qt::Key_Enter))) {
            Choose();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
