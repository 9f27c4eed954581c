/*
 * Turns a calculation sheet and its order into an RVF printout. BuildCalculationPrintout loads the
 * band templates and runs the report, whose callback prints the detail band once for each sheet
 * row and fills the header and bottom bands with the totals. Between the rows, THeadingPrinter
 * places the order's titles and notes by line number and closes a title's section with a subtotal.
 * TPrintoutBand answers the placeholders that are computed rather than stored. Line totals,
 * subtotals and the order total all go through CentsProduct, so they add the same rounded amounts.
 */
#include "report/UCalcPrintout.h"

#include "sheet/USheetColumns.h"
#include "files/AFileUtil.h"
#include "files/UFolders.h"
#include "files/UPaths.h"
#include "files/xCursor.h"
#include "json/UCalcDocument.h"
#include "json/UKXJSON.h"
#include "report/URVDocument.h"
#include "report/URVReporter.h"
#include "text/UTextUtil.h"

#include <QDate>
#include <QDir>
#include <QScopeGuard>

#include <algorithm>

namespace {

const QString kBandDetailHeader = QStringLiteral("detailheader");
const QString kBandDetail = QStringLiteral("detail");
const QString kBandBottom = QStringLiteral("bottom");
const QString kBandTitle = QStringLiteral("title");
const QString kBandSubtotal = QStringLiteral("subtotal");

// "TypLine" of the order lines printed as headings.
const QString kTitleLine = QStringLiteral("t");
const QString kDescriptionLine = QStringLiteral("d");

const QString kTotalPattern = QStringLiteral("#,0.00");
// Without thousand separators, because CentsProduct hands the text straight back to TextToNumber
// and strips nothing first.
const QString kCentsPattern = QStringLiteral("#.00");

// The detail placeholders and the sheet fields that fill them, in log order.
struct TDetailField {
    const char16_t *placeholder;
    const QString &field;
};
// The eight [C…] names repeat fields that also have a spelled-out name, so a template may use
// either. Quantity, Price and LongText have the spelled-out name only.
const TDetailField kDetailFields[] = {
    {u"[C1]", SheetFields::Position},       {u"[C2]", SheetFields::Description1},
    {u"[C3]", SheetFields::Unit},           {u"[C4]", SheetFields::Time},
    {u"[C5]", SheetFields::Loehne},         {u"[C6]", SheetFields::Stoffe},
    {u"[C7]", SheetFields::Geraete},        {u"[C8]", SheetFields::Sonstiges},
    {u"[Position]", SheetFields::Position}, {u"[Bezeichnung]", SheetFields::Description1},
    {u"[Einheit]", SheetFields::Unit},      {u"[Menge]", SheetFields::Quantity},
    {u"[Zeitansatz]", SheetFields::Time},   {u"[Löhne]", SheetFields::Loehne},
    {u"[Stoffe]", SheetFields::Stoffe},     {u"[Geräte]", SheetFields::Geraete},
    {u"[Sonstiges]", SheetFields::Sonstiges}, {u"[Preis]", SheetFields::Price},
    {u"[Langtext]", SheetFields::LongText},
};

const QString kLineTotalName = QStringLiteral("Gesamtpreis");
const QString kOrderTotalName = QStringLiteral("AUFTRAGSSUMME");

// Bands of the printout also know the order, the date and the totals of a
// line and of the order; these are not band values, so they do not appear in
// the placeholder list.
class TPrintoutBand : public TJSBand {
public:
    TPrintoutBand(const QString &name, const TPrintoutOrder &order, const QString &date)
        : TJSBand(name), m_order(order), m_date(date)
    {
    }

    QString LookupValue(const QString &name, bool &rich) const override
    {
        // Band values are stored with their brackets, but names are looked up without them. A
        // stored value wins over a computed one of the same name.
        const QString key = u'[' + name + u']';
        for (const TItemData &item : values)
            if (item.name == key)
                return TJSBand::LookupValue(name, rich);
        if (name == QLatin1String("AUFTRAG"))
            return m_order.Heading();
        if (name == QLatin1String("ANSCHRIFT"))
            return m_order.address;
        if (name == QLatin1String("AUFTRAGSNAME"))
            return m_order.printName;
        if (name == QLatin1String("DATUM"))
            return m_date;
        // Only a band that holds [Preis] has a line total; elsewhere the name falls through to the
        // empty result.
        if (name == kLineTotalName && hasValue(QStringLiteral("[Preis]")))
            return PrintoutLineTotal(value(u"Menge"), value(u"Preis"));
        // An alias of [SUMME_PREIS], which the callback adds to the bands that carry totals.
        if (name == kOrderTotalName)
            return value(u"SUMME_PREIS");
        return {};
    }

private:
    bool hasValue(const QString &key) const
    {
        return std::any_of(values.begin(), values.end(), [&](const TItemData &item) { return item.name == key; });
    }
    QString value(const char16_t *bareName) const
    {
        // The base lookup's rich flag ends here, so the caller's flag stays as it was for a
        // computed name.
        bool rich = false;
        return TJSBand::LookupValue(QString::fromUtf16(bareName), rich);
    }

    // A copy for each band, so a band does not depend on the lifetime of the order it was made
    // from.
    TPrintoutOrder m_order;
    QString m_date;
};

// Quantity × price rounded to cents, as the price total adds it.
double CentsProduct(double quantity, double price)
{
    // Rounding goes through the text form so that sums add what a line shows. Two lines of 3 ×
    // 1.111 give 3.33 each and 6.66 together; unrounded they would add to 6.666 and print as 6.67.
    return TextToNumber(FormatNumber(kCentsPattern, quantity * price));
}

// Prints the order's headings between the detail rows and closes each
// title's section with its subtotal. Values of the first print of each band
// go to log.
class THeadingPrinter {
public:
    THeadingPrinter(TJSReport &report, TJSBand *title, TJSBand *subtotal, const QList<TPrintoutHeading> &headings,
                    QStringList &log)
        : m_report(report), m_title(title), m_subtotal(subtotal), m_headings(headings), m_log(log)
    {
    }

    // Before the sheet row taken from the order's line orgRow: every heading
    // of an earlier line not printed yet. A row without a line number moves
    // nothing.
    void BeforeRow(const QString &orgRow)
    {
        bool ok = false;
        const int line = orgRow.toInt(&ok);
        while (ok && m_next < m_headings.size() && m_headings[m_next].row < line)
            Print(m_headings[m_next++]);
    }

    void AfterRow(double lineTotal)
    {
        // Call this after BeforeRow of the same row: a title printed there closes the old section,
        // and the amount must count towards the new one.
        m_sum += lineTotal;
        ++m_rows;
    }

    // After the last row: the headings left, then the last subtotal.
    void Finish()
    {
        while (m_next < m_headings.size())
            Print(m_headings[m_next++]);
        CloseSection();
    }

private:
    void Print(const TPrintoutHeading &heading)
    {
        // Only a title ends a section; a note prints inside the open one. The old subtotal must
        // come out before m_open moves on, as it prints the old title's position and text.
        if (heading.title) {
            CloseSection();
            m_open = &heading;
        }
        // Without a title band nothing is printed here, but the section is already open, so its
        // subtotal can still follow.
        if (!m_title)
            return;
        m_title->ClearValues();
        QStringList *log = m_titleLogged ? nullptr : &m_log;
        m_titleLogged = true;
        // One template serves both kinds: a title fills [Titelposition] and [Titel], a note fills
        // [Hinweis]. The names that do not apply are added with empty text.
        m_title->AddValue(QStringLiteral("[Titelposition]"), heading.title ? heading.position : QString(), log);
        m_title->AddValue(QStringLiteral("[Titel]"), heading.title ? heading.text : QString(), log);
        m_title->AddValue(QStringLiteral("[Hinweis]"), heading.title ? QString() : heading.text, log);
        m_title->AddValue(QStringLiteral("[Langtext]"), heading.longText, log);
        m_report.PrintBand(m_title, TJSReport::TBandJoin::WithNext);
    }

    void CloseSection()
    {
        // A title followed directly by the next title gets no subtotal. Rows are counted instead
        // of testing the sum, so a section whose rows add up to zero still shows one.
        if (m_open && m_rows > 0 && m_subtotal) {
            m_subtotal->ClearValues();
            QStringList *log = m_subtotalLogged ? nullptr : &m_log;
            m_subtotalLogged = true;
            m_subtotal->AddValue(QStringLiteral("[Titelposition]"), m_open->position, log);
            m_subtotal->AddValue(QStringLiteral("[Titel]"), m_open->text, log);
            m_subtotal->AddValue(QStringLiteral("[Zwischensumme]"), FormatNumber(kTotalPattern, double(m_sum)), log);
            m_report.PrintBand(m_subtotal, TJSReport::TBandJoin::WithPrevious);
        }
        // Reset even when nothing was printed: rows before the first title would otherwise enter
        // that title's subtotal.
        m_open = nullptr;
        m_sum = 0;
        m_rows = 0;
    }

    TJSReport &m_report;
    TJSBand *m_title;
    TJSBand *m_subtotal;
    // m_open points into this list, so it must outlive the printer and stay unchanged while rows
    // print.
    const QList<TPrintoutHeading> &m_headings;
    QStringList &m_log;
    qsizetype m_next = 0;
    const TPrintoutHeading *m_open = nullptr;
    long double m_sum = 0; // as the order total adds its line totals
    int m_rows = 0;
    bool m_titleLogged = false;
    bool m_subtotalLogged = false;
};

} // namespace

// Cells hold display text, so thousand separators are removed before the number is read.
double SheetNumber(const QString &cellText)
{
    return TextToNumber(StripThousandSeparators(cellText));
}

TPrintoutTotals ComputePrintoutTotals(const TPrintoutSheet &sheet)
{
    TPrintoutTotals t;
    for (int row = 1; row <= sheet.DataRowCount(); ++row) {
        using namespace SheetFields;
        // Sheet rows count from 1. Only the price is multiplied by the quantity; the other columns
        // are added as their cells stand.
        t.price += CentsProduct(SheetNumber(sheet.Cell(Quantity, row)), SheetNumber(sheet.Cell(Price, row)));
        t.time += SheetNumber(sheet.Cell(Time, row));
        t.wages += SheetNumber(sheet.Cell(Loehne, row));
        t.materials += SheetNumber(sheet.Cell(Stoffe, row));
        t.equipment += SheetNumber(sheet.Cell(Geraete, row));
        t.other += SheetNumber(sheet.Cell(Sonstiges, row));
    }
    return t;
}

QString TPrintoutOrder::Heading() const
{
    // With one part missing the other stands alone, without the separating blanks; with both
    // missing the result is empty, which Title tests for.
    if (address.isEmpty() || printName.isEmpty())
        return address + printName;
    return address + QStringLiteral("  ") + printName;
}

QString TPrintoutOrder::Title() const
{
    const QString heading = Heading();
    if (!heading.isEmpty())
        return heading;
    const QString word = QStringLiteral("Kalkulation");
    return luid.isEmpty() ? word : word + u' ' + luid;
}

TPrintoutOrder PrintoutOrderOf(const TKXCustomJSON *order)
{
    TPrintoutOrder result;
    // No order gives an empty result: no headings, and a title of just "Kalkulation".
    if (!order)
        return result;
    result.printName = order->MemberText(OrderMembers::PrintName);
    result.luid = order->MemberText(OrderMembers::LUID);
    const TKXCustomJSON *address = order->Member(OrderMembers::Adress);
    // An address is used only when there is exactly one; with none or several the heading consists
    // of the print name.
    if (address && address->ItemCount() == 1 && address->GetItem(0))
        result.address = address->GetItem(0)->MemberText(OrderMembers::AdressSmart);
    const TKXCustomJSON *parts = order->Member(OrderMembers::Parts);
    for (qsizetype i = 0; parts && i < parts->ItemCount(); ++i) {
        const TKXCustomJSON *part = parts->GetItem(i);
        if (!part)
            continue;
        const QString kind = part->MemberText(OrderMembers::TypLine);
        if (kind != kTitleLine && kind != kDescriptionLine)
            continue;
        // The order of the parts is kept, as BeforeRow relies on it. A line number that cannot be
        // read becomes 0, so that heading comes before the next row with a positive line number
        // and does not hold back those behind it.
        result.headings.append({part->MemberText(OrderMembers::Row).toInt(), kind == kTitleLine,
                                part->MemberText(OrderMembers::Position),
                                part->MemberText(OrderMembers::Description1),
                                part->MemberText(OrderMembers::LongText)});
    }
    return result;
}

QString PrintoutLineTotal(const QString &quantity, const QString &price)
{
    return FormatNumber(kTotalPattern, CentsProduct(SheetNumber(quantity), SheetNumber(price)));
}

void BuildCalculationPrintout(const TPrintoutSheet &sheet, const QString &dbPath, QByteArray &output,
                              QStringList &printLines, const TPrintoutOrder &order, const QString &installDir)
{
    TBusyCursor busy;
    // The list is emptied on every way out, exceptions included; its contents are needed only
    // until they are saved below.
    const auto clearLog = qScopeGuard([&printLines] { printLines.clear(); });
    printLines.clear();

    TJSReport report;
    const QString date = ReportDate(QDate::currentDate());
    // Set before the templates are added, so that their bands can answer the order's names. The
    // captured date and order stay alive until the report has run.
    report.BandClass = [&](const QString &name) { return std::make_unique<TPrintoutBand>(name, order, date); };
    // Without the host's data folder the master copies serve as they are;
    // nothing is copied or written anywhere else.
    const bool dataFolder = HasDataFolder(dbPath);
    const auto templateFile = [&](const QString &name) {
        if (dataFolder)
            return ProvideDataFile(dbPath, name, installDir);
        return IncludeBackslash(QDir::toNativeSeparators(installDir.isEmpty() ? GetInstallDir() : installDir)) + name;
    };
    report.AddBandFromFile(kBandDetailHeader, templateFile(kTemplateDetailHeader));
    report.AddBandFromFile(kBandDetail, templateFile(kTemplateDetail));
    report.AddBandFromFile(kBandBottom, templateFile(kTemplateBottom));
    // Printed by the detail band between its rows, only for orders with
    // headings: an order without them needs neither template.
    TJSBand *title = nullptr;
    TJSBand *subtotal = nullptr;
    if (!order.headings.isEmpty()) {
        title = report.AddBandFromFile(kBandTitle, templateFile(kTemplateTitle));
        subtotal = report.AddBandFromFile(kBandSubtotal, templateFile(kTemplateSubtotal));
    }
    // Kept apart during the run and appended afterwards, so the heading placeholders do not land
    // among those of the detail rows.
    QStringList headingLog;

    report.RunReport(kReportFormatRVF, output, [&](TJSReport &r, TJSBand &band) {
        const int rows = sheet.DataRowCount();
        // These two are printed from within the detail band and must not appear again on their
        // own.
        if (&band == title || &band == subtotal)
            return;
        if (band.name == kBandDetail) {
            THeadingPrinter headings(r, title, subtotal, order.headings, headingLog);
            for (int row = 1; row <= rows; ++row) {
                headings.BeforeRow(sheet.Cell(SheetFields::OrgRow, row));
                band.ClearValues();
                // The first row alone is logged, giving one sample value for each placeholder.
                QStringList *log = row == 1 ? &printLines : nullptr;
                for (const TDetailField &f : kDetailFields)
                    band.AddValue(QString::fromUtf16(f.placeholder), sheet.Cell(f.field, row),
                                  log);
                r.PrintBand();
                headings.AfterRow(CentsProduct(SheetNumber(sheet.Cell(QStringLiteral("Quantity"), row)),
                                               SheetNumber(sheet.Cell(QStringLiteral("Price"), row))));
            }
            // Also runs for a sheet without rows: the headings still print, but no subtotal does.
            headings.Finish();
            return;
        }
        // Both the header and the bottom band get the totals, so either template can show the
        // order total.
        const TPrintoutTotals t = ComputePrintoutTotals(sheet);
        band.ClearValues();
        auto total = [](long double v) { return FormatNumber(kTotalPattern, double(v)); };
        band.AddValue(QStringLiteral("[SUMME_PREIS]"), total(t.price), &printLines);
        band.AddValue(QStringLiteral("[SUMME_ZEIT]"), total(t.time), &printLines);
        band.AddValue(QStringLiteral("[SUMME_LÖHNE]"), total(t.wages), &printLines);
        band.AddValue(QStringLiteral("[SUMME_STOFFE]"), total(t.materials), &printLines);
        band.AddValue(QStringLiteral("[SUMME_GERÄTE]"), total(t.equipment), &printLines);
        band.AddValue(QStringLiteral("[SUMME_SONSTIGES]"), total(t.other), &printLines);
        r.PrintBand();
    });
    printLines.append(headingLog);
    // Needs the finished document, so it follows RunReport.
    output = WithRVFTitle(output, order.Title());
    if (dataFolder)
        SaveListRetry(printLines, GetDataDir(dbPath) + kPlaceholderListFile);
}
