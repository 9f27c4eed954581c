#pragma once

#include "ui/grid/DataGrid.h"

#include <QDialog>

class QFrame;
class QPushButton;
class THTMLabel;

// The component editor of the four cost columns: lines of quantity,
// description, price and factor, summed to the cell's value. Modal; accepted
// with "Übernehmen" or Enter, left with Escape. TEditorTimeFrm shares the
// frame and changes only the columns and the sum.
class TEditorFrm : public QDialog {
    Q_OBJECT

public:
    explicit TEditorFrm(QWidget *owner = nullptr);
    ~TEditorFrm() override;

    QFrame *TopStrip;
    TDataGrid *DG;
    THTMLabel *HTMLabel2; // "Strg + Entf löscht"
    THTMLabel *HTMLabel1; // the sum
    QFrame *BottomPanel;
    QPushButton *FOK;     // "Übernehmen"

    // The sum of the lines, rounded as the editor shows it.
    double FResult = 0;

    // Recomputes FResult and the sum label.
    virtual void UpdateSum();

    // Editor rows that hold lines: 1 .. LineCount().
    int LineCount() const { return DG->RowCount() - 1; }

protected:
    // Two-phase set-up: the columns depend on the editor, so FormCreate runs
    // from the constructor of the most derived class.
    void FormCreate();
    virtual void DefineColumns();
    void resizeEvent(QResizeEvent *event) override;

    void FormResize();
    void DGAfterCellWrite();
    // A number cell of a line whose text does not read as a number: painted
    // red and told to a screen reader, as the sheet does.
    bool CellUnreadable(int ACol, int ARow) const;
    void DGDrawCell(TDataGrid *Sender, int ACol, int ARow, const QRect &Rect, TGridDrawState State,
                    QPainter &Canvas);
    void DGKeyDown(TDataGrid *Sender, int &Key, Qt::KeyboardModifiers Shift);
    void FOKClick();
    // The sum label cannot take the focus: its value is told with the lines'
    // cells and the button, so a screen reader user hears what is taken.
    void TellSum(const QString &value);
    // The description column's menu, with the symbol picker.
    void AttachDescriptionMenu();

    struct EditorColumn {
        const char *field;
        const char *caption;
        int width;
        TNumericKind kind;
    };
    void AddColumns(std::initializer_list<EditorColumn> columns);

    // Constructor for descendants that run FormCreate themselves.
    struct NoCreate {};
    TEditorFrm(QWidget *owner, NoCreate);

private:
    void BuildFrame();
};

// Opens the component editor of a sheet cell: the time editor for "TIME",
// the cost editor for the four cost columns, nothing for any other column
// or for ACol -1 or the title row. The lines come from the component's
// line-list column; on acceptance the cell gets the sum ("#,0.00") and the
// line-list column the editor's lines. True when the editor was accepted
// (the sheet then counts as modified, also without any change).
bool OpenComponentEditor(TDataGrid &sheet, int ACol, int ARow, QWidget *owner);

// The line-list column of a component column's field name (exact
// comparison); empty for any other column.
QString LineListField(const QString &componentField);
