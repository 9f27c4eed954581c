#pragma once

#include "report/UCalcPrintout.h"

#include <QHash>
#include <QList>
#include <QString>

class TCalcItemIndex;
class TKXCustomJSON;

// The calculation sheet of an order without a window: what the bootstrap
// loads from the order document (the shown positions with their quantity,
// unit and price, hidden line types left out) and restores from the
// calculation file, with each row's unit price calculated as the sheet
// does. Cells are matched by field name without regard to case.
class TOrderSheet : public TPrintoutSheet {
public:
    // order: the order document's "Order"[0]; items: the calculation file's
    // "Items" list or nullptr. A position without "Row" throws EKXError
    // ("Tarvex Version zu gering!") as the loader does.
    TOrderSheet(const TKXCustomJSON &order, const TKXCustomJSON *items);

    int DataRowCount() const override { return int(m_rows.size()); }
    QString Cell(const QString &fieldName, int row) const override;

private:
    using TRow = QHash<QString, QString>; // upper-case field name → cell text
    static void restore(TRow &row, const TCalcItemIndex &items);
    static void calculatePrice(TRow &row);

    QList<TRow> m_rows;
};
