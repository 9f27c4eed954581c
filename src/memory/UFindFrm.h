#pragma once

#include <QDialog>
#include <QPoint>
#include <QRect>

class QPushButton;
class QWidget;
class TDataGrid;
class TDBBind;
class TSheetData;

// The earlier-calculation window: lists the calculations the calculation
// memory holds for the description of one sheet row and lets the user take
// one over. Modal, created for one call of ShowEarlierCalculations.
class TFindFrm : public QDialog {
    Q_OBJECT

public:
    static constexpr const char *kColumnLayoutFile = "zelka01_FIND.COL";
    // Moved this far above the row when the window would reach below the
    // work area (the row itself and a margin).
    static constexpr int kAboveRowGap = 35;
    static constexpr int kPlacedHeight = 50; // grows to the contents' minimum

    explicit TFindFrm(QWidget *owner = nullptr);
    ~TFindFrm() override;

    QWidget *Panel1;   // bottom bar
    QWidget *Panel2;   // right part of the bar, holds FOK
    QPushButton *FOK;  // "Übernehmen"
    QWidget *Panel3;
    QWidget *Panel4;   // holds the list; refits its columns when resized
    TDataGrid *DG;     // the list; column 0 holds each row's calculation item

    // Closing by any way first writes the column layout.
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void DefineColumns();
    void LoadColumnLayoutFile();
    void SaveColumnLayoutFile();
    void KeepInWorkArea();

    bool m_filtering = false;
};

// Top-left screen point of the window for the current row of sheet: the
// sheet's left edge, 2 pixels below the open in-place editor, or below the
// current row's cell when no editor is open.
QPoint EarlierCalculationsAnchor(const TDataGrid &sheet);

// Top-left of a window frame kept on its monitor's work area: moved above
// the row (by its height and kAboveRowGap) when it would reach below the
// work area, then never above the work area's top.
QPoint KeepFindWindowInWorkArea(const QRect &frame, const QRect &work);

// The F4 action on the current row of sheet: opens the memory on dbPath,
// lists the calculations of the row's description and, when the user takes
// one over on an editable sheet, copies its ten component cells into the
// row. Errors of the memory are shown in the message box. owner gives the
// window's width and, while no other window qualifies, its owner. Returns
// whether a calculation was taken over (the sheet then has unsaved changes).
bool ShowEarlierCalculations(TDataGrid &sheet, QWidget *owner, TDBBind &memory, const QString &dbPath);

// Every stored calculation of the description (its key and stems), in the
// table's order, as the window lists them (sheet/USheetItems.h,
// ListCalculations).
void ListEarlierCalculations(TDBBind &memory, const QString &description, TSheetData &list);
