#include "app/ULiveImportFrm.h"

#include "app/UEditorFrm.h"
#include "workflow/UHandBack.h"
#include "app/UHostWait.h"
#include "sheet/USheetColumns.h"
#include "workflow/USheetOrder.h"
#include "sheet/USheetPrice.h"
#include "workflow/USheetJournal.h"
#include "workflow/UTenderBid.h"
#include "app/USheetUndo.h"
#include "files/AFileUtil.h"
#include "files/UFolders.h"
#include "files/UPaths.h"
#include "files/xCursor.h"
#include "gaeb/UGaebBid.h"
#include "gaeb/UGaebOrder.h"
#include "gaeb/UGaebTender.h"
#include "host/UClientCommon.h"
#include "json/UCalcDocument.h"
#include "json/UCustomTextParser.h"
#include "json/UKXJSON.h"
#include "json/UKXJSONStreamer.h"
#include "memory/UAutoCalc.h"
#include "memory/UDBBind.h"
#include "memory/UFindFrm.h"
#include "memory/UKeys.h"
#include "memory/UMemoryWait.h"
#include "report/UCalcPrintout.h"
#include "report/URVDataGrid.h"
#include "text/UErrors.h"
#include "text/UTextUtil.h"
#include "ui/dialogs/UDataGridFind.h"
#include "ui/dialogs/UAccessibleText.h"
#include "ui/dialogs/UFSBBox.h"
#include "ui/dialogs/UFormPlacement.h"
#include "ui/dialogs/UEnterClicks.h"
#include "ui/dialogs/UHtmlLabel.h"
#include "ui/dialogs/UIPopup.h"
#include "ui/grid/DataGridAccessible.h"
#include "ui/grid/UCellPainting.h"

#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QSaveFile>
#include <QSet>
#include <QSizeGrip>
#include <QStandardPaths>
#include <QStyle>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>


namespace {

constexpr int kDesignWidth = 1063;
constexpr int kDesignHeight = 629;
constexpr int kMinimumSize = 500;
constexpr int kTopPanelHeight = 81;
constexpr int kLongTextHeight = 31;
constexpr int kStatusHeight = 18;
constexpr int kMetricsOffset = 20;       // the window opens this far right of and below the host's point
constexpr int kSheetFontPixels = 12;     // "Tahoma, height -12"
constexpr int kLongTextFontPixels = 11;
constexpr int kHelpFontPixels = 11;
constexpr int kPanelMargin = 8;

const QColor kGrey(128, 128, 128);
const QColor kRed(255, 0, 0);
const QColor kBookmarkColour(255, 225, 121);
const QColor kLegendGrey(128, 128, 128);

const QString kHelpKeys = QStringLiteral(
    "Bedienung:<br><B>F2 (Doppelklick) </B>in einer Zelle, Eingabe in Listenform und Addition<br><B>F4 </B>in "
    "einer Zelle, versucht eine frühere Eingabe zu finden<br>Alternativ: <b>Rechte Maustaste</b> in einer Zelle");
const QString kHelpPrice = QStringLiteral(
    "Spalte Preis, kalkuliert:<br>Wenn Sie nichts kalkulieren, wird <br>der Preis aus dem Auftrag in <br><FONT "
    "bgcolor=\"#808080\" color=\"#FFFFFF\">In weisser Schrift auf Grau</FONT> angezeigt<br><b>Auto</b> versucht "
    "alles automatisch zu kalkulieren");
const QString kLegend =
    QStringLiteral("<FONT color=\"#FF0000\">Rot markierte Zellen</FONT> enthalten fehlerhafte Angaben");
const QString kFaultyWords = QStringLiteral("rot markiert: fehlerhafte Angabe");
const QString kBadHandover = QStringLiteral("Datenübergabe fehlerhaft!");
const QString kSaveChanges = QStringLiteral("Diese Kalkulation wurde verändert!<br><b>Jetzt speichern?");
const QString kNoOrderLine = QStringLiteral("Tarvex hat keinen Auftrag übergeben.");
const QString kNoOrder = kNoOrderLine + QStringLiteral(
    "<br>Die Kalkulation bleibt leer und kann nicht bearbeitet werden.<br>Bitte öffnen Sie den Auftrag in Tarvex "
    "und starten Sie die Kalkulation von dort.");
const QString kNoDataFolder = QStringLiteral(
    "<b>Tarvex hat keinen Datenordner genannt.</b><br>Die Kalkulation kann deshalb nicht gespeichert werden und die "
    "Kalkulationsdatenbank steht nicht zur Verfügung.<br>\"Übernehmen\" gibt nur die Preise an Tarvex zurück.");
const QString kCalcFileUnreadable = QStringLiteral(
    "<b>Die gespeicherte Kalkulation dieses Auftrags kann nicht gelesen werden:</b><br>%1<br>%2<br><br>Der Auftrag "
    "wird ohne frühere Kalkulation geladen. Die Datei wird nicht überschrieben: \"Übernehmen\" legt sie daneben "
    "mit der Endung \".bak\" ab.");
const QString kMemoryUnusable = QStringLiteral(
    "<b>Die Kalkulationsdatenbank kann nicht benutzt werden:</b><br>%1<br><br>Sie können kalkulieren und die Preise "
    "übergeben; frühere Kalkulationen (F4, \"Auto\") stehen aber nicht zur Verfügung, und die Kalkulation wird "
    "nur in der Kalkulationsdatei dieses Auftrags gespeichert.");
const QString kHeldElsewhere = QStringLiteral(
    "<b>Diese Kalkulation ist gerade an einem anderen Arbeitsplatz geöffnet:</b><br>%1 auf %2, seit %3.<br><br>"
    "Sie wird hier nur zum Ansehen geöffnet, damit keine Arbeit überschrieben wird. Zum Bearbeiten schließen Sie "
    "sie dort und starten die Kalkulation hier erneut aus Tarvex.");
const QString kChangedOnDisk = QStringLiteral(
    "<b>Die Kalkulationsdatei dieses Auftrags wurde geändert, seit sie hier geladen wurde</b> (an einem anderen "
    "Arbeitsplatz?):<br>%1<br><br>Ihre Fassung jetzt speichern und an Tarvex übergeben? Die andere Fassung bleibt "
    "daneben mit der Endung \".bak\" erhalten.");
const QString kRecover = QStringLiteral(
    "<b>Die Kalkulation dieses Auftrags wurde beim letzten Mal nicht ordentlich beendet</b> (Absturz oder "
    "Stromausfall).<br>Ihre Eingaben seit dem letzten Speichern sind noch vorhanden.<br><br><b>Jetzt "
    "wiederherstellen?</b>");
const QString kRecoverStepText = QStringLiteral("Wiederherstellung");
const QString kJournalSuffix = QStringLiteral(".journal");
const QString kGaveUp = QStringLiteral("Sie haben das Warten auf Tarvex beendet.");
const QString kGaveUpNotice = QStringLiteral("<b>") + kGaveUp + QStringLiteral(
    "</b><br>Ohne Antwort von Tarvex ist die Kalkulation nur zum Ansehen geöffnet und wird nicht gespeichert.");
const QString kConfirmBid = QStringLiteral(
    "Angebot schreiben?<br>Die Preise werden als Angebot (GAEB X84)<br><b>%1</b><br>gespeichert, die Kalkulation und "
    "die Kalkulationsdatenbank ebenso.");
const QString kReplaceBid = QStringLiteral(
    "<b>Das Angebot %1 ist schon vorhanden.</b><br>Ersetzen? Das vorhandene Angebot geht dabei verloren.");
const QString kBidWritten = QStringLiteral(
    "<b>Das Angebot ist gespeichert:</b><br>%1<br><br>%2 von %3 Positionen mit Preis, Angebotssumme %4.");
const QString kBidNotWritten = QStringLiteral("<b>Das Angebot konnte nicht geschrieben werden:</b><br>%1<br>%2");
const QString kBidNotes = QStringLiteral("<br><br><b>Hinweise:</b><br>%1");
const QString kTenderNotes = QStringLiteral("<b>Hinweise zur Ausschreibung %1:</b><br>%2");
// Notes shown in the message; the rest are counted.
constexpr int kBidNotesShown = 8;
const QString kTenderDataSubfolder = QStringLiteral("kalkulation/daten");
const QString kConfirmHandBack = QStringLiteral(
    "Änderungen nach Tarvex schreiben?<br>Vergessen Sie nicht, den Auftrag in <b>Tarvex danach zu speichern!</b>");

// Notes of a tender or bid, one a line; many are counted after the first.
QString NotesHtml(const QStringList &notes)
{
    QStringList lines;
    for (const QString &note : notes.mid(0, kBidNotesShown))
        lines << note.toHtmlEscaped();
    if (notes.size() > kBidNotesShown)
        lines << QStringLiteral("… und %1 weitere.").arg(notes.size() - kBidNotesShown);
    return lines.join(QStringLiteral("<br>"));
}

QFont sheetFont(bool bold = false)
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(kSheetFontPixels);
    f.setBold(bold);
    return f;
}

// Reads a number from a sheet cell: thousands separators go first.
double cellNumber(const TDataGrid &grid, int col, int row)
{
    return SheetCellNumber(grid.Data(), col, row);
}

// The keyboard starts in the sheet, on the first data row's first column
// that takes typing, so F2, F3, F4 and typing work without a click.
void focusSheet(TDataGrid &grid)
{
    if (grid.RowCount() > 1)
        grid.SetRow(1);
    for (int c = 1; c < grid.ColCount(); ++c)
        if (grid.ColWidths(c) > 0 && !grid.Columns()[c]->ReadOnly()) {
            grid.SetCol(c);
            break;
        }
    grid.setFocus(Qt::OtherFocusReason);
}

// What the colours of a sheet cell say, in words for a screen reader; the
// cells that feed the price also tell the row's price.
QString SheetCellDescription(const TDataGrid &grid, int col, int row)
{
    using namespace SheetFields;
    const bool fromOrder = grid.Cells(grid.FieldIndex(State), row) == QLatin1String("1");
    const bool unreadable = SheetCellUnreadable(grid.Data(), col, row);
    // An order value no number cell holds: shown and handed back as given.
    if (unreadable && (col == grid.FieldIndex(Quantity) || col == grid.FieldIndex(Price)))
        return kFaultyWords + QStringLiteral(", Wert aus dem Auftrag, den die Kalkulation nicht "
                                             "genau darstellen kann; er geht unverändert an Tarvex zurück");
    if (col == grid.FieldIndex(Quantity) && cellNumber(grid, col, row) <= 0)
        return kFaultyWords;
    if (col == grid.FieldIndex(Price))
        return fromOrder ? QStringLiteral("nicht kalkuliert, Preis aus dem Auftrag in weißer Schrift auf Grau")
                         : QString();
    // The long text shows under the sheet for the current row; a screen
    // reader hears it with the position's description.
    if (col == grid.FieldIndex(Description1)) {
        const QString longText = grid.Cells(grid.FieldIndex(LongText), row);
        return longText.trimmed().isEmpty() ? QString()
                                            : QStringLiteral("Langtext: ") + HtmlToPlainText(longText).simplified();
    }
    if (grid.Columns()[col]->ReadOnly())
        return QString();
    const QString price = grid.Cells(grid.FieldIndex(Price), row);
    QString priceWords = fromOrder ? QStringLiteral("Preis aus dem Auftrag: %1").arg(price)
                                   : QStringLiteral("Preis, kalkuliert: %1").arg(price);
    // What the row's other costs hold, so a value just typed is heard again
    // from the next cell, together with the price it makes.
    QStringList costs;
    for (const QString &field : {Loehne, Stoffe, Geraete, Sonstiges}) {
        const int c = grid.FieldIndex(field);
        if (c >= 0 && c != col && !grid.Cells(c, row).trimmed().isEmpty())
            costs << grid.Columns()[c]->Title().Caption + u' ' + grid.Cells(c, row);
    }
    if (!costs.isEmpty())
        priceWords = costs.join(QStringLiteral(", ")) + QStringLiteral("; ") + priceWords;
    // The keyboard cannot reach the quantity: its red mark is told in the
    // cells the user does reach.
    const int cQuantity = grid.FieldIndex(Quantity);
    if (cQuantity >= 0 && !grid.Cells(grid.FieldIndex(OrgRow), row).isEmpty() &&
        (cellNumber(grid, cQuantity, row) <= 0 || SheetCellUnreadable(grid.Data(), cQuantity, row)))
        priceWords += QStringLiteral("; Menge %1 %2").arg(grid.Cells(cQuantity, row), kFaultyWords);
    // The typo counts as 0 in the price; the user hears it at once.
    if (unreadable)
        return kFaultyWords + QStringLiteral(", nicht lesbar, zählt als 0; ") + priceWords;
    return priceWords;
}

// The window is a plain widget and its top panel a frame: a screen reader
// would take them for a filler and a window of their own, and Orca then
// drops every focus event in the panel. They are told as the window and a
// panel in it.
QAccessibleInterface *MainWindowRoles(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (className == QLatin1String("TLiveImportFrm"))
        return new QAccessibleWidget(widget, QAccessible::Window);
    if (className == QLatin1String("QFrame") && qobject_cast<TLiveImportFrm *>(widget->window()) &&
        !widget->children().isEmpty())
        return new QAccessibleWidget(widget, QAccessible::Grouping);
    return nullptr;
}

// How the window shows a column of the sheet; a width of -1 hides it.
struct ColumnView {
    int width;
    TNumericKind kind;
    bool readOnly;
};

ColumnView columnView(const QString &field)
{
    using namespace SheetFields;
    static const std::pair<const QString &, ColumnView> shown[] = {
        {Marker, {10, deInteger, false}},      {Position, {74, deInteger, true}},
        {Description1, {62, deInteger, true}}, {Quantity, {66, deInteger, true}},
        {Unit, {53, deCurrency, true}},        {Time, {36, deInteger, false}},
        {Loehne, {69, deCurrency, false}},     {Stoffe, {57, deCurrency, false}},
        {Geraete, {39, deCurrency, false}},    {Sonstiges, {89, deCurrency, false}},
        {Price, {93, deCurrency, true}},       {OldPrice, {64, deCurrency, true}},
    };
    for (const auto &[name, view] : shown)
        if (name == field)
            return view;
    return {-1, deCurrency, false};
}

} // namespace

TLiveImportFrm::TLiveImportFrm(const QString &settingsFolder, TDBBind *memory, QWidget *parent)
    : QWidget(parent), FMemory(memory), m_settingsFolder(settingsFolder)
{
    static const bool rolesInstalled = [] {
        QAccessible::installFactory(MainWindowRoles);
        InstallTextAccessibility();
        return true;
    }();
    Q_UNUSED(rolesInstalled);
    FormCreate();
    // A memory another workstation holds is awaited with the window painting.
    if (FMemory)
        new TMemoryLockWait(*FMemory, this);
}

TLiveImportFrm::~TLiveImportFrm()
{
    // The history goes first: its stack tells it is clean while dying, and
    // that must not reach this half-destroyed window.
    delete FUndo;
    FUndo = nullptr;
    // Not cleared: a window that goes without being closed leaves its
    // journal, as a crash would.
    FJournal->Stop();
}

void TLiveImportFrm::FormCreate()
{
    setObjectName(QStringLiteral("TLiveImportFrm"));
    setWindowTitle(QStringLiteral("Kalkulation"));
    resize(kDesignWidth, kDesignHeight);
    setMinimumSize(kMinimumSize, kMinimumSize);
    MarkMainForm(this);
    LoadWindowPlacement(this, QLatin1String(kPlacementKey), TPositionMode::TopLeft, m_settingsFolder);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    PTOP = new QFrame(this);
    PTOP->setObjectName(QStringLiteral("PTOP"));
    PTOP->setFixedHeight(kTopPanelHeight);
    PTOP->setAutoFillBackground(true);
    QPalette white = PTOP->palette();
    white.setColor(QPalette::Window, Qt::white);
    PTOP->setPalette(white);
    auto *top = new QHBoxLayout(PTOP);
    top->setContentsMargins(kPanelMargin, kPanelMargin / 2, kPanelMargin, kPanelMargin / 2);
    FOK = new QPushButton(QStringLiteral("Übernehmen"), PTOP);
    FOK->setObjectName(QStringLiteral("FOK"));
    FPRINT = new QPushButton(QStringLiteral("Drucken"), PTOP);
    FPRINT->setObjectName(QStringLiteral("FPRINT"));
    HTMLabel7 = new THTMLabel(PTOP);
    HTMLabel7->setObjectName(QStringLiteral("HTMLabel7"));
    HTMLabel7->setHtml(kHelpKeys);
    FAUTO = new QPushButton(QStringLiteral("Auto"), PTOP);
    FAUTO->setObjectName(QStringLiteral("FAUTO"));
    HTMLabel9 = new THTMLabel(PTOP);
    HTMLabel9->setObjectName(QStringLiteral("HTMLabel9"));
    HTMLabel9->setHtml(kHelpPrice);
    QFont helpFont = HTMLabel7->font();
    helpFont.setPixelSize(kHelpFontPixels); // five lines fit the top panel
    HTMLabel7->setFont(helpFont);
    HTMLabel9->setFont(helpFont);
    FFIND = new QToolButton(PTOP);
    FFIND->setObjectName(QStringLiteral("FFIND"));
    FFIND->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    FFIND->setToolTip(QStringLiteral("Suchen (F3)"));
    FFIND->setAutoRaise(true);
    FFIND->setAccessibleName(QStringLiteral("Suchen"));
    for (QPushButton *b : {FOK, FPRINT, FAUTO}) {
        b->setAutoDefault(false);
        ClickOnEnter(b);
    }
    top->addWidget(FOK);
    top->addWidget(FPRINT);
    top->addWidget(HTMLabel7, 3);
    top->addWidget(FAUTO);
    top->addWidget(HTMLabel9, 2);
    top->addWidget(FFIND, 0, Qt::AlignTop);
    layout->addWidget(PTOP);

    HostWait = new THostWait(this);
    HostWait->setObjectName(QStringLiteral("HostWait"));
    layout->addWidget(HostWait);

    Panel4 = new QWidget(this);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    auto *sheetLayout = new QVBoxLayout(Panel4);
    sheetLayout->setContentsMargins(0, 0, 0, 0);
    DG = new TDataGrid(Panel4);
    DG->setObjectName(QStringLiteral("DG"));
    // The help texts above the sheet are its description for a screen reader.
    DG->setAccessibleName(QStringLiteral("Kalkulationsblatt"));
    DG->setAccessibleDescription(HtmlToPlainText(kHelpKeys) + QLatin1Char(' ') + HtmlToPlainText(kHelpPrice));
    DataGridAccessibility::SetCellDescriber(DG, [this](int col, int row) { return SheetCellDescription(*DG, col, row); });
    sheetLayout->addWidget(DG);
    Panel4->installEventFilter(this);
    layout->addWidget(Panel4, 1);

    HTMLabel1 = new THTMLabel(this);
    HTMLabel1->setObjectName(QStringLiteral("HTMLabel1"));
    HTMLabel1->setFixedHeight(kLongTextHeight);
    QFont legendFont(QStringLiteral("Tahoma"));
    legendFont.setPixelSize(kLongTextFontPixels);
    HTMLabel1->setFont(legendFont);
    QPalette legendPalette = HTMLabel1->palette();
    legendPalette.setColor(QPalette::WindowText, kLegendGrey);
    HTMLabel1->setPalette(legendPalette);
    HTMLabel1->setHtml(kLegend);
    layout->addWidget(HTMLabel1);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(kStatusHeight);
    Panel1->setAutoFillBackground(true);
    Panel1->setPalette(white);
    auto *status = new QHBoxLayout(Panel1);
    status->setContentsMargins(0, 0, 0, 0);
    status->addStretch(1);
    SizeGrip = new QSizeGrip(Panel1);
    SizeGrip->setObjectName(QStringLiteral("SizeGrip"));
    SizeGrip->setAccessibleName(QStringLiteral("Fenstergröße ändern"));
    status->addWidget(SizeGrip, 0, Qt::AlignBottom | Qt::AlignRight);
    layout->addWidget(Panel1);
    // While the host is awaited only the strip takes input.
    HostWait->SetBlockedWidgets({PTOP, Panel4, HTMLabel1});

    FSession.PrintLines().clear();
    DG->SetDocument(&FSession.Sheet());
    DefineColumns();
    // Before or without an order the sheet shows one empty row.
    DG->SetRowCount(2);
    DG->SetOptions(DG->Options() | goColSizing);
    DG->SetDataGridOptions({});
    DG->SetFocusFrame(true);
    connect(DG, &TDataGrid::OnEditorDblClick, this, &TLiveImportFrm::EditCurrentCell);
    FPopup = CreateSheetPopupMenu(DG, this, [this] { EditCurrentCell(); }, [this] { ShowEarlierCalculations(); });
    FPopup->setObjectName(QStringLiteral("FPopup"));
    FFindHolder = new TDataGridFindHolder(this);
    FFindHolder->setObjectName(QStringLiteral("FFindHolder"));
    connect(DG, &TDataGrid::OnAfterCellInput, this, &TLiveImportFrm::DGAfterCellInput);
    DG->OnDrawCell.Set(this, &TLiveImportFrm::DGDrawCell);
    DG->OnSelectCell.Set(this, &TLiveImportFrm::DGSelectCell);
    connect(DG, &TDataGrid::OnClick, this, &TLiveImportFrm::DGClick);
    DG->OnKeyDown.Set(this, &TLiveImportFrm::DGKeyDown);
    FUndo = new TSheetUndo(FSession.Sheet(), *DG, this);
    FJournal = new TSheetJournal(FSession.Sheet(), this);
    FUndo->setObjectName(QStringLiteral("FUndo"));
    FUndo->AttachMenu(FPopup);

    connect(FOK, &QPushButton::clicked, this, &TLiveImportFrm::FOKClick);
    connect(FAUTO, &QPushButton::clicked, this, &TLiveImportFrm::FAUTOClick);
    connect(FPRINT, &QPushButton::clicked, this, &TLiveImportFrm::FPRINTClick);
    connect(FFIND, &QToolButton::clicked, this, &TLiveImportFrm::FFINDClick);
}

void TLiveImportFrm::DefineColumns()
{
    using namespace SheetFields;
    const QList<int> explicitTitleFont = {0, 1, 2};

    TDataGridColumns &columns = DG->Columns();
    columns.Clear();
    for (const QString &field : InOrder) {
        const ColumnView def = columnView(field);
        TColumn *c = columns.Add();
        c->SetFieldName(field);
        c->SetWidth(def.width);
        if (def.width < 0)
            continue; // hidden columns get only their name and width
        const int index = c->Index();
        c->Title().Caption = Caption(field);
        c->SetNumericKind(def.kind);
        c->SetReadOnly(def.readOnly);
        c->SetFormat(cfString);
        if (explicitTitleFont.contains(index)) {
            c->Title().Font = sheetFont();
            c->Title().FontColor = Qt::black;
        }
    }
    TColumn *price = columns[DG->FieldIndex(Price)];
    price->SetFont(sheetFont(true));
    price->SetFontColor(Qt::black);
    TColumn *oldPrice = columns[DG->FieldIndex(OldPrice)];
    oldPrice->SetFont(sheetFont());
    oldPrice->SetFontColor(kRed);
    oldPrice->Title().Font = sheetFont(true);
    oldPrice->Title().FontColor = kRed;
}

void TLiveImportFrm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        QMetaObject::invokeMethod(this, "WMStartOrder", Qt::QueuedConnection);
}

void TLiveImportFrm::PostClose()
{
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TLiveImportFrm::OpenTender(const QString &tenderPath, const QString &dataFolder)
{
    FTenderPath = QFileInfo(tenderPath).absoluteFilePath();
    // The program keeps data only under an absolute data folder.
    FTenderData = QDir::toNativeSeparators(QFileInfo(dataFolder.isEmpty() ? DefaultTenderDataFolder() : dataFolder)
                                               .absoluteFilePath());
}

QString TLiveImportFrm::DefaultTenderDataFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(data).filePath(kTenderDataSubfolder);
}

bool TLiveImportFrm::TakeTender(const std::function<void(const QString &)> &fail)
{
    try {
        FTender = std::make_unique<TGaebTender>(ReadGaebTender(FTenderPath));
    } catch (const EKXError &e) {
        FTender.reset();
        fail(e.message().toHtmlEscaped());
        return false;
    }
    if (!QDir().mkpath(FTenderData)) {
        fail(QStringLiteral("Der Datenordner %1 kann nicht angelegt werden.").arg(FTenderData.toHtmlEscaped()));
        return false;
    }
    FSession.TakeOrderDocument(TenderOrderDocument(*FTender));
    return true;
}

QString TLiveImportFrm::BidOutcomeText(const THandBackResult &result, const TGaebBid &bid, const QString &bidPath,
                                       const QString &bidError) const
{
    // The host's part of the hand-back is the bid here; the rest is told as usual.
    THandBackResult rest = result;
    rest.HandedBack = true;
    rest.DeliveredUnconfirmed = false;
    const QString problems = HandBackProblemText(rest, FSession.CalcFileName());
    QString text;
    if (!result.HandedBack) {
        text = kBidNotWritten.arg(QDir::toNativeSeparators(bidPath).toHtmlEscaped(), bidError.toHtmlEscaped());
    } else {
        text = kBidWritten.arg(QDir::toNativeSeparators(bidPath).toHtmlEscaped())
                   .arg(bid.Priced)
                   .arg(bid.Items)
                   .arg(BidTotalText(*FTender, bid).toHtmlEscaped());
        if (!bid.Report.isEmpty())
            text += kBidNotes.arg(NotesHtml(bid.Report));
    }
    return problems.isEmpty() ? text : text + QStringLiteral("<br><br>") + problems;
}

void TLiveImportFrm::LoadColumnLayoutFile()
{
    try {
        QFile file(GetTempWorkDir() + QLatin1String(kColumnLayoutFile));
        if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
            BalanceColumns();
            return;
        }
        DG->Columns().LoadColumnLayout(file, true);
        DG->FitColumns(1, true);
    } catch (const EKXError &) {
        // No private working folder, so no layout the user saved either.
        BalanceColumns();
    }
}

void TLiveImportFrm::BalanceColumns()
{
    // The form's widths, scaled to the window, cut "Zeitansatz" and leave
    // "Bezeichnung" too narrow to read while the cost columns are wide:
    // until the user sets widths, every column gets room for its title and
    // its numbers, and the description what is left.
    using namespace SheetFields;
    constexpr int kTextPadding = 10; // the cell's text inset on both sides
    const QFontMetrics cellText(sheetFont(true));
    const int numberWidth = cellText.horizontalAdvance(QStringLiteral("99.999,00")) + kTextPadding;
    const QSet<int> numbers = {DG->FieldIndex(Quantity), DG->FieldIndex(Time),      DG->FieldIndex(Loehne),
                               DG->FieldIndex(Stoffe),   DG->FieldIndex(Geraete),   DG->FieldIndex(Sonstiges),
                               DG->FieldIndex(Price),    DG->FieldIndex(OldPrice)};
    const int cDescription = DG->FieldIndex(Description1);
    int used = 0;
    for (int c = 0; c < DG->ColCount(); ++c) {
        if (DG->ColWidths(c) <= 0)
            continue;
        used += DG->GridLineWidth();
        if (c == cDescription)
            continue;
        if (c == 0) {
            used += DG->ColWidths(c);
            continue;
        }
        const TColumn *column = DG->Columns()[c];
        int width = QFontMetrics(column->Title().Font).horizontalAdvance(column->Title().Caption) + kTextPadding;
        width = std::max(width, numbers.contains(c) ? numberWidth : DG->ColWidths(c));
        DG->SetColWidth(c, width);
        used += width;
    }
    const int room = DG->viewport()->width() - used;
    if (cDescription >= 0 && room > DG->ColWidths(cDescription))
        DG->SetColWidth(cDescription, room);
    DG->FitColumns(1, true);
}

void TLiveImportFrm::SaveColumnLayoutFile()
{
    try {
        QSaveFile file(GetTempWorkDir() + QLatin1String(kColumnLayoutFile));
        if (!file.open(QIODevice::WriteOnly))
            return;
        DG->Columns().SaveColumnLayout(file);
        file.commit();
    } catch (const EKXError &) {
        // The layout is a convenience; losing it is not worth a message.
    }
}

void TLiveImportFrm::ApplyHostMetrics()
{
    const QString answer = HostWait->Read(QStringLiteral("OFFICEMETRICS"));
    if (answer.isEmpty()) {
        FitToMonitor(this, true);
        return;
    }
    const QStringList pieces = answer.split(u',');
    QPoint pos = this->pos();
    if (!pieces.value(0).isEmpty())
        pos.setX(pieces.value(0).trimmed().toInt() + kMetricsOffset);
    if (!pieces.value(1).isEmpty())
        pos.setY(pieces.value(1).trimmed().toInt() + kMetricsOffset);
    move(pos);
    FitToMonitor(this);
}

bool TLiveImportFrm::IsSafeLUID(const QString &luid)
{
    return ::IsSafeLUID(luid);
}

void TLiveImportFrm::WMStartOrder()
{
    // A second show while the host is still asked starts nothing new.
    if (HostWait->Waiting())
        return;
    const auto finished = qScopeGuard([this] {
        // Without an order the sheet keeps its legend and gets only the focus.
        if (FSession.Parts())
            focusSheet(*DG);
        else
            DG->setFocus(Qt::OtherFocusReason);
        emit bootstrapFinished();
    });
    ShowBusyCursor();
    bool busyShown = true;
    auto hideBusy = [&busyShown] {
        if (busyShown)
            HideBusyCursor();
        busyShown = false;
    };
    const auto busy = qScopeGuard(hideBusy);
    // Messages are shown with the normal cursor.
    auto tell = [&](const QString &message) {
        hideBusy();
        ShowMessageBox(message);
    };
    // The two faults after which the window closes itself.
    auto fail = [&](const QString &message) {
        tell(message);
        PostClose();
    };

    HostWait->Reset();
    FJournal->SetFile(QString());
    FSession.UnlockOrder();
    FSession.TakeOrderDocument(nullptr);
    FSession.ForgetCalculation();

    LoadColumnLayoutFile();
    if (!FSession.Placed()) {
        FSession.SetPlaced();
        if (!WorksOnTender())
            ApplyHostMetrics();
    }

    QString orderError;
    if (WorksOnTender() && !TakeTender(fail))
        return;
    const QString orderFile = WorksOnTender() ? QString() : HostWait->Read(QStringLiteral("GETJSON"));
    if (!WorksOnTender()) {
        // The host writes a fresh order file for every request; it is gone
        // however this block is left.
        const auto deleteOrderFile = qScopeGuard([&orderFile] {
            if (!orderFile.isEmpty())
                DeleteIfExists(orderFile);
        });
        std::unique_ptr<TKXCustomJSON> orderDoc;
        // An order file that exists but cannot be opened yet is retried
        // without freezing the window.
        if (!orderFile.isEmpty() && FileExistsEx(orderFile)) {
            hideBusy(); // the wait strip tells what is awaited
            const QByteArray bytes = HostWait->ReadHandedOverFile(orderFile, &orderError);
            if (orderError.isEmpty())
                orderDoc = TKXJSONStreamer::ParseDocument(bytes);
        }
        FSession.TakeOrderDocument(std::move(orderDoc));
    }
    if (!FSession.Parts()) {
        ShowNoOrder(orderError, tell);
        return;
    }

    FSession.SetDBPath(WorksOnTender() ? FTenderData : HostWait->Read(QStringLiteral("DBPATH")));
    const QString calcError = FSession.OpenCalculationFile();
    if (!FSession.UsableLUID()) {
        SetCanPost(false);
        fail(kBadHandover);
        return;
    }

    const TKXCustomJSON &order = *FSession.Order();
    const QString &calcFileName = FSession.CalcFileName();
    const QString fileName = FSession.LUID() + QStringLiteral(".json");
    QString caption = calcFileName.isEmpty() ? fileName : calcFileName;
    const TKXCustomJSON *address = order.Member(OrderMembers::Adress);
    if (address && address->ItemCount() == 1 && address->GetItem(0)) {
        caption = address->GetItem(0)->MemberText(OrderMembers::AdressSmart) + QLatin1String("  ") +
                  order.MemberText(OrderMembers::PrintName) + QLatin1String("  [") + fileName + u']';
    }
    // A tender is known by its file.
    if (WorksOnTender())
        caption = order.MemberText(OrderMembers::PrintName) + QLatin1String("  [") +
                  QFileInfo(FTenderPath).fileName() + u']';
    setWindowTitle(caption);

    try {
        LoadOrderIntoSheet();
    } catch (const EKXError &e) {
        SetCanPost(false);
        fail(e.message());
        return;
    }
    FPRINT->setEnabled(true);
    DGClick(nullptr);

    // Editing takes the order's mark in the shared data folder; while
    // another workstation holds it, this one only shows the calculation.
    TLockHolder holder;
    const bool heldElsewhere =
        FSession.CanPost() && FSession.LockOrder(&holder) == TOrderLock::TResult::HeldByOther;
    if (heldElsewhere)
        SetCanPost(false);

    const auto recover = qScopeGuard([this] { OfferRecovery(); });
    if (heldElsewhere)
        tell(kHeldElsewhere.arg(holder.User.toHtmlEscaped(), holder.Computer.toHtmlEscaped(),
                                QLocale().toString(holder.Since.toLocalTime(), QLocale::ShortFormat)));
    else if (HostWait->GaveUp())
        tell(kGaveUpNotice); // whatever was not asked any more is unanswered
    else if (!FSession.HasDataFolder())
        tell(kNoDataFolder);
    else if (FSession.CalcFileUnreadable())
        tell(kCalcFileUnreadable.arg(calcFileName.toHtmlEscaped(), calcError.toHtmlEscaped()));
    else if (const QString memoryError = MemoryProblemAtStart(); !memoryError.isEmpty())
        tell(kMemoryUnusable.arg(memoryError.toHtmlEscaped()));
    else if (WorksOnTender() && !FTender->Report.isEmpty())
        tell(kTenderNotes.arg(QFileInfo(FTenderPath).fileName().toHtmlEscaped(), NotesHtml(FTender->Report)));
}

QString TLiveImportFrm::MemoryProblemAtStart()
{
    if (!FMemory || !FSession.HasDataFolder())
        return {};
    try {
        FMemory->CheckMemoryAtStart(FSession.DBPath());
    } catch (const EKXError &e) {
        return e.message();
    }
    return {};
}

void TLiveImportFrm::OfferRecovery()
{
    // Only a sheet this window may edit keeps a journal.
    if (!FSession.CanPost() || !FSession.UsableLUID())
        return;
    FJournal->SetFile(QDir(TSheetJournal::Folder(m_settingsFolder)).filePath(FSession.LUID() + kJournalSuffix));
    if (FJournal->Exists()) {
        if (AskQuestion(kRecover)) {
            TSheetUndo::Step step(*FUndo, kRecoverStepText);
            if (FJournal->Replay() > 0) {
                FSession.SetModified(true);
                FUndo->MarkSaved(false);
            }
        } else {
            FJournal->Clear();
        }
    }
    FJournal->Start();
}

void TLiveImportFrm::ShowNoOrder(const QString &reason, const std::function<void(const QString &)> &tell)
{
    FSession.ForgetOrder();
    DG->ClearRows(); // nothing of an order shown before stays
    SetCanPost(false);
    FPRINT->setEnabled(false); // nothing to print
    HTMLabel1->setHtml(kNoOrderLine);
    // A working folder another user planted hides the host: that, and not a
    // missing order, is what the user must hear.
    try {
        GetTempWorkDir();
    } catch (const EKXError &e) {
        tell(QStringLiteral("<b>Die Kalkulation kann Tarvex nicht erreichen.</b><br>") + e.message().toHtmlEscaped());
        return;
    }
    QString text = kNoOrder;
    if (HostWait->GaveUp())
        text += QStringLiteral("<br><br>") + kGaveUp;
    else if (!reason.isEmpty())
        text += QStringLiteral("<br><br>") + reason.toHtmlEscaped();
    tell(text);
}

void TLiveImportFrm::LoadOrderIntoSheet()
{
    if (!FSession.Parts())
        return;
    DG->BeginUpdate();
    const auto endUpdate = qScopeGuard([this] { DG->EndUpdate(false); });
    FSession.LoadSheet();
    // A tender is the user's own: always editable.
    SetCanPost(WorksOnTender() || HostWait->Read(QStringLiteral("CANPOSTJSON")) == QLatin1String("1"));
    FUndo->Clear();
}

void TLiveImportFrm::SetCanPost(bool canPost)
{
    FSession.SetCanPost(canPost); // the sheet becomes read-only; the grid follows
    FOK->setEnabled(canPost);
    // "Auto" reads the calculation memory, which lives in the data folder.
    FAUTO->setEnabled(canPost && FSession.HasDataFolder());
    DG->SetOptions(DG->Options() | goColSizing);
}

void TLiveImportFrm::DGDrawCell(TDataGrid *Sender, int ACol, int ARow, const QRect &Rect, TGridDrawState State,
                                QPainter &Canvas)
{
    if (ACol <= 0)
        return;
    if (ARow == 0) {
        DrawHouseTitleCell(Canvas, *Sender, ACol, Rect);
        return;
    }
    using namespace SheetFields;
    QColor brush = Qt::white;
    // The column's own colour: the highlight colour the grid chose for the
    // current cell of an unfocused sheet would vanish on the white brush.
    QColor fontColour = Sender->Columns()[ACol]->FontColor();
    // Only a row that holds a position can have a faulty quantity; the empty
    // row of a sheet without positions is not marked.
    if (ACol == Sender->FieldIndex(Quantity) && cellNumber(*Sender, ACol, ARow) <= 0
        && !Sender->Cells(Sender->FieldIndex(OrgRow), ARow).isEmpty())
        brush = kRed;
    if (SheetCellUnreadable(Sender->Data(), ACol, ARow)) {
        brush = kRed;
    } else if (ACol == Sender->FieldIndex(Price) &&
               Sender->Cells(Sender->FieldIndex(SheetFields::State), ARow) == QLatin1String("1")) {
        brush = kGrey;
        fontColour = Qt::white;
    }
    const bool bookmarked = Sender->ShowBookmarks() && Sender->Bookmarks().IndexOf(ARow) >= 0;
    // White on the light bookmark colour could not be read: a found row's
    // cells keep their column's own ink.
    if (bookmarked)
        fontColour = Sender->Columns()[ACol]->FontColor();
    DrawHouseDataCell(Canvas, *Sender, Rect, Sender->Cells(ACol, ARow), bookmarked ? kBookmarkColour : brush,
                      fontColour, State, bookmarked ? 1 : 0);
}

void TLiveImportFrm::DGSelectCell(TDataGrid *Sender, int ACol, int, bool &CanSelect)
{
    using namespace SheetFields;
    CanSelect = !(ACol == Sender->FieldIndex(Price) || ACol == Sender->FieldIndex(OldPrice) ||
                  ACol == Sender->FieldIndex(Quantity) || ACol == Sender->FieldIndex(Unit));
}

void TLiveImportFrm::DGAfterCellInput(TDataGrid *)
{
    SheetChanged();
}

// With an undo history the modified mark follows it: back at the loaded state
// nothing is changed. Without one any change counts.
void TLiveImportFrm::SheetChanged()
{
    if (!FSession.Sheet().UndoAvailable())
        FSession.SetModified(true);
}

void TLiveImportFrm::DGClick(TDataGrid *)
{
    QPalette pal = HTMLabel1->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    HTMLabel1->setPalette(pal);
    QString text = DG->Cells(DG->FieldIndex(SheetFields::LongText), DG->Row());
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    HTMLabel1->setHtml(text);
    QTextDocument plain;
    plain.setHtml(HtmlToRichText(text));
    HTMLabel1->setToolTip(plain.toPlainText());
}

void TLiveImportFrm::DGKeyDown(TDataGrid *, int &Key, Qt::KeyboardModifiers Shift)
{
    if (FUndo->HandleKey(Key, Shift)) {
        Key = 0;
        return;
    }
    switch (Key) {
    case Qt::Key_F2:
        EditCurrentCell();
        break;
    case Qt::Key_F3:
        FFINDClick();
        break;
    case Qt::Key_F4:
        ShowEarlierCalculations();
        break;
    default:
        break;
    }
}

void TLiveImportFrm::keyPressEvent(QKeyEvent *event)
{
    // The undo keys work wherever the focus is in the window (a button after
    // "Auto", the search field); the sheet keeps its own handling.
    if (FUndo && FUndo->HandleKey(event->key(), event->modifiers())) {
        DG->setFocus(Qt::ShortcutFocusReason);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TLiveImportFrm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Panel4 && event->type() == QEvent::Resize)
        Panel4Resize();
    return QWidget::eventFilter(watched, event);
}

void TLiveImportFrm::Panel4Resize()
{
    DG->FitColumns(1, true);
}

void TLiveImportFrm::closeEvent(QCloseEvent *event)
{
    // Closing while the host is awaited stops the waiting first; the window
    // stays, so the user sees how the action ended.
    if (HostWait->Waiting()) {
        HostWait->GiveUp();
        event->ignore();
        return;
    }
    if (FSession.Modified()) {
        if (AskQuestion(kSaveChanges))
            FOKClick();
        else
            FSession.SetModified(false);
    }
    StoreWindowPlacement(this, QLatin1String(kPlacementKey), m_settingsFolder);
    SaveColumnLayoutFile();
    if (FSession.Modified()) {
        event->ignore();
    } else {
        // Handed back, or deliberately not saved: nothing left to recover.
        FJournal->Clear();
        FJournal->Stop();
        event->accept();
    }
}

void TLiveImportFrm::FOKClick()
{
    if (!FOK->isEnabled())
        return;
    const QString question =
        WorksOnTender() ? kConfirmBid.arg(QDir::toNativeSeparators(GaebBidPath(FTenderPath)).toHtmlEscaped())
                        : kConfirmHandBack;
    if (!AskQuestion(question))
        return;
    // A close request; FormCloseQuery lets it pass because nothing is unsaved
    // after a complete hand-back. After a failed one the window stays open.
    if (SaveAndHandBack())
        close();
}

bool TLiveImportFrm::SaveAndHandBack()
{
    // Another workstation wrote the file meanwhile: its work is not
    // replaced without asking, and is kept beside it either way.
    const bool changedOnDisk = !FSession.CalcFileUnreadable() && FSession.CalcFileChangedOnDisk();
    if (changedOnDisk && !AskQuestion(kChangedOnDisk.arg(FSession.CalcFileName().toHtmlEscaped())))
        return false;
    const QString bidPath = WorksOnTender() ? GaebBidPath(FTenderPath) : QString();
    if (WorksOnTender() && QFileInfo::exists(bidPath) &&
        !AskQuestion(kReplaceBid.arg(QDir::toNativeSeparators(bidPath).toHtmlEscaped())))
        return false;
    FSession.SetModified(false);
    HostWait->Reset();
    THandBackResult result;
    // A tender's "host" is the bid file: written from the sheet once the
    // rows have their numbers and the calculation is saved.
    TGaebBid bid;
    QString bidError;
    const THandOver toHost = [this](const QString &document) {
        return HostWait->Write(document, TCustomTextParser::kHandOverIndex, TSavParser().HandOverCommand());
    };
    const THandOver toBid = [&](const QString &) {
        try {
            bid = TenderBidFromSheet(*FTender, FSession.Sheet().Data(), FSession.DBPath());
            SaveBytesAtomic(bid.Xml, bidPath);
            return true;
        } catch (const EKXError &e) {
            bidError = e.message();
            return false;
        }
    };
    try {
        result = ::SaveAndHandBack(
            FSession.Sheet().Data(), FSession.Parts(), FSession.LUID(), FSession.CalcFileName(), FSession.DBPath(), FMemory,
            ifSendToHost, WorksOnTender() ? toBid : toHost,
            FSession.CalcFileUnreadable() ? TPreviousCalcFile::KeepAsBackup
            : changedOnDisk               ? TPreviousCalcFile::KeepOtherVersion
                                          : TPreviousCalcFile::Replace);
    } catch (const EKXError &e) {
        FSession.SetModified(true);
        FUndo->MarkSaved(false);
        ShowMessageBox(e.message());
        return false;
    }
    if (!result.HandedBack && !WorksOnTender())
        result.DeliveredUnconfirmed = HostWait->LastWriteDelivered();
    if (!result.BackupFile.isEmpty())
        FSession.CalcFileKeptAside();
    if (result.FileWritten) {
        FSession.RememberCalcFileState();
        FJournal->Clear(); // the calculation file holds the work now
    }
    // Prices the host did not get, or a file that was not written, are
    // unsaved work: closing asks again.
    if (!result.HandedBack || !result.FileWritten)
        FSession.SetModified(true);
    FUndo->MarkSaved(!FSession.Modified());
    if (WorksOnTender())
        ShowMessageBox(BidOutcomeText(result, bid, bidPath, bidError));
    else if (const QString text = HandBackProblemText(result, FSession.CalcFileName()); !text.isEmpty())
        ShowMessageBox(text);
    return result.Ok();
}

void TLiveImportFrm::EditCurrentCell()
{
    TSheetUndo::Step step(*FUndo, EditStepText(FSession.Sheet(), DG->Col()));
    if (OpenComponentEditor(*DG, DG->Col(), DG->Row(), this))
        SheetChanged();
}
void TLiveImportFrm::ShowEarlierCalculations()
{
    TSheetUndo::Step step(*FUndo, kEarlierStepText);
    if (FMemory && ::ShowEarlierCalculations(*DG, this, *FMemory, FSession.DBPath()))
        SheetChanged();
}
void TLiveImportFrm::FFINDClick()
{
    FFindHolder->Show(DG, this, [](QObject *, TDataGrid *grid, int row) {
        return grid->Cells(grid->FieldIndex(SheetFields::Description1), row);
    });
}
void TLiveImportFrm::FAUTOClick()
{
    {
        TSheetUndo::Step step(*FUndo);
        if (FMemory && AutoCalculate(*DG, *FMemory, FSession.DBPath(), this) > 0)
            SheetChanged();
        step.SetText(AutoStepText(step.ChangedRows()));
    }
    // Back to the rows, where Strg+Z and typing go on.
    DG->setFocus(Qt::OtherFocusReason);
}
void TLiveImportFrm::FPRINTClick()
{
    const TGridPrintoutSheet<TDataGrid> sheet(*DG);
    ShowCalculationPrintout(this, sheet, FSession.DBPath(), FSession.PrintLines(), PrintoutOrderOf(FSession.Order()));
}
