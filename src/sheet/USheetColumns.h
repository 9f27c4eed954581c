#pragma once

#include "sheet/SheetData.h"

#include <QString>
#include <QStringList>

#include <utility>

// Field names of the calculation sheet's columns; FieldIndex ignores case.
namespace SheetFields {
inline const QString Marker = QStringLiteral("TColumn-1");
inline const QString Position = QStringLiteral("Position");
inline const QString Description1 = QStringLiteral("Description1");
inline const QString Quantity = QStringLiteral("Quantity");
inline const QString Unit = QStringLiteral("Unit");
inline const QString Time = QStringLiteral("TIME");
inline const QString IntTime = QStringLiteral("INT_TIME");
inline const QString Loehne = QStringLiteral("LÖHNE");
inline const QString IntLoehne = QStringLiteral("INT_LÖHNE");
inline const QString Stoffe = QStringLiteral("STOFFE");
inline const QString IntStoffe = QStringLiteral("INT_STOFFE");
inline const QString Geraete = QStringLiteral("GERÄTE");
inline const QString IntGeraete = QStringLiteral("INT_GERÄTE");
inline const QString Sonstiges = QStringLiteral("SONSTIGES");
inline const QString IntSonstiges = QStringLiteral("INT_SONSTIGES");
inline const QString Price = QStringLiteral("PRICE");
inline const QString OldPrice = QStringLiteral("OLDPRICE");
inline const QString OrgRow = QStringLiteral("OrgRow");
inline const QString RowUID = QStringLiteral("RowUID");
inline const QString Benutzer = TSheetData::UserValuesField;
inline const QString LongText = QStringLiteral("LONGTEXT");
inline const QString State = QStringLiteral("STATE");

// Every column of the sheet, in its order.
inline const QStringList InOrder = {Marker,    Position,     Description1, Quantity, Unit,     Time,
                                    IntTime,   Loehne,       IntLoehne,    Stoffe,   IntStoffe, Geraete,
                                    IntGeraete, Sonstiges,   IntSonstiges, Price,    OldPrice, OrgRow,
                                    RowUID,    Benutzer,     LongText,     State};

// The ten components of a calculation, in the order a stored calculation is
// copied into a row: the time and each cost with its internal value.
inline const QStringList Components = {Time,   IntTime,   Loehne,  IntLoehne,  Stoffe,
                                       IntStoffe, Geraete, IntGeraete, Sonstiges, IntSonstiges};

// The title the user sees over a column of the calculation sheet; empty for
// the marker column and the hidden ones.
inline QString Caption(const QString &field)
{
    static const std::pair<const QString &, const char *> captions[] = {
        {Position, "Position"},   {Description1, "Bezeichnung"}, {Quantity, "Menge"},
        {Unit, "Einheit"},        {Time, "Zeitansatz"},          {Loehne, "Löhne"},
        {Stoffe, "Stoffe"},       {Geraete, "Geräte"},           {Sonstiges, "Sonstiges"},
        {Price, "Preis, kalkuliert"}, {OldPrice, "Alt"},
    };
    for (const auto &[name, caption] : captions)
        if (name.compare(field, Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(caption);
    return QString();
}
} // namespace SheetFields

// A sheet without a window gets the sheet's columns by name.
inline void DefineSheetFields(TSheetData &sheet)
{
    for (const QString &field : SheetFields::InOrder)
        sheet.AppendColumn(field);
}

// Picture patterns of the sheet's number texts.
namespace SheetPatterns {
inline const QString Price = QStringLiteral("#,0.00");    // prices and editor results
inline const QString Quantity = QStringLiteral("#.0,00"); // quantities
inline constexpr int PriceDecimals = 2;                   // places Price shows
} // namespace SheetPatterns
