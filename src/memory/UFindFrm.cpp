/*
 * Carries a lookup of earlier calculations from the current sheet row to the cells taken over.
 * ShowEarlierCalculations drives it: it opens the memory, places a TFindFrm under the row, fills
 * the grid through ListEarlierCalculations, runs the dialog modally and applies the chosen item to
 * the row it started from. The parsed items hang on the grid's data, so they must be used before
 * the scope guard releases them. On showing, the dialog loads the saved column layout and corrects
 * its position; while it is visible, an application-wide event filter turns Enter and Escape into
 * accept and reject. On closing, done writes the layout back.
 */
#include "memory/UFindFrm.h"

#include "sheet/USheetColumns.h"
#include "files/UFolders.h"
#include "files/xCursor.h"
#include "json/UKXJSON.h"
#include "memory/UDBBind.h"
#include "sheet/USheetItems.h"
#include "text/UErrors.h"
#include "ui/dialogs/UFSBBox.h"
#include "ui/dialogs/UFormPlacement.h"
#include "ui/grid/DataGrid.h"
#include "ui/grid/UCellPainting.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <limits>

namespace {

constexpr int kDesignWidth = 412;
constexpr int kDesignHeight = 354;
constexpr int kFontPoints = 9;
constexpr int kBottomBarHeight = 62;
constexpr int kButtonPanelWidth = 166;
constexpr int kButtonWidth = 129;
constexpr int kButtonHeight = 49;
constexpr int kRowHeight = 19;
// Together with the 62 pixel bar and outer layouts without margins or spacing, this makes the
// window at least 162 pixels high, which is where a placed height of 50 ends up.
constexpr int kListMinimumHeight = 100;
constexpr int kEditorGap = 2;  // between the row and the window

// The field member is a reference, so each entry must name a string that outlives the table.
struct ListColumn {
    const QString &field;
    const char *caption; // nullptr: hidden component-list column
    // The component columns without a caption carry -1 here.
    int width;
    TNumericKind kind;
};

// The list's columns; the component fields are the sheet's, so
// ApplyCalculationItem fills both alike.
const ListColumn kColumns[] = {
    {SheetFields::Marker, "", 10, deInteger},
    {SheetFields::Description1, "Bezeichnung", 112, deInteger},
    {SheetFields::Time, "Zeitansatz", 36, deInteger},
    {SheetFields::IntTime, nullptr, -1, deInteger},
    {SheetFields::Loehne, "Löhne", 69, deCurrency},
    {SheetFields::IntLoehne, nullptr, -1, deInteger},
    {SheetFields::Stoffe, "Stoffe", 57, deCurrency},
    {SheetFields::IntStoffe, nullptr, -1, deInteger},
    {SheetFields::Geraete, "Geräte", 39, deCurrency},
    {SheetFields::IntGeraete, nullptr, -1, deInteger},
    {SheetFields::Sonstiges, "Sonstiges", 89, deCurrency},
    {SheetFields::IntSonstiges, nullptr, -1, deInteger},
};

QFont tahoma()
{
    return QFont(QStringLiteral("Tahoma"), kFontPoints);
}

// Row 0 holds the titles; rows below it are drawn black on white with the cell's text.
void drawListCell(TDataGrid *grid, int col, int row, const QRect &cell, TGridDrawState state, QPainter &canvas)
{
    if (col <= 0)
        return; // the marker column keeps the grid's own drawing
    if (row == 0)
        DrawHouseTitleCell(canvas, *grid, col, cell);
    else
        DrawHouseDataCell(canvas, *grid, cell, grid->Cells(col, row), Qt::white, Qt::black, state);
}

// The monitor holding the rectangle's centre, else the one whose work area
// lies nearest to it.
QScreen *nearestScreen(const QRect &rect)
{
    const QPoint centre = rect.center();
    if (QScreen *screen = QGuiApplication::screenAt(centre))
        return screen;
    QScreen *best = QGuiApplication::primaryScreen();
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (QScreen *screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        // The distance per axis is zero while the centre lies within the screen's span. For a
        // screen spanning 0 to 1919 and a centre at 2000 the three terms are -2000, 0 and 81, so
        // dx is 81. The 64-bit type keeps the squares below from overflowing.
        const qint64 dx = std::max({qint64(g.left()) - centre.x(), qint64(0), qint64(centre.x()) - g.right()});
        const qint64 dy = std::max({qint64(g.top()) - centre.y(), qint64(0), qint64(centre.y()) - g.bottom()});
        // Squared distances order the screens just as real ones would, without a root. On a tie
        // the earlier screen stays.
        if (dx * dx + dy * dy < bestDistance) {
            bestDistance = dx * dx + dy * dy;
            best = screen;
        }
    }
    return best;
}

} // namespace

TFindFrm::TFindFrm(QWidget *owner)
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("TFindFrm"));
    setWindowTitle(QStringLiteral("Kalkulation"));
    setFont(tahoma());
    setSizeGripEnabled(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel3 = new QWidget(this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    auto *panel3Layout = new QVBoxLayout(Panel3);
    panel3Layout->setContentsMargins(0, 0, 0, 0);
    Panel4 = new QWidget(Panel3);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    panel3Layout->addWidget(Panel4);
    auto *panel4Layout = new QVBoxLayout(Panel4);
    panel4Layout->setContentsMargins(0, 0, 0, 0);
    DG = new TDataGrid(Panel4);
    DG->setObjectName(QStringLiteral("DG"));
    DG->setAccessibleName(QStringLiteral("Frühere Kalkulationen"));
    DG->setFrameShape(QFrame::NoFrame);
    DG->setFont(tahoma());
    DG->SetColor(Qt::white);
    DG->SetDefaultRowHeight(kRowHeight);
    DG->SetFixedRows(1);
    DG->setMinimumHeight(kListMinimumHeight);
    panel4Layout->addWidget(DG);
    // This filter is on the panel itself and stays for the window's lifetime, unlike the one on
    // the application, which showEvent and hideEvent switch.
    Panel4->installEventFilter(this);
    layout->addWidget(Panel3, 1);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(kBottomBarHeight);
    // A child widget does not paint its Window colour by itself, so without this the white set
    // below would not show.
    Panel1->setAutoFillBackground(true);
    QPalette white = Panel1->palette();
    white.setColor(QPalette::Window, Qt::white);
    Panel1->setPalette(white);
    auto *bar = new QHBoxLayout(Panel1);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->addStretch(1);
    Panel2 = new QWidget(Panel1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedWidth(kButtonPanelWidth);
    auto *buttonLayout = new QHBoxLayout(Panel2);
    FOK = new QPushButton(style()->standardIcon(QStyle::SP_DialogApplyButton), QStringLiteral("Übernehmen"), Panel2);
    FOK->setObjectName(QStringLiteral("FOK"));
    FOK->setFixedSize(kButtonWidth, kButtonHeight);
    // Enter is handled in eventFilter, so the button needs no default role in the dialog.
    FOK->setAutoDefault(false);
    buttonLayout->addWidget(FOK, 0, Qt::AlignCenter);
    bar->addWidget(Panel2);
    layout->addWidget(Panel1);

    DefineColumns();
    DG->SetReadOnlyMode(true);
    DG->SetOptions(DG->Options() | goColSizing); // read-only, yet the widths stay adjustable
    DG->SetDataGridOptions({});
    DG->SetFocusFrame(true);
    connect(DG, &TDataGrid::OnEditorDblClick, this, &QDialog::accept);
    DG->OnDrawCell.Set(this, drawListCell);
    connect(FOK, &QPushButton::clicked, this, &QDialog::accept);

    resize(kDesignWidth, kDesignHeight);
    // The layout's minimum is the window's minimum from the start, so a
    // placement height below it grows to the contents.
    layout->activate();
}

// Once this destructor has run, a hide from the base class no longer reaches hideEvent here, so a
// filter still installed is removed now.
TFindFrm::~TFindFrm()
{
    if (m_filtering)
        qApp->removeEventFilter(this);
}

// Column order follows kColumns, which puts the marker in column 0, the one drawListCell leaves to
// the grid. Clearing first makes a repeated call rebuild the set instead of appending to it.
void TFindFrm::DefineColumns()
{
    TDataGridColumns &columns = DG->Columns();
    columns.Clear();
    for (const ListColumn &def : kColumns) {
        TColumn *c = columns.Add();
        c->SetFieldName(def.field);
        c->SetWidth(def.width);
        c->SetNumericKind(def.kind);
        c->SetFormat(cfString);
        if (def.caption)
            c->Title().Caption = QString::fromUtf8(def.caption);
    }
    // The lookup goes by field name, so it has to come after the loop has named the columns.
    columns[DG->FieldIndex(SheetFields::Description1)]->SetReadOnly(true);
}

void TFindFrm::LoadColumnLayoutFile()
{
    QFile file(GetTempWorkDir() + QLatin1String(kColumnLayoutFile));
    // Without a saved layout the widths from DefineColumns stay; only a file that exists but
    // cannot be opened is an error.
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Datei %1 kann nicht geöffnet werden").arg(file.fileName()));
    DG->Columns().LoadColumnLayout(file, true);
}

void TFindFrm::SaveColumnLayoutFile()
{
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed or
    // interrupted save leaves the previous layout intact.
    QSaveFile file(GetTempWorkDir() + QLatin1String(kColumnLayoutFile));
    if (!file.open(QIODevice::WriteOnly))
        throw EFCreateError(QStringLiteral("Datei %1 kann nicht erstellt werden").arg(file.fileName()));
    DG->Columns().SaveColumnLayout(file);
    if (!file.commit())
        throw EFCreateError(QStringLiteral("Datei %1 kann nicht erstellt werden").arg(file.fileName()));
}

QPoint KeepFindWindowInWorkArea(const QRect &frame, const QRect &work)
{
    QPoint topLeft = frame.topLeft();
    // With a work area from 0 to 1040, a frame at 950 and 190 high would end at 1140, so it moves
    // to 950 - 190 - 35 = 725. A frame ending exactly at 1040 stays. The horizontal position is
    // never changed.
    if (frame.top() + frame.height() > work.top() + work.height())
        topLeft.setY(frame.top() - frame.height() - TFindFrm::kAboveRowGap);
    // Checked last so that the top edge wins: at 100 with height 190 in a work area 250 high, the
    // step above gives -125, which becomes 0.
    if (topLeft.y() < work.top())
        topLeft.setY(work.top());
    return topLeft;
}

void TFindFrm::KeepInWorkArea()
{
    // The frame's size is known once the window exists, its place may not
    // be yet: the place is the one asked for.
    const QRect frame(pos(), frameGeometry().size());
    const QScreen *screen = nearestScreen(frame);
    if (!screen)
        return;
    const QPoint topLeft = KeepFindWindowInWorkArea(frame, screen->availableGeometry());
    if (topLeft != frame.topLeft())
        move(topLeft);
}

void TFindFrm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance on restoring a minimised
    // window; the setup below must not run again for them.
    if (event->spontaneous())
        return;
    // Keys reach the window before its controls: Enter and Escape close it
    // whichever control has the focus.
    if (!m_filtering) {
        qApp->installEventFilter(this);
        m_filtering = true;
    }
    // Done before the window is first painted, so it never shows at the
    // unchecked place. A layout file that cannot be read is not worth losing
    // the list over.
    try {
        LoadColumnLayoutFile();
    } catch (const EKXError &e) {
        ShowMessageBox(e.message());
    }
    // Fitting follows the loading so that it starts from the stored layout rather than being
    // overwritten by it.
    DG->FitColumns(1, true);
    KeepInWorkArea();
    DG->setFocus(Qt::ActiveWindowFocusReason);
}

// The filter sees the events of the whole application, so it is kept only while the window is
// visible.
void TFindFrm::hideEvent(QHideEvent *event)
{
    if (m_filtering) {
        qApp->removeEventFilter(this);
        m_filtering = false;
    }
    QDialog::hideEvent(event);
}

void TFindFrm::done(int result)
{
    try {
        SaveColumnLayoutFile();
    } catch (const EKXError &e) {
        ShowMessageBox(e.message());
    }
    // accept, reject and the title bar's close button all arrive here. A failed save is only
    // reported, so it cannot keep the window open or change the result.
    QDialog::done(result);
}

bool TFindFrm::eventFilter(QObject *watched, QEvent *event)
{
    // Returning false lets the panel go on to process its own resize.
    if (watched == Panel4 && event->type() == QEvent::Resize) {
        DG->FitColumns(1, true);
        return false;
    }
    // The application filter also receives events of objects that are no widgets, so the type is
    // checked before the cast. Comparing the top-level window leaves keys in other windows, such
    // as a message box, alone.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->window() == this) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            accept();
            // The key is consumed, so the focused grid or button does not act on it a second time.
            return true;
        }
        if (key == Qt::Key_Escape) {
            reject();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

QPoint EarlierCalculationsAnchor(const TDataGrid &sheet)
{
    const QWidget *client = sheet.viewport();
    int bottom = 0; // top of the sheet when the row is not on screen
    // An open editor may be taller than a row, so its real lower edge is taken, converted to
    // viewport coordinates.
    if (const QLineEdit *editor = sheet.InplaceEditor()) {
        bottom = editor->mapTo(client, QPoint(0, editor->height())).y();
    } else {
        // No open editor: the editor's place is the current cell, one
        // default row high.
        QRect cell = sheet.CellRect(sheet.Col(), sheet.Row());
        // The current column may be scrolled out of view while the row is still visible; column 0
        // then supplies the row's position.
        if (cell.isEmpty())
            cell = sheet.CellRect(0, sheet.Row());
        // A cell top at 57 with a default row height of 19 gives 76, and the gap makes it 78. If
        // both rectangles are empty, bottom stays 0 and the window goes 2 pixels below the
        // viewport's top.
        if (!cell.isEmpty())
            bottom = cell.top() + sheet.DefaultRowHeight();
    }
    return client->mapToGlobal(QPoint(0, bottom + kEditorGap));
}

// Each stored row is parsed into an item and the whole vector is moved into ListCalculations. The
// caller later frees what the list holds with ReleaseCalculationItems.
void ListEarlierCalculations(TDBBind &memory, const QString &description, TSheetData &list)
{
    std::vector<TListedItem> items;
    for (const TMemoryRow &row : memory.RowsOfDescription(description))
        items.emplace_back(row.Description, TDBBind::ParseCalculationItem(row.Data));
    ListCalculations(list, std::move(items));
}

bool ShowEarlierCalculations(TDataGrid &sheet, QWidget *owner, TDBBind &memory, const QString &dbPath)
{
    bool taken = false;
    try {
        // Opened before the window is created, so a memory that fails to open leads straight to
        // the message box.
        memory.OpenMemory(dbPath);

        QWidget *parent = ChooseOwnerWindow(nullptr);
        TFindFrm *frm = new TFindFrm(parent ? parent : owner);
        // Every way out frees the listed items and releases the window.
        const auto release = qScopeGuard([window = QPointer<TFindFrm>(frm)] {
            // The window belongs to its parent and could be destroyed along with it during the
            // modal loop; the QPointer is then null and nothing is left to release.
            if (!window)
                return;
            ReleaseCalculationItems(window->DG->Data());
            window->deleteLater();
        });

        // This disables only the button. Enter and a double click still accept the dialog, which
        // is why the mode is checked again after exec.
        frm->FOK->setEnabled(!sheet.ReadOnlyMode());
        const QPoint topLeft = EarlierCalculationsAnchor(sheet);
        frm->resize(owner ? owner->width() : frm->width(), TFindFrm::kPlacedHeight);
        // A wish only: showEvent moves the window again if it would leave the work area.
        frm->move(topLeft);

        // Remembered before the dialog runs, so the description looked up and the row written to
        // are the same one.
        const int row = sheet.Row();
        const QString description = sheet.Cells(sheet.FieldIndex(SheetFields::Description1), row);
        {
            // The inner block ends the busy cursor before the dialog opens.
            const TBusyCursor busy;
            ListEarlierCalculations(memory, description, frm->DG->Data());
        }
        // An empty list would read as a table of one row: a screen reader
        // hears that nothing was found.
        const TSheetData &listed = frm->DG->Data();
        // Row 1 is the first below the titles. Only when it has neither an item nor a description
        // is the list taken as empty.
        if (!ListedCalculation(listed, 1) &&
            listed.Cells(listed.FieldIndex(SheetFields::Description1), 1).isEmpty())
            frm->DG->setAccessibleDescription(
                QStringLiteral("Keine frühere Kalkulation zu \"%1\" gespeichert").arg(description.simplified()));

        if (frm->exec() == QDialog::Accepted && !sheet.ReadOnlyMode()) {
            // The item still belongs to the list, so it is applied here, before the guard releases
            // it. A row without an item yields null and changes nothing.
            const TKXCustomJSON *item = ListedCalculation(frm->DG->Data(), frm->DG->Row());
            if (item) {
                // Set before the copy, so an error halfway through still reports the sheet as
                // changed.
                taken = true;
                ApplyCalculationItem(sheet.Data(), row, *item);
            }
        }
    } catch (const EKXError &e) {
        ShowMessageBox(e.message());
    }
    return taken;
}
