#pragma once

#include "gaeb/UGaebBid.h"
#include "gaeb/UGaebTender.h"

#include <QHash>
#include <QString>
#include <QStringList>

class TDBBind;
class TSheetData;

// A tender's bid from its calculation sheet, with or without a window.

// The prices of the tender's items in a sheet loaded from the tender's order
// document: each row's line by its "OrgRow". A row is priced when its price
// is calculated (its components sum to more than nothing); a row with a cost
// cell that does not read as a number is not priced, since its price would
// be wrong, and is told in report.
QHash<int, TGaebItemPrice> TenderPrices(const TGaebTender &tender, const TSheetData &sheet, QStringList *report);

// The bidder's address file of a data folder: Zelkan001/Bieter.ini.
QString GaebBidderFile(const QString &dataFolder);

// The bid of the sheet: prices, the bidder of the data folder, today's date.
TGaebBid TenderBidFromSheet(const TGaebTender &tender, const TSheetData &sheet, const QString &dataFolder);

// The bid's total as the user reads it: "4.459,92 EUR" (the currency as the
// tender names it, none when it names none).
QString BidTotalText(const TGaebTender &tender, const TGaebBid &bid);

struct TTenderBidRun {
    TGaebBid Bid;
    QString CalcFile;        // the calculation file read
    bool CalcFileFound = false;
    int AutoFilled = 0;      // rows filled from the memory
};

// The bid without a window: the tender as its order, its calculation file
// from the data folder restored; with memory, the rows not calculated there
// are filled from the calculation memory as "Auto" fills them. A memory
// failure throws EKXError.
TTenderBidRun BidForTender(const TGaebTender &tender, const QString &dataFolder, TDBBind *memory);
