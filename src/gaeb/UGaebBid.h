#pragma once

#include "gaeb/UGaebTender.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>

#include <array>

// The priced bid (GAEB X84) answering a tender: every item of the tender
// with its identity (ID, number part) as the tender gave it; a priced item
// with its unit price, its price components (UPComp1 to UPComp4: wages,
// materials, equipment, other costs, the usual order of German tenders; a
// component of 0 is left out), its item total and, where the tender asks for
// it, its time allowance; the totals of every category and of the bill. Items
// without a price carry no unit price at all, never 0.00.

inline constexpr int kBidComponents = 4;

// One item's price, in hundredths (cents) of the currency; the components in
// thousandths, as GAEB holds them.
struct TGaebItemPrice {
    qint64 UnitCents = 0;
    std::array<qint64, kBidComponents> ComponentsMilli{};
    bool HasTime = false;
    qint64 TimeMinutesCents = 0; // the time allowance in hundredths of minutes
};

// The bidder's address, required by the bid.
struct TGaebBidder {
    QString Name1, Name2, Street, PCode, City, Country, Contact, Phone, Email, VATID;
    bool IsEmpty() const { return Name1.isEmpty() && Street.isEmpty() && City.isEmpty(); }
};

// The bidder's address from a settings file (section [Bieter], keys as the
// members above); an empty address when there is no such file.
TGaebBidder ReadGaebBidder(const QString &iniPath);

struct TGaebBidInfo {
    QDate Date;            // the bid's date
    QString ProgramVersion;
};

struct TGaebBid {
    QByteArray Xml;
    int Items = 0;   // items the tender has
    int Priced = 0;  // of them priced
    qint64 TotalCents = 0; // the bill's total
    QStringList Unpriced; // numbers of calculable items without a price
    QStringList Report;   // German notes on what the bid does differently from what the tender asks
};

// prices: by line index; lines not in it have no price.
TGaebBid WriteGaebBid(const TGaebTender &tender, const QHash<int, TGaebItemPrice> &prices, const TGaebBidder &bidder,
                      const TGaebBidInfo &info);

// An item's total from quantity and unit price: quantity × unit price,
// rounded half away from zero to the cent, as GAEB computes it.
qint64 GaebItemTotalCents(qint64 qtyMilli, qint64 unitCents);

// The usual file name of the bid answering a tender: its name with the
// ending X84 (x84 when the tender's ending is written small).
QString GaebBidPath(const QString &tenderPath);
