/*
 * Keeps a text-only table in memory and fills it with rows, either from an order's JSON or with
 * generated masonry positions. Row 0 is reserved for titles and stays blank here; data starts at
 * row 1. Both fillers take a row number from AddRow and then write that row's cells by field name,
 * so they append to whatever the grid already holds. Numbers are stored as formatted text, and
 * columns a filler doesn't name stay empty.
 */
#pragma once

// A sheet with the calculation sheet's 22 columns for the printout tests and
// benchmarks, filled from the sample order the way the loader fills it.

#include "report/UCalcPrintout.h"
#include "text/UTextUtil.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cmath>

class TTestGrid {
public:
    // The order of this list fixes the column numbers that FieldIndex returns and Cells expects.
    TTestGrid()
        : m_fields{"TColumn-1", "Position", "Description1", "Quantity", "Unit", "TIME", "INT_TIME", "LÖHNE",
                   "INT_LÖHNE", "STOFFE", "INT_STOFFE", "GERÄTE", "INT_GERÄTE", "SONSTIGES", "INT_SONSTIGES",
                   "PRICE", "OLDPRICE", "OrgRow", "RowUID", "benutzer", "LONGTEXT", "STATE"}
    {
        m_rows.append(QStringList(m_fields.size())); // the title row
        m_rows.append(QStringList(m_fields.size())); // a grid keeps one data row
    }

    int RowCount() const { return int(m_rows.size()); }
    int ColCount() const { return int(m_fields.size()); }
    // Ignores case and returns the first match, or -1, which Cells answers with an empty string
    // and SetCell drops.
    int FieldIndex(const QString &name) const
    {
        for (int i = 0; i < m_fields.size(); ++i)
            if (m_fields[i].compare(name, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }
    QString Cells(int col, int row) const
    {
        // value() covers a column past the end, so out-of-range reads give an empty string on both
        // axes.
        return col < 0 || row < 0 || row >= m_rows.size() ? QString() : m_rows[row].value(col);
    }
    void SetCell(const QString &field, int row, const QString &text)
    {
        // Grows the sheet before the field is looked up, so even an unknown name leaves the new
        // blank rows behind. The row must not be negative.
        while (m_rows.size() <= row)
            m_rows.append(QStringList(m_fields.size()));
        const int col = FieldIndex(field);
        if (col >= 0)
            m_rows[row][col] = text;
    }
    // Appends a data row (the first one replaces the grid's empty row).
    int AddRow()
    {
        // Row 1 exists from construction, so the first call hands it out without growing the
        // sheet; the second call appends and returns 2.
        if (!m_used) {
            m_used = true;
            return 1;
        }
        m_rows.append(QStringList(m_fields.size()));
        return int(m_rows.size()) - 1;
    }

private:
    QStringList m_fields;
    QList<QStringList> m_rows;
    bool m_used = false;
};

// The priced positions of data/sample-order.json, with a plausible
// calculation: wages, materials, equipment and other costs splitting the
// unit price, and a time allowance in minutes.
inline void FillSampleOrder(TTestGrid &grid, const QString &orderFile, QString *caption = nullptr)
{
    QFile file(orderFile);
    file.open(QIODevice::ReadOnly);
    // An unreadable or empty file yields an empty object here: the caption becomes empty and no
    // row is added.
    const QJsonObject order = QJsonDocument::fromJson(file.readAll()).object()["Order"].toArray().at(0).toObject();
    if (caption)
        *caption = order["PrintName"].toString();
    for (const QJsonValue v : order["Parts"].toArray()) {
        const QJsonObject part = v.toObject();
        // Parts with a non-empty TypLine are skipped before AddRow, so they leave no gap in the
        // sheet.
        if (!part["TypLine"].toString().isEmpty())
            continue;
        const int row = grid.AddRow();
        const double price = part["Price"].toDouble();
        grid.SetCell("Position", row, part["Position"].toString());
        grid.SetCell("Description1", row, part["Description1"].toString());
        grid.SetCell("Quantity", row, FormatNumber(u"#.0,00", part["Quantity"].toDouble()));
        grid.SetCell("Unit", row, part["Unit"].toString());
        // Shares of 40, 45 and 10 percent, each rounded to two decimals: a price of 12.34 gives
        // 4.94, 5.55 and 1.23.
        const double wages = std::round(price * 40) / 100;
        const double materials = std::round(price * 45) / 100;
        const double equipment = std::round(price * 10) / 100;
        // Uses the rounded wages and gives whole minutes: 4.94 * 60 / 48 = 6.175 becomes 6.
        grid.SetCell("TIME", row, FormatNumber(u"#,0.00", std::round(wages * 60 / 48.0)));
        grid.SetCell("LÖHNE", row, FormatNumber(u"#,0.00", wages));
        grid.SetCell("STOFFE", row, FormatNumber(u"#,0.00", materials));
        grid.SetCell("GERÄTE", row, FormatNumber(u"#,0.00", equipment));
        // Takes the remainder rather than a rounded 5 percent, so the four parts add up to the
        // price: 0.62 for 12.34.
        grid.SetCell("SONSTIGES", row, FormatNumber(u"#,0.00", price - wages - materials - equipment));
        grid.SetCell("PRICE", row, FormatNumber(u"#,0.00", price));
        grid.SetCell("OLDPRICE", row, FormatNumber(u"#,0.00", price));
        grid.SetCell("OrgRow", row, QString::number(part["Row"].toInt()));
        grid.SetCell("benutzer", row, part["User"].toString());
        grid.SetCell("LONGTEXT", row, part["LongText"].toString());
        grid.SetCell("STATE", row, "0");
    }
}

// rows positions of masonry, numbered 01.0010, 01.0020, …; with numbered
// descriptions each position's text is its own.
inline void FillMasonryRows(TTestGrid &grid, int rows, bool numbered = false)
{
    for (int i = 1; i <= rows; ++i) {
        const int row = grid.AddRow();
        // Pads to at least four digits, so i = 12 gives 01.0120, while i = 1000 widens to
        // 01.10000.
        grid.SetCell(QStringLiteral("Position"), row, QStringLiteral("01.%1").arg(i * 10, 4, 10, QLatin1Char('0')));
        grid.SetCell(QStringLiteral("Description1"), row,
                     numbered ? QStringLiteral("Mauerwerk aus Kalksandstein, Position %1").arg(i)
                              : QStringLiteral("Mauerwerk aus Kalksandstein"));
        grid.SetCell(QStringLiteral("Quantity"), row, QStringLiteral("12,500"));
        grid.SetCell(QStringLiteral("Unit"), row, QStringLiteral("m²"));
        grid.SetCell(QStringLiteral("PRICE"), row, QStringLiteral("48,90"));
    }
}
