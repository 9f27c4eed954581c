#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>

// A bill of quantities read from a GAEB DA XML tender: the request for bids
// (X83) or the bill without quantities asked for (X81), versions 3.2 and 3.3.
// The tender is kept as the flat list of its lines in file order, so that a
// line's index names it in the order document ("Row" is index + 1) and again
// when the priced bid is written.

// Where a line stands in the bill.
enum class TGaebLineKind {
    Category, // a title of the breakdown (BoQCtgy): its number and label
    Item,     // a position to be priced
    Text,     // a note without price (Remark, PerfDescr, an item without quantity and unit)
};

// Items that GAEB keeps out of the totals.
enum class TGaebProvisional {
    None,
    WithTotal,    // "Bedarfsposition mit Gesamtbetrag": priced and totalled per item, not in the sums
    WithoutTotal, // "Bedarfsposition ohne Gesamtbetrag": priced only
};

// Quantities in thousandths, as GAEB writes them (three decimals), so no
// total is ever rounded twice.
inline constexpr qint64 kGaebQtyScale = 1000;

struct TGaebLine {
    TGaebLineKind Kind = TGaebLineKind::Item;
    int Parent = -1;  // the enclosing category's line index, -1 at the top
    int Depth = 0;    // categories above the line
    QString Id;       // the element's "ID", as in the tender
    bool IdMade = false; // the tender gave none: the bid uses a made one
    QString RNoPart;  // this level's part of the number
    QString RNoIndex; // the item's index, when the breakdown has one
    QString Number;   // the full position number, levels joined with "."
    QString ShortText;
    bool ShortTextMade = false; // no short text in the tender: the long text's first line
    QString LongText;

    // Items only.
    QString Unit;
    bool HasQty = false;
    qint64 QtyMilli = 0;     // with HasQty
    bool QtyTBD = false;     // quantity to be given by the bidder
    bool QtyInvalid = false; // a quantity that is not a GAEB number: no total
    TGaebProvisional Provisional = TGaebProvisional::None;
    int AltGroup = -1;  // ALNGroupNo, -1 when none
    int AltSerial = -1; // ALNSerNo: 0 the base item, 1 to 9 its alternatives
    bool LumpSum = false;
    bool NotApplicable = false; // "entfällt": not offered, never priced
    bool Markup = false;        // a markup item (MarkupItem): not calculated here

    bool IsAlternative() const { return AltSerial > 0; }
    // Whether the item's total goes into the sums of its categories and the bill.
    bool CountsInTotals() const
    {
        return Kind == TGaebLineKind::Item && Provisional == TGaebProvisional::None && !IsAlternative() &&
               !NotApplicable && !Markup && !QtyInvalid;
    }
    // Whether the bid carries an item total.
    bool HasItemTotal() const
    {
        return Kind == TGaebLineKind::Item && Provisional != TGaebProvisional::WithoutTotal && !NotApplicable &&
               !Markup && !QtyInvalid && !QtyTBD;
    }
    // A line the sheet calculates.
    bool Calculable() const { return Kind == TGaebLineKind::Item && !NotApplicable && !Markup; }
};

// One level of the numbering (BoQBkdn).
struct TGaebLevel {
    QString Type; // "Lot", "BoQLevel", "Item" or "Index"
    QString Label;
    int Length = 0;
    bool Numeric = true;
};

inline constexpr int kGaebUPComps = 6;

struct TGaebTender {
    QString Version;   // "3.2" or "3.3"
    QString Phase;     // the DP: "81" or "83"
    QString FileName;  // the file's name, for messages
    QString ProjectName;
    QString ProjectLabel;
    QString Currency;
    QString CurrencyLabel;
    int UPFracDig = 2; // decimals of unit prices the tender asks for
    QString OwnerName;    // the awarding authority (OWN), for the caption
    QString OwnerAddress; // its address on one line
    QString BoQId;
    QString BoQName;
    QString BoQLabel;
    QList<TGaebLevel> Breakdown;
    int NoUPComps = -1; // -1: not asked
    std::array<QString, kGaebUPComps> UPCompLabels;
    std::array<QString, kGaebUPComps> UPCompTypes;
    QString TimeLabel; // the time unit the tender asks a time allowance in
    QList<TGaebLine> Lines;
    // What was skipped or is doubtful, in German, one note a line.
    QStringList Report;

    int ItemCount() const;
};

// Reads a tender; a file that cannot be read, is not GAEB, is a bid (X84) or
// another phase, or is broken throws EKXError with the German reason.
// Doubtful content does not throw: it is told in Report.
TGaebTender ReadGaebTender(const QString &path);
TGaebTender ParseGaebTender(const QByteArray &bytes, const QString &fileName);

// Plain text of a GAEB number of thousandths or hundredths: "12.500", "-0.05".
QString GaebDecimal(qint64 value, int decimals);
// A GAEB decimal (xs:decimal: sign, digits, one "." and digits) scaled to
// the given decimals and rounded half away from zero; false when the text is
// no such number or too large.
bool ParseGaebDecimal(QStringView text, int decimals, qint64 &value);
