#include "report/UCalcPrintout.h"

#include "files/AFileUtil.h"
#include "files/UFolders.h"
#include "files/UPaths.h"
#include "files/xCursor.h"
#include "report/URVReporter.h"
#include "text/UTextUtil.h"

#include <QDate>
#include <QDir>
#include <QLocale>

namespace {

const QString kBandDetailHeader = QStringLiteral("detailheader");
const QString kBandDetail = QStringLiteral("detail");
const QString kBandBottom = QStringLiteral("bottom");

const QString kTotalPattern = QStringLiteral("#,0.00");
const QString kCentsPattern = QStringLiteral("#.00");

// The detail placeholders and the sheet fields that fill them, in log order.
struct TDetailField {
    const char16_t *placeholder;
    const char16_t *field;
};
constexpr TDetailField kDetailFields[] = {
    {u"[C1]", u"Position"},         {u"[C2]", u"Description1"}, {u"[C3]", u"Unit"},
    {u"[C4]", u"TIME"},             {u"[C5]", u"LÖHNE"},        {u"[C6]", u"STOFFE"},
    {u"[C7]", u"GERÄTE"},           {u"[C8]", u"SONSTIGES"},    {u"[Position]", u"Position"},
    {u"[Bezeichnung]", u"Description1"}, {u"[Einheit]", u"Unit"}, {u"[Menge]", u"Quantity"},
    {u"[Zeitansatz]", u"TIME"},     {u"[Löhne]", u"LÖHNE"},     {u"[Stoffe]", u"STOFFE"},
    {u"[Geräte]", u"GERÄTE"},       {u"[Sonstiges]", u"SONSTIGES"}, {u"[Preis]", u"Price"},
};

// Bands of the printout also know the order's caption and the date; these
// are not band values, so they do not appear in the placeholder list.
class TPrintoutBand : public TJSBand {
public:
    TPrintoutBand(const QString &name, const QString &caption, const QString &date)
        : TJSBand(name), m_caption(caption), m_date(date)
    {
    }

    QString LookupValue(const QString &name, bool &rich) const override
    {
        const QString key = u'[' + name + u']';
        for (const TItemData &item : values)
            if (item.name == key)
                return TJSBand::LookupValue(name, rich);
        if (name == QLatin1String("AUFTRAG"))
            return m_caption;
        if (name == QLatin1String("DATUM"))
            return m_date;
        return {};
    }

private:
    QString m_caption;
    QString m_date;
};

} // namespace

double SheetNumber(const QString &cellText)
{
    return TextToNumber(StripThousandSeparators(cellText));
}

TPrintoutTotals ComputePrintoutTotals(const TPrintoutSheet &sheet)
{
    TPrintoutTotals t;
    for (int row = 1; row <= sheet.DataRowCount(); ++row) {
        const double product = SheetNumber(sheet.Cell(QStringLiteral("Quantity"), row))
                               * SheetNumber(sheet.Cell(QStringLiteral("Price"), row));
        t.price += TextToNumber(FormatNumber(kCentsPattern, product));
        t.time += SheetNumber(sheet.Cell(QStringLiteral("TIME"), row));
        t.wages += SheetNumber(sheet.Cell(QStringLiteral("LÖHNE"), row));
        t.materials += SheetNumber(sheet.Cell(QStringLiteral("STOFFE"), row));
        t.equipment += SheetNumber(sheet.Cell(QStringLiteral("GERÄTE"), row));
        t.other += SheetNumber(sheet.Cell(QStringLiteral("SONSTIGES"), row));
    }
    return t;
}

void BuildCalculationPrintout(const TPrintoutSheet &sheet, const QString &dbPath, QByteArray &output,
                              QStringList &printLines, const QString &caption, const QString &installDir)
{
    TBusyCursor busy;
    struct TClearLog {
        QStringList &lines;
        ~TClearLog() { lines.clear(); }
    } clearLog{printLines};
    printLines.clear();

    TJSReport report;
    const QString date = QLocale().toString(QDate::currentDate(), QLocale::ShortFormat);
    report.BandClass = [&](const QString &name) { return std::make_unique<TPrintoutBand>(name, caption, date); };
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

    report.RunReport(kReportFormatRVF, output, [&](TJSReport &r, TJSBand &band) {
        const int rows = sheet.DataRowCount();
        if (band.name == kBandDetail) {
            for (int row = 1; row <= rows; ++row) {
                band.ClearValues();
                QStringList *log = row == 1 ? &printLines : nullptr;
                for (const TDetailField &f : kDetailFields)
                    band.AddValue(QString::fromUtf16(f.placeholder), sheet.Cell(QString::fromUtf16(f.field), row),
                                  log);
                r.PrintBand();
            }
            return;
        }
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
    if (dataFolder)
        SaveListRetry(printLines, GetDataDir(dbPath) + kPlaceholderListFile);
}
