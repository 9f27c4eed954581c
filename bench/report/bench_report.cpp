// The calculation printout for 100 and 1 000 sheet rows: building the
// document from the templates, and exporting it to PDF. The larger should
// cost no more than about eleven times the smaller.

#include "files/UFolders.h"
#include "report/UCalcPrintout.h"
#include "report/URVDocument.h"
#include "report/URVPages.h"
#include "text/UTextUtil.h"

#include <QGuiApplication>
#include <QLocale>
#include <QTemporaryDir>
#include <QTextDocument>

#include <benchmark/benchmark.h>

namespace {

class TBenchSheet : public TPrintoutSheet {
public:
    explicit TBenchSheet(int rows) : m_rows(rows) {}
    int DataRowCount() const override { return m_rows; }
    QString Cell(const QString &field, int row) const override
    {
        const QString f = field.toUpper();
        if (f == QLatin1String("POSITION"))
            return QStringLiteral("01.%1").arg(row * 10, 4, 10, QLatin1Char('0'));
        if (f == QLatin1String("DESCRIPTION1"))
            return QStringLiteral("Mauerwerk aus Kalksandstein, Wanddicke 17,5 cm, Position %1").arg(row);
        if (f == QLatin1String("QUANTITY"))
            return FormatNumber(u"#.0,00", 12.5 + row);
        if (f == QLatin1String("UNIT"))
            return QStringLiteral("m²");
        if (f == QLatin1String("PRICE"))
            return FormatNumber(u"#,0.00", 48.9 + row % 17);
        return FormatNumber(u"#,0.00", 3.25 * (row % 11));
    }

private:
    int m_rows;
};

const TPrintoutOrder kOrder{QStringLiteral("Familie Becker, Lindenweg 12, 74072 Heilbronn"), QStringLiteral("Auftrag")};

QString InstallDir()
{
    return GetInstallDir();
}

void BM_BuildPrintout(benchmark::State &state)
{
    QTemporaryDir db;
    const TBenchSheet sheet(int(state.range(0)));
    for (auto _ : state) {
        QByteArray rvf;
        QStringList log;
        BuildCalculationPrintout(sheet, db.path(), rvf, log, kOrder, InstallDir());
        benchmark::DoNotOptimize(rvf.size());
    }
}

void BM_BuildAndExportPdf(benchmark::State &state)
{
    QTemporaryDir db;
    const TBenchSheet sheet(int(state.range(0)));
    THFInfo upper, lower;
    upper.text = QStringLiteral(" &p von &P");
    for (auto _ : state) {
        QByteArray rvf;
        QStringList log;
        BuildCalculationPrintout(sheet, db.path(), rvf, log, kOrder, InstallDir());
        QTextDocument doc;
        LoadRVF(doc, rvf);
        ExportReportPDF(doc, db.filePath(QStringLiteral("druck.pdf")), upper, lower);
    }
}

} // namespace

BENCHMARK(BM_BuildPrintout)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildAndExportPdf)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
