#pragma once

// TSymbolDlg: the small picker of special characters that "Symbol einfügen"
// opens. The symbols and the cell size come from "UserMode.INI", so users can
// change them; the defaults are written there on first use.

#include <QDialog>
#include <QFont>
#include <QStringList>

#include <functional>

class QPushButton;
class QTableWidget;

inline const QString kSymbolCharsKey = QStringLiteral("TSymbolDlg.ASCII.Chars");
inline const QString kSymbolGridXYKey = QStringLiteral("TSymbolDlg.Grid.XY");

inline constexpr int kSymbolCellDefault = 30;
inline constexpr int kSymbolCellMin = 20;
inline constexpr int kSymbolCellMax = 50;
inline constexpr int kSymbolMinFontPt = 4;

// The built-in symbol text: 68 Windows-1252 bytes making 62 cells.
QString BuiltInSymbols();

// Cells of a symbol text: one per character, except that "(" starts a cell
// holding everything up to the next ")" (or the end); the parentheses are not
// shown.
QStringList SymbolCells(const QString &text);

// Columns of the picker: ceil(sqrt(L)), L the length of the text in bytes
// (parentheses included); at least 1.
int SymbolColumns(const QString &text);

int ClampSymbolCellSize(int size);

// The font shrunk one point at a time while text is wider than width, never
// below 4 points.
QFont FitSymbolFont(const QFont &font, const QString &text, int width);

class TSymbolDlg : public QDialog {
    Q_OBJECT

public:
    // settingsFolder: the folder of "UserMode.INI" (empty: the program's).
    explicit TSymbolDlg(QWidget *parent = nullptr, const QString &settingsFolder = {});

    QTableWidget *Grid = nullptr;
    QPushButton *BtnCancel = nullptr; // "&Abbruch"
    QPushButton *BtnDone = nullptr;   // "&Fertig"

    // Receives the chosen symbol.
    std::function<void(const QString &)> OnSymbolChosen;

    int CellSize() const { return m_cellSize; }
    QString CellText(int col, int row) const;

    // Passes the current cell's text to OnSymbolChosen and closes with OK. An
    // empty cell passes nothing (pasting nothing would delete the target's
    // selection) and closes as cancelled.
    void Choose();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void Build();

    QString m_settingsFolder;
    int m_cellSize = kSymbolCellDefault;
    bool m_built = false;
};
