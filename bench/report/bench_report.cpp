// The calculation printout at 100, 1 000 and 5 000 sheet rows, by the two
// paths a user takes:
//   headless   building the document from the templates and writing the PDF,
//              as "kalk-tool print" does ("build + PDF");
//   window     building it, opening the output window until its whole
//              document is laid out ("window open"), then exporting the PDF
//              from the window ("window export"); "window" is the sum.
// Goals: 1 000 rows build + PDF within 1.5 s; each path linear (5 000 rows
// cost at most 5.5 times 1 000); the window path within 1.2 times the
// headless one in time and twice its peak memory.
//
// Each path and size runs in a process of its own, so its peak resident
// memory (RSS) is its own. Every case runs several times after a warm-up on
// the smallest size and the fastest run counts: other work on a shared
// machine only ever adds time, so the minimum is the stable figure.
//
//   bench_report [--repetitions N]
//   bench_report --path headless|window --rows N [--repetitions N] [--pdf FILE] [--rvf FILE]
//     one process's part; --pdf keeps its last PDF there and --rvf its last
//     printout as built, to compare outputs

#include "files/UFolders.h"
#include "report/UCalcPrintout.h"
#include "report/URVDataGrid.h"
#include "report/URVDocument.h"
#include "report/URVPages.h"
#include "text/UTextUtil.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>
#include <map>

namespace {

constexpr int kSizes[] = {100, 1000, 5000};
constexpr int kWarmUpRows = 100;
constexpr int kRatioFrom = 1000;
constexpr int kRatioTo = 5000;
constexpr double kLinearGoal = 5.5;        // 1 000 → 5 000 rows
constexpr double kHeadlessGoalMs = 1500.0; // 1 000 rows build + PDF
constexpr double kWindowTimeGoal = 1.2;    // window path / headless path
constexpr double kWindowMemoryGoal = 2.0;
constexpr int kDefaultRepetitions = 3;
constexpr double kMillisPerSecond = 1000.0;
constexpr double kNanosPerMilli = 1e6;
constexpr double kKilobytesPerMegabyte = 1024.0;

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

// The process's peak resident memory so far, in megabytes.
double PeakRssMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / kKilobytesPerMegabyte; // kilobytes on Linux
}

struct TTimes {
    double cpu = std::numeric_limits<double>::max();
    double wall = std::numeric_limits<double>::max();

    void Add(double cpuMs, double wallMs)
    {
        cpu = std::min(cpu, cpuMs);
        wall = std::min(wall, wallMs);
    }
};

// Times one run of a step.
template <class F>
void Measure(TTimes &best, F &&step)
{
    QElapsedTimer wall;
    wall.start();
    const double cpu = CpuMillis();
    step();
    best.Add(CpuMillis() - cpu, double(wall.nsecsElapsed()) / kNanosPerMilli);
}

struct TRun {
    QTemporaryDir db;
    QString installDir = GetInstallDir();
    QString pdf = db.filePath(QStringLiteral("druck.pdf"));

    QByteArray Build(const TBenchSheet &sheet)
    {
        QByteArray rvf;
        QStringList log;
        BuildCalculationPrintout(sheet, db.path(), rvf, log, kOrder, installDir);
        return rvf;
    }
};

// One process's part: prints "name cpu wall" lines, then "peak rss".
int RunPath(const QString &path, int rows, int repetitions, const QString &keptPdf, const QString &keptRvf)
{
    TRun run;
    QByteArray lastRvf;
    const auto keep = qScopeGuard([&] {
        if (!keptPdf.isEmpty()) {
            QFile::remove(keptPdf);
            QFile::copy(run.pdf, keptPdf);
        }
        if (!keptRvf.isEmpty()) {
            QFile file(keptRvf);
            if (file.open(QIODevice::WriteOnly))
                file.write(lastRvf);
        }
    });
    const TBenchSheet warmUp(kWarmUpRows), sheet(rows);
    if (path == QLatin1String("headless")) {
        THFInfo upper, lower;
        upper.text = kPageNumberText;
        auto once = [&](const TBenchSheet &s, TTimes &build, TTimes &total) {
            QByteArray rvf;
            Measure(total, [&] {
                Measure(build, [&] { rvf = run.Build(s); });
                ExportReportPDF(rvf, run.pdf, upper, lower);
                lastRvf = rvf;
            });
        };
        TTimes build, total, ignored;
        once(warmUp, ignored, ignored); // warms fonts and caches up
        for (int r = 0; r < repetitions; ++r)
            once(sheet, build, total);
        std::printf("build %f %f\nbuild+PDF %f %f\n", build.cpu, build.wall, total.cpu, total.wall);
    } else {
        qputenv(kNoViewerVariable, "1");
        auto once = [&](const TBenchSheet &s, TTimes &open, TTimes &exported, TTimes &total) {
            TRVOutPutFrm form;
            form.SettingsFolder = run.db.path();
            Measure(total, [&] {
                Measure(open, [&] {
                    lastRvf = run.Build(s);
                    form.LoadDocument(lastRvf);
                    form.show();
                    QCoreApplication::processEvents();
                    // The window is usable now and adds the rest in steps;
                    // the benchmark has all of it added and laid out, as a
                    // user going to the end would.
                    while (form.Loading())
                        QCoreApplication::processEvents();
                    form.RV->document()->pageCount();
                    QCoreApplication::processEvents();
                });
                Measure(exported, [&] { form.ExportTo(run.pdf); });
            });
        };
        TTimes open, exported, total, ignored;
        once(warmUp, ignored, ignored, ignored);
        for (int r = 0; r < repetitions; ++r)
            once(sheet, open, exported, total);
        std::printf("window-open %f %f\nwindow-export %f %f\nwindow %f %f\n", open.cpu, open.wall, exported.cpu,
                    exported.wall, total.cpu, total.wall);
    }
    std::printf("peak-rss %f\n", PeakRssMegabytes());
    return 0;
}

struct TFigure {
    double cpu = 0, wall = 0;
};
// Per path and size: the figures by case name, and the peak memory.
struct TPathResult {
    std::map<QString, TFigure> cases;
    double rss = 0;
};

TPathResult RunChild(const QString &path, int rows, int repetitions)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--path"), path, QStringLiteral("--rows"), QString::number(rows),
                 QStringLiteral("--repetitions"), QString::number(repetitions)});
    child.waitForFinished(-1);
    TPathResult result;
    const QStringList lines = QString::fromLocal8Bit(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QStringList f = line.split(u' ');
        if (f.size() == 2 && f[0] == QLatin1String("peak-rss"))
            result.rss = f[1].toDouble();
        else if (f.size() == 3)
            result.cases[f[0]] = {f[1].toDouble(), f[2].toDouble()};
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 || result.cases.empty()) {
        std::fprintf(stderr, "bench_report: the %s run at %d rows failed\n", qPrintable(path), rows);
        std::exit(1);
    }
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    int repetitions = kDefaultRepetitions;
    int rows = 0;
    QString path, keptPdf, keptRvf;
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--repetitions") == 0)
            repetitions = std::max(1, atoi(argv[i + 1]));
        else if (qstrcmp(argv[i], "--rows") == 0)
            rows = std::max(1, atoi(argv[i + 1]));
        else if (qstrcmp(argv[i], "--path") == 0)
            path = QString::fromLocal8Bit(argv[i + 1]);
        else if (qstrcmp(argv[i], "--pdf") == 0)
            keptPdf = QString::fromLocal8Bit(argv[i + 1]);
        else if (qstrcmp(argv[i], "--rvf") == 0)
            keptRvf = QString::fromLocal8Bit(argv[i + 1]);
    }
    if (!path.isEmpty())
        return RunPath(path, rows > 0 ? rows : kRatioFrom, repetitions, keptPdf, keptRvf);

    std::map<int, TPathResult> headless, window;
    for (int size : kSizes) {
        headless[size] = RunChild(QStringLiteral("headless"), size, repetitions);
        window[size] = RunChild(QStringLiteral("window"), size, repetitions);
    }

    std::printf("Fastest of %d runs, each path and size in a process of its own: wall ms (CPU ms)\n", repetitions);
    std::printf("%-14s", "case");
    for (int size : kSizes)
        std::printf(" %19d", size);
    std::printf(" %8s\n", "ratio");
    auto row = [&](const char *label, std::map<int, TPathResult> &results, const char *name) {
        std::printf("%-14s", label);
        for (int size : kSizes) {
            const TFigure &f = results[size].cases[QString::fromLatin1(name)];
            std::printf(" %9.1f (%7.1f)", f.wall, f.cpu);
        }
        const double ratio = results[kRatioTo].cases[QString::fromLatin1(name)].wall
                             / results[kRatioFrom].cases[QString::fromLatin1(name)].wall;
        std::printf(" %8.2f%s\n", ratio, ratio <= kLinearGoal ? "" : "  not linear");
    };
    row("build", headless, "build");
    row("build + PDF", headless, "build+PDF");
    row("window open", window, "window-open");
    row("window export", window, "window-export");
    row("window", window, "window");
    std::printf("%-14s", "peak RSS MB");
    for (int size : kSizes)
        std::printf(" %9.1f /%8.1f", headless[size].rss, window[size].rss);
    std::printf("   (headless / window)\n\n");

    const double headless1000 = headless[kRatioFrom].cases[QStringLiteral("build+PDF")].wall;
    std::printf("1 000 rows build + PDF: %.0f ms (goal %.0f ms)%s\n", headless1000, kHeadlessGoalMs,
                headless1000 <= kHeadlessGoalMs ? "" : "  over the goal");
    for (int size : kSizes) {
        const double time =
            window[size].cases[QStringLiteral("window")].wall / headless[size].cases[QStringLiteral("build+PDF")].wall;
        const double memory = window[size].rss / headless[size].rss;
        std::printf("%5d rows window / headless: time %.2f (goal %.1f), memory %.2f (goal %.1f)%s\n", size, time,
                    kWindowTimeGoal, memory, kWindowMemoryGoal,
                    time <= kWindowTimeGoal && memory <= kWindowMemoryGoal ? "" : "  over the goal");
    }
    return 0;
}
