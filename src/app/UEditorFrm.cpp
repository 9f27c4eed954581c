#include "app/UEditorFrm.h"

#include "app/UEditorTimeFrm.h"
#include "sheet/USheetColumns.h"
#include "json/UCalcDocument.h"
#include "json/UKXJSONText.h"
#include "text/UTextUtil.h"
#include "ui/dialogs/UAccessibleText.h"
#include "ui/dialogs/UEnterClicks.h"
#include "ui/dialogs/UHtmlLabel.h"
#include "ui/dialogs/UIPopup.h"
#include "ui/grid/DataGridAccessible.h"
#include "ui/grid/UCellPainting.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

constexpr int kClientWidth = 396;
constexpr int kClientHeight = 498;
constexpr int kFontPixels = 12;        // "Tahoma, height -12"
constexpr int kHintFontPixels = 11;
constexpr int kTopStripHeight = 3;
constexpr int kSumStripHeight = 31;
constexpr int kBottomPanelHeight = 58;
constexpr int kButtonWidth = 129;
constexpr int kButtonHeight = 41;
constexpr int kRowHeight = 19;
constexpr int kMinimumGridHeight = 100;
constexpr int kCellInset = 2;

const QColor kHintGrey(128, 128, 128);

const QString kDesignedSum = QStringLiteral("<FONT color=\"#FF0000\">Summe</FONT> ");
const QString kSumPattern = QStringLiteral("#,.00");
const QString kRoundPattern = QStringLiteral("#.00");
const QString kSumTail = QStringLiteral("   ");

QFont tahoma(int pixels, bool bold = false)
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

QFrame *whitePanel(QWidget *parent, int height)
{
    auto *panel = new QFrame(parent);
    panel->setFixedHeight(height);
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, Qt::white);
    panel->setPalette(pal);
    return panel;
}

// Members of a line-list line, in the order the cells are written.
const std::array<QStringView, 5> kLineMembers = {LineListMembers::Quantity, LineListMembers::Description1,
                                                 LineListMembers::Factor, LineListMembers::Price,
                                                 LineListMembers::Time};

const QColor kFaultyRed(255, 0, 0);
const QString kFaultyWords = QStringLiteral("rot markiert: fehlerhafte Angabe, nicht lesbar");

// A line's number, read like the sheet's cost cells: a price typed as
// 1.200,00 counts as 1 200, not as nothing.
double lineNumber(const QString &text)
{
    return TextToNumber(StripThousandSeparators(text));
}

} // namespace

TEditorFrm::TEditorFrm(QWidget *owner) : TEditorFrm(owner, NoCreate{})
{
    FormCreate();
}

TEditorFrm::TEditorFrm(QWidget *owner, NoCreate) : QDialog(owner)
{
    BuildFrame();
}

TEditorFrm::~TEditorFrm()
{
    // The grid's events reach into this window; they end here, while it is
    // whole, and not only once its children, the grid among them, are gone.
    disconnect(DG, nullptr, this, nullptr);
    DG->OnDrawCell.Clear();
    DG->OnKeyDown.Clear();
}

void TEditorFrm::BuildFrame()
{
    InstallTextAccessibility();
    setObjectName(QStringLiteral("TEditorFrm"));
    setWindowTitle(QStringLiteral("Kalkulation"));
    setFont(tahoma(kFontPixels));
    resize(kClientWidth, kClientHeight);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    TopStrip = whitePanel(this, kTopStripHeight);
    layout->addWidget(TopStrip);

    DG = new TDataGrid(this);
    DG->setObjectName(QStringLiteral("DG"));
    DG->setAccessibleName(QStringLiteral("Eingabe in Listenform"));
    DG->setFrameShape(QFrame::NoFrame);
    DG->SetColor(Qt::white);
    DG->SetDefaultRowHeight(kRowHeight);
    DG->setMinimumHeight(kMinimumGridHeight);
    DG->SetOptions(TGridOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goColSizing |
                                goEditing));
    DG->SetDataGridOptions(dgoAppendRow | dgoInsertRow | dgoDeleteRow);
    DG->SetRowCountMin(0);
    layout->addWidget(DG, 1);

    auto *sumStrip = new QWidget(this);
    sumStrip->setFixedHeight(kSumStripHeight);
    auto *sumLayout = new QHBoxLayout(sumStrip);
    sumLayout->setContentsMargins(kCellInset, 0, kCellInset, 0);
    HTMLabel2 = new THTMLabel(sumStrip);
    HTMLabel2->setObjectName(QStringLiteral("HTMLabel2"));
    HTMLabel2->setFont(tahoma(kHintFontPixels));
    QPalette grey = HTMLabel2->palette();
    grey.setColor(QPalette::WindowText, kHintGrey);
    HTMLabel2->setPalette(grey);
    HTMLabel2->setHtml(QStringLiteral("Strg + Entf löscht"));
    DG->setAccessibleDescription(HtmlToPlainText(HTMLabel2->html()));
    HTMLabel1 = new THTMLabel(sumStrip);
    HTMLabel1->setObjectName(QStringLiteral("HTMLabel1"));
    HTMLabel1->setAccessibleDescription(QStringLiteral("Summe der Zeilen"));
    HTMLabel1->setFont(tahoma(kFontPixels, true));
    QPalette red = HTMLabel1->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    HTMLabel1->setPalette(red);
    HTMLabel1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    HTMLabel1->setHtml(kDesignedSum);
    sumLayout->addWidget(HTMLabel2, 1);
    sumLayout->addWidget(HTMLabel1, 1);
    layout->addWidget(sumStrip);

    BottomPanel = whitePanel(this, kBottomPanelHeight);
    auto *bottom = new QHBoxLayout(BottomPanel);
    bottom->addStretch(1);
    FOK = new QPushButton(QStringLiteral("Übernehmen"), BottomPanel);
    FOK->setObjectName(QStringLiteral("FOK"));
    FOK->setFixedSize(kButtonWidth, kButtonHeight);
    // Enter belongs to the grid's key rules, never to a default button.
    FOK->setAutoDefault(false);
    FOK->setDefault(false);
    ClickOnEnter(FOK);
    bottom->addWidget(FOK);
    layout->addWidget(BottomPanel);

    connect(DG, &TDataGrid::OnAfterCellWrite, this, &TEditorFrm::DGAfterCellWrite);
    // Deleting, inserting or appending lines moves cells without writing
    // them: the sum follows every change of the lines.
    connect(DG, &TDataGrid::AfterInsert, this, &TEditorFrm::UpdateSum);
    connect(DG, &TDataGrid::AfterDelete, this, &TEditorFrm::UpdateSum);
    DG->OnDrawCell.Set(this, &TEditorFrm::DGDrawCell);
    DataGridAccessibility::SetCellDescriber(DG, [this](int col, int row) {
        const QString sum = HTMLabel1->accessibleName();
        return CellUnreadable(col, row) ? kFaultyWords + QStringLiteral("; ") + sum : sum;
    });
    DG->OnKeyDown.Set(this, &TEditorFrm::DGKeyDown);
    connect(FOK, &QPushButton::clicked, this, &TEditorFrm::FOKClick);
}

void TEditorFrm::FormCreate()
{
    DefineColumns();
    AttachDescriptionMenu();
    DG->SetRowCount(2); // one empty line
    UpdateSum();
    DG->SetFocusFrame(true);
    // Typing goes into the lines as soon as the window shows.
    DG->setFocus();
}

void TEditorFrm::AttachDescriptionMenu()
{
    const int col = DG->FieldIndex(QStringLiteral("Description1"));
    auto *editor = DG->viewport()->findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly);
    if (col < 0 || !editor)
        return;
    // Where a line's text is typed, the menu offers the symbols too (the
    // sheet's own menu hides them); it works on the cell's editor, opened
    // for it.
    auto *menu = new TTextoxPopupMenu(this);
    menu->setObjectName(QStringLiteral("DescriptionMenu"));
    menu->SetPopupComponent(editor);
    connect(menu, &QMenu::aboutToShow, this, [this, editor] {
        if (!DG->ReadOnlyMode() && DG->InplaceEditor() != editor) {
            DG->ShowEditor();
            editor->setFocus(Qt::PopupFocusReason);
        }
    });
    DG->Columns()[col]->SetPopupMenu(menu);
}

void TEditorFrm::AddColumns(std::initializer_list<EditorColumn> columns)
{
    TDataGridColumns &cols = DG->Columns();
    cols.Clear();
    for (const EditorColumn &def : columns) {
        TColumn *c = cols.Add();
        c->SetFieldName(QString::fromUtf8(def.field));
        c->Title().Caption = QString::fromUtf8(def.caption);
        c->SetWidth(def.width);
        c->SetNumericKind(def.kind);
        c->SetFormat(cfString);
        c->SetReadOnly(false);
    }
}

void TEditorFrm::DefineColumns()
{
    AddColumns({
        {"TColumn-1", "", 10, deInteger},
        {"Quantity", "Menge", 74, deInteger},
        {"Description1", "Bezeichnung", 155, deInteger},
        {"Price", "Preis", 84, deCurrency},
        {"Factor", "Faktor", 49, deCurrency},
    });
}

void TEditorFrm::UpdateSum()
{
    const int cQuantity = DG->FieldIndex(QStringLiteral("Quantity"));
    const int cPrice = DG->FieldIndex(QStringLiteral("Price"));
    const int cFactor = DG->FieldIndex(QStringLiteral("Factor"));
    double sum = 0;
    for (int r = 1; r < DG->RowCount(); ++r) {
        double q = lineNumber(DG->Cells(cQuantity, r));
        if (q == 0)
            q = 1;
        const double p = lineNumber(DG->Cells(cPrice, r));
        double f = lineNumber(DG->Cells(cFactor, r));
        if (f == 0)
            f = 1;
        sum = sum + q * p * f;
    }
    FResult = TextToNumber(FormatNumber(kRoundPattern, sum));
    HTMLabel1->setHtml(FormatNumber(kSumPattern, FResult) + kSumTail);
    TellSum(FormatNumber(SheetPatterns::Price, FResult));
}

void TEditorFrm::TellSum(const QString &value)
{
    const QString words = QStringLiteral("Summe: %1").arg(value);
    HTMLabel1->setAccessibleName(words);
    FOK->setAccessibleDescription(words);
}

void TEditorFrm::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    FormResize();
}

void TEditorFrm::FormResize()
{
    DG->FitColumns(1, true);
}

void TEditorFrm::DGAfterCellWrite()
{
    UpdateSum();
}

void TEditorFrm::DGDrawCell(TDataGrid *Sender, int ACol, int ARow, const QRect &Rect, TGridDrawState State,
                            QPainter &Canvas)
{
    if (ARow <= 0 || ACol <= 0)
        return;
    DrawHouseDataCell(Canvas, *Sender, Rect, Sender->Cells(ACol, ARow), CellUnreadable(ACol, ARow) ? kFaultyRed : Qt::white,
                      Sender->Columns()[ACol]->FontColor(), State);
}

bool TEditorFrm::CellUnreadable(int ACol, int ARow) const
{
    // Only the number columns of a cost line; the time editor has none of
    // them and keeps its whole-minute rule.
    if (ACol < 1 || (ACol != DG->FieldIndex(QStringLiteral("Quantity")) && ACol != DG->FieldIndex(QStringLiteral("Price")) &&
                     ACol != DG->FieldIndex(QStringLiteral("Factor"))))
        return false;
    return IsUnreadableNumber(StripThousandSeparators(DG->Cells(ACol, ARow)));
}

void TEditorFrm::DGKeyDown(TDataGrid *, int &Key, Qt::KeyboardModifiers)
{
    // The handler decides on the key alone, also while "Übernehmen" is
    // disabled: what Enter may do in a read-only sheet is the grid's rule.
    if (Key == Qt::Key_Return || Key == Qt::Key_Enter) {
        Key = 0;
        accept();
    } else if (Key == Qt::Key_Escape) {
        Key = 0;
        reject();
    }
}

void TEditorFrm::FOKClick()
{
    accept();
}

QString LineListField(const QString &componentField)
{
    using namespace SheetFields;
    if (componentField == Time)
        return IntTime;
    if (componentField == Loehne)
        return IntLoehne;
    if (componentField == Stoffe)
        return IntStoffe;
    if (componentField == Geraete)
        return IntGeraete;
    if (componentField == Sonstiges)
        return IntSonstiges;
    return QString();
}

namespace {

// Fills the editor with the lines of a line-list text. Empty text, text that
// is no JSON and JSON without an "Items" list leave the one empty line.
void loadLines(TEditorFrm &editor, const QString &text)
{
    if (text.isEmpty())
        return;
    const std::unique_ptr<TKXCustomJSON> doc = TKXJSONText::ParseText(text);
    if (!doc || doc->Kind() != js_Object)
        return;
    const TKXCustomJSON *items = doc->Member(LineListMembers::Items);
    if (!items || items->Kind() != js_List)
        return;
    TDataGrid &grid = *editor.DG;
    const qsizetype count = items->ItemCount();
    grid.SetRowCount(static_cast<int>(count + 1));
    std::array<int, kLineMembers.size()> cols{};
    for (std::size_t m = 0; m < kLineMembers.size(); ++m)
        cols[m] = grid.FieldIndex(kLineMembers[m].toString());
    for (qsizetype i = 0; i < count; ++i) {
        const TKXCustomJSON *line = items->GetItem(i);
        // A line that is no object stays an empty editor line.
        if (!line || line->Kind() != js_Object)
            continue;
        for (std::size_t m = 0; m < kLineMembers.size(); ++m)
            grid.SetCells(cols[m], static_cast<int>(i + 1), line->MemberText(kLineMembers[m]));
    }
}

QString linesText(const TDataGrid &grid)
{
    std::array<int, kLineMembers.size()> cols{};
    for (std::size_t m = 0; m < kLineMembers.size(); ++m)
        cols[m] = grid.FieldIndex(kLineMembers[m].toString());
    QList<TLineListRow> rows;
    rows.reserve(grid.RowCount() - 1);
    for (int r = 1; r < grid.RowCount(); ++r)
        rows.append(TLineListRow{grid.Cells(cols[0], r), grid.Cells(cols[1], r), grid.Cells(cols[2], r),
                                 grid.Cells(cols[3], r), grid.Cells(cols[4], r)});
    return LineListText(rows);
}

} // namespace

bool OpenComponentEditor(TDataGrid &sheet, int ACol, int ARow, QWidget *owner)
{
    if (ACol < 0 || ACol >= sheet.ColCount() || ARow <= 0 || ARow >= sheet.RowCount())
        return false;
    const QString field = sheet.Columns()[ACol]->FieldName();
    const QString listField = LineListField(field);
    if (listField.isEmpty())
        return false;
    const int listCol = sheet.FieldIndex(listField);

    std::unique_ptr<TEditorFrm> editor;
    if (field == SheetFields::Time)
        editor = std::make_unique<TEditorTimeFrm>(owner);
    else
        editor = std::make_unique<TEditorFrm>(owner);

    loadLines(*editor, sheet.Cells(listCol, ARow));
    editor->DG->SetReadOnlyMode(sheet.ReadOnlyMode());
    editor->FOK->setEnabled(!sheet.ReadOnlyMode());
    // The first cell's editor opens once the window is shown and laid out
    // (fitting the columns closes it), so a screen reader reads that cell
    // with its column title, not just the table.
    if (!sheet.ReadOnlyMode())
        QTimer::singleShot(0, editor.get(), [grid = editor->DG] { grid->ShowEditor(); });

    // The title stays the form's; a screen reader hears which cost of which
    // position the lines make.
    editor->setAccessibleName(QStringLiteral("%1 für Position %2 %3")
                                  .arg(sheet.Columns()[ACol]->Title().Caption,
                                       sheet.Cells(sheet.FieldIndex(SheetFields::Position), ARow),
                                       sheet.Cells(sheet.FieldIndex(SheetFields::Description1), ARow))
                                  .simplified());
    if (editor->exec() != QDialog::Accepted)
        return false;
    sheet.SetCells(ACol, ARow, FormatNumber(SheetPatterns::Price, editor->FResult));
    sheet.SetCells(listCol, ARow, linesText(*editor->DG));
    return true;
}
