// The calculation printout for 100 and 1 000 sheet rows: building the
// document from the templates ("build"), building it and writing the PDF as
// "kalk-tool print" does ("build + PDF"), and writing the PDF from the output
// window's document ("window PDF"). The larger should cost no more than
// eleven times the smaller.
//
// Every case runs several times, alternating the two sizes, and the fastest
// run counts: other work on a shared machine only ever adds time, so the
// minimum is the stable figure. Both ratios come from the same run.
//
//   bench_report [--repetitions N]

#include "files/UFolders.h"
#include "report/UCalcPrintout.h"
#include "report/URVDocument.h"
#include "report/URVPages.h"
#include "text/UTextUtil.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLocale>
#include <QTemporaryDir>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>

namespace {

constexpr int kSmallRows = 100;
constexpr int kLargeRows = 1000;
constexpr double kRatioGoal = 11.0;
constexpr int kDefaultRepetitions = 5;
constexpr double kMillisPerSecond = 1000.0;
constexpr double kNanosPerMilli = 1e6;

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

const TPrintoutOrder kOrder{QStringLiteral("Familie Becker, Lindenweg 12, 74072 Heilbronn"), QStringLiteral("Auftrag"), {}};

// Process CPU time in milliseconds.
double CpuMillis()
{
    return double(std::clock()) * kMillisPerSecond / CLOCKS_PER_SEC;
}

struct TTimes {
    double cpu = std::numeric_limits<double>::max();
    double wall = std::numeric_limits<double>::max();
};

struct TCase {
    const char *name;
    std::function<void(const TBenchSheet &)> run;
    TTimes small, large;
};

void Measure(TCase &c, const TBenchSheet &sheet, TTimes &best)
{
    QElapsedTimer wall;
    wall.start();
    const double cpu = CpuMillis();
    c.run(sheet);
    best.cpu = std::min(best.cpu, CpuMillis() - cpu);
    best.wall = std::min(best.wall, double(wall.nsecsElapsed()) / kNanosPerMilli);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    int repetitions = kDefaultRepetitions;
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], "--repetitions") == 0)
            repetitions = std::max(1, atoi(argv[i + 1]));

    QTemporaryDir db;
    const QString installDir = GetInstallDir();
    const QString pdf = db.filePath(QStringLiteral("druck.pdf"));
    THFInfo upper, lower;
    upper.text = kPageNumberText;
    auto build = [&](const TBenchSheet &sheet) {
        QByteArray rvf;
        QStringList log;
        BuildCalculationPrintout(sheet, db.path(), rvf, log, kOrder, installDir);
        return rvf;
    };
    TCase cases[] = {
        {"build", [&](const TBenchSheet &sheet) { build(sheet); }, {}, {}},
        {"build + PDF", [&](const TBenchSheet &sheet) { ExportReportPDF(build(sheet), pdf, upper, lower); }, {}, {}},
        {"window PDF",
         [&](const TBenchSheet &sheet) {
             QTextDocument doc;
             LoadRVF(doc, build(sheet));
             ExportReportPDF(doc, pdf, upper, lower);
         },
         {},
         {}},
    };

    const TBenchSheet small(kSmallRows), large(kLargeRows);
    for (TCase &c : cases)
        c.run(small); // warms fonts and caches up
    for (int r = 0; r < repetitions; ++r) {
        for (TCase &c : cases) {
            Measure(c, small, c.small);
            Measure(c, large, c.large);
        }
    }

    std::printf("Fastest of %d runs (CPU ms, wall ms); goal: ratio <= %.0f\n", repetitions, kRatioGoal);
    std::printf("%-12s %10s %10s %10s %10s %10s %10s\n", "case", "cpu 100", "cpu 1000", "ratio", "wall 100",
                "wall 1000", "ratio");
    for (const TCase &c : cases) {
        const double cpuRatio = c.large.cpu / c.small.cpu;
        std::printf("%-12s %10.1f %10.1f %10.2f %10.1f %10.1f %10.2f%s\n", c.name, c.small.cpu, c.large.cpu, cpuRatio,
                    c.small.wall, c.large.wall, c.large.wall / c.small.wall,
                    cpuRatio <= kRatioGoal ? "" : "  over the goal");
    }
    return 0;
}
