#pragma once

#include "workflow/UOrderSession.h"
#include "ui/grid/DataGrid.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

struct TGaebBid;
struct TGaebTender;
struct THandBackResult;

class QLabel;
class QPushButton;
class QToolButton;
class QFrame;
class QSizeGrip;
class TDataGridFindHolder;
class THostWait;
class TSheetUndo;
class TSheetJournal;
class TTextoxPopupMenu;
class THTMLabel;
class TDBBind;

// The main window: the calculation sheet of the order the host has open.
// Created empty; once shown it asks the host's exchange service for the
// order (the bootstrap), fills the sheet and lets the user calculate.
class TLiveImportFrm : public QWidget {
    Q_OBJECT

public:
    // settingsFolder: where "UserMode.INI" lives; empty means the user's
    // settings folder. memory: the data module with the calculation memory, created
    // before the window and living longer; without one F4 and "Auto" do
    // nothing and the hand-back reports the memory as not stored.
    explicit TLiveImportFrm(const QString &settingsFolder = QString(), TDBBind *memory = nullptr,
                            QWidget *parent = nullptr);
    ~TLiveImportFrm() override;

    // The order the window works on, to read. The components are found by
    // their names ("DG", "FOK", "FAUTO", ...) as any user interface tool does.
    const TOrderSession &Session() const { return FSession; }

    // Works on a tender (GAEB X83 or X81) instead of the host's order: the
    // bootstrap reads it, the data folder keeps its calculation and the
    // memory, and "Übernehmen" writes the bid (X84) beside it. Call before
    // the window is shown.
    void OpenTender(const QString &tenderPath, const QString &dataFolder);
    bool WorksOnTender() const { return !FTenderPath.isEmpty(); }
    // The data folder of a tender when none is named: the user's own.
    static QString DefaultTenderDataFolder();

    // The bootstrap of one order (queued from the show event).
    Q_INVOKABLE void WMStartOrder();
    void LoadOrderIntoSheet();

    // Sheet handlers.
    void DGClick(TDataGrid *Sender);
    void DGKeyDown(TDataGrid *Sender, int &Key, Qt::KeyboardModifiers Shift);
    void DGSelectCell(TDataGrid *Sender, int ACol, int ARow, bool &CanSelect);
    void DGAfterCellInput(TDataGrid *Sender);
    void Panel4Resize();

    // Actions.
    void EditCurrentCell();
    void ShowEarlierCalculations();
    void FFINDClick();
    void FOKClick();
    // Hands the prices back, writes the calculation file and stores the
    // calculated rows in the calculation memory. Every step runs even when
    // an earlier one failed; what failed is shown. True when all succeeded
    // (the window may close); otherwise the changes stay unsaved when the
    // prices did not reach the host or the file could not be written.
    bool SaveAndHandBack();
    // A journal the last session of this order left (a crash): offered for
    // restoring; then the journal records this session's changes.
    void OfferRecovery();
    // Why the calculation memory cannot be used, told at the start of an
    // order; empty when it can (or there is none to check).
    QString MemoryProblemAtStart();
    // Widths for a sheet without a layout the user saved.
    void BalanceColumns();
    void FAUTOClick();
    void FPRINTClick();

    // A LUID that names a file inside the calculation files folder and
    // nowhere else.
    static bool IsSafeLUID(const QString &luid);

    static constexpr const char *kPlacementKey = "zelka01";
    static constexpr const char *kColumnLayoutFile = "zelka01.COL";

signals:
    // The bootstrap has ended, whichever way.
    void bootstrapFinished();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Components, named as in the window's form.
    QFrame *PTOP;
    THostWait *HostWait;    // shown while the host is awaited
    QPushButton *FOK;       // "Übernehmen"
    QPushButton *FPRINT;    // "Drucken"
    THTMLabel *HTMLabel7;   // key help
    QPushButton *FAUTO;     // "Auto"
    THTMLabel *HTMLabel9;   // price colour help
    QToolButton *FFIND;     // search popup
    QWidget *Panel4;        // holds the sheet
    TDataGrid *DG;          // the calculation sheet
    THTMLabel *HTMLabel1;   // legend, then the current row's long text
    QFrame *Panel1;         // status strip
    QSizeGrip *SizeGrip;
    TTextoxPopupMenu *FPopup;            // the sheet's text popup menu
    TDataGridFindHolder *FFindHolder;    // the one grid search window
    TSheetUndo *FUndo;                   // undo history of the sheet, as long as the window lives
    TSheetJournal *FJournal;             // recovery journal of the order's changes

    // The order state, set by the bootstrap.
    TOrderSession FSession;
    TDBBind *FMemory; // borrowed: the data module outlives the window

    void FormCreate();
    void DefineColumns();
    void DGDrawCell(TDataGrid *Sender, int ACol, int ARow, const QRect &Rect, TGridDrawState State,
                    QPainter &Canvas);
    void PostClose();
    void LoadColumnLayoutFile();
    void SaveColumnLayoutFile();
    void ApplyHostMetrics();
    // The state without an order: empty, read-only, the user told why.
    void ShowNoOrder(const QString &reason, const std::function<void(const QString &)> &tell);
    void SetCanPost(bool canPost);
    void SheetChanged();
    // The tender read and taken as the order; false after telling why not.
    bool TakeTender(const std::function<void(const QString &)> &fail);
    // What "Übernehmen" did with a tender, for the user.
    QString BidOutcomeText(const THandBackResult &result, const TGaebBid &bid, const QString &bidPath,
                           const QString &bidError) const;

    QString FTenderPath;
    QString FTenderData;
    std::unique_ptr<TGaebTender> FTender;

    QString m_settingsFolder;
};
