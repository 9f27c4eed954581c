#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class TKXCustomJSON;

// The calculation printout: the sheet's header, one detail block per sheet
// row and a closing block, built by the band engine from the templates
// "detailheader.rvf", "detail.rvf" and "bottom.rvf" of the data folder.
// Between the rows stand the order's title and description lines
// ("title.rvf"), and under each title's positions their subtotal
// ("subtotal.rvf").

inline const QString kTemplateDetailHeader = QStringLiteral("detailheader.rvf");
inline const QString kTemplateDetail = QStringLiteral("detail.rvf");
inline const QString kTemplateBottom = QStringLiteral("bottom.rvf");
inline const QString kTemplateTitle = QStringLiteral("title.rvf");
inline const QString kTemplateSubtotal = QStringLiteral("subtotal.rvf");
inline const QString kPlaceholderListFile = QStringLiteral("Holder.text");

// What the printout reads of the sheet: data rows 1..DataRowCount(), cells
// addressed by field name (matched without regard to case), as shown.
class TPrintoutSheet {
public:
    virtual ~TPrintoutSheet() = default;
    virtual int DataRowCount() const = 0;
    virtual QString Cell(const QString &fieldName, int row) const = 0;
};

// The sheet of a grid with FieldIndex(name), Cells(col, row) and RowCount()
// (row 0 is the title row). A grid keeps one empty row when it has no data:
// that row is no data row.
template <class Grid>
class TGridPrintoutSheet : public TPrintoutSheet {
public:
    explicit TGridPrintoutSheet(const Grid &grid) : m_grid(grid) {}

    int DataRowCount() const override
    {
        const int rows = m_grid.RowCount() - 1;
        if (rows == 1) {
            bool empty = true;
            for (int c = 0; c < m_grid.ColCount() && empty; ++c)
                empty = m_grid.Cells(c, 1).isEmpty();
            if (empty)
                return 0;
        }
        return qMax(0, rows);
    }

    QString Cell(const QString &fieldName, int row) const override
    {
        return m_grid.Cells(m_grid.FieldIndex(fieldName), row);
    }

private:
    const Grid &m_grid;
};

// The six totals over all data rows, in extended precision.
struct TPrintoutTotals {
    long double price = 0;   // quantity × calculated unit price, each product rounded to cents first
    long double time = 0;
    long double wages = 0;
    long double materials = 0;
    long double equipment = 0;
    long double other = 0;
};

// A number of a sheet cell: thousands separators removed, then converted;
// text that does not convert counts as 0.
double SheetNumber(const QString &cellText);

TPrintoutTotals ComputePrintoutTotals(const TPrintoutSheet &sheet);

// A title ("TypLine" "t") or description line ("d") of the order: no sheet
// row, printed before the first row that follows it in the order.
struct TPrintoutHeading {
    int row = 0;        // the order's line number, as the sheet keeps it in "OrgRow"
    bool title = false; // a title opens a section that ends at the next title
    QString position;
    QString text;       // "Description1"
    QString longText;
};

// The order a printout is made for, as the order document names it.
struct TPrintoutOrder {
    QString address;   // the one-line address of an order with exactly one address
    QString printName; // the order's display name
    QString luid;      // the order's id in the host
    QList<TPrintoutHeading> headings = {}; // in the order's line order

    // Address and name two blanks apart, or the one that is given.
    QString Heading() const;
    // The printout's title (the PDF's, wherever it is made): the heading;
    // for an order without name and address "Kalkulation" and the order's
    // id, so a title is never empty.
    QString Title() const;
};

// The order of an order document's "Order"[0] object (none: an empty order).
TPrintoutOrder PrintoutOrderOf(const TKXCustomJSON *order);

// Values every band of the printout knows besides its own, offered to the
// templates without entering "Holder.text":
//   [AUFTRAG]        the order's heading (address and name, never a file name)
//   [ANSCHRIFT]      the order's one-line address
//   [AUFTRAGSNAME]   the order's name
//   [DATUM]          the date of printing, four-digit year
//   [Gesamtpreis]    detail band: quantity × calculated unit price, in cents
//   [AUFTRAGSSUMME]  total bands: the order's total, as "[SUMME_PREIS]"
// The detail band also gets, after its eighteen values:
//   [Langtext]       the row's long text ("LONGTEXT"), one paragraph per line
// The band "title" (template "title.rvf"), printed for each title and
// description line of the order before the sheet row that follows it:
//   [Titelposition]  a title's position, e.g. "01" (empty for a description)
//   [Titel]          a title's text (empty for a description)
//   [Hinweis]        a description line's text (empty for a title)
//   [Langtext]       the line's long text
// The band "subtotal" (template "subtotal.rvf"), printed after the last row
// of a title that has rows, before the next title or the closing block:
//   [Titelposition], [Titel]  of the title
//   [Zwischensumme]  the sum of the line totals ("[Gesamtpreis]") of its rows
// The values of the first print of "title" and "subtotal" follow the totals
// of "bottom" in "Holder.text".
// The line total of a detail band, from its "[Menge]" and "[Preis]".
QString PrintoutLineTotal(const QString &quantity, const QString &price);

// Fills output with the printout as RVF, titled with the order's Title(). The
// templates come from the data folder of dbPath, copied there from
// installDir (empty: the program's install folder) when missing. printLines
// (the window's placeholder log) is cleared, filled and written to
// "Holder.text" in the data folder, and cleared again in every case.
// Failures throw EKXError (file errors) with a German message.
void BuildCalculationPrintout(const TPrintoutSheet &sheet, const QString &dbPath, QByteArray &output,
                              QStringList &printLines, const TPrintoutOrder &order = {},
                              const QString &installDir = {});
