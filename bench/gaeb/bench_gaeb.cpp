// kalk-tool's tender commands as a calculator runs them on a large tender:
// a request for bids of 5000 items (10 titles of 10 subtitles of 50 items)
// as an order document, and its priced bid with --auto against a memory of
// 100 000 stored calculations that know four in five of the items. Each
// command is timed as a whole process, from its start to its exit, with its
// peak memory; the goal is under a second each.

#include "BenchSupport.h"
#include "files/UFolders.h"
#include "memory/UDBBind.h"
#include "text/UErrors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

extern char **environ;

namespace {

constexpr int kTitles = 10;
constexpr int kSubtitles = 10;
constexpr int kItemsPerSubtitle = 50;
constexpr int kItems = kTitles * kSubtitles * kItemsPerSubtitle;
constexpr int kMemoryRows = 100000;
// Every fifth item is new to the memory; the others were calculated before.
constexpr int kNewEvery = 5;
constexpr int kKnownItems = kItems - kItems / kNewEvery;
// The known items' rows lie spread among the others, as years of hand-backs leave them.
constexpr int kKnownRowEvery = kMemoryRows / kKnownItems;
// Item numbers count in tens, as tenders leave room for items added later.
constexpr int kItemNumberStep = 10;
// GAEB quantities have three decimals.
constexpr int kQtyScale = 1000;
constexpr int kQtySpreadMilli = 480000;
constexpr int kQtyLeastMilli = 500;
constexpr int kQtyPrime = 7919;
// The material follows the work with a stride prime to both lists' sizes.
constexpr int kMaterialStride = 7;
constexpr int kTimeSpreadMinutes = 90;
constexpr int kWageSpreadEuros = 60;
constexpr int kMaterialSpreadEuros = 40;

constexpr int kRuns = 5;
constexpr double kGoalMs = 1000.0;
constexpr double kMsPerSecond = 1000.0;
constexpr double kKiBPerMiB = 1024.0;
constexpr double kUsPerSecond = 1e6;
constexpr int kExitOk = 0;

const QStringList kTrades = {
    QStringLiteral("Erdarbeiten"),      QStringLiteral("Mauerarbeiten"),   QStringLiteral("Beton- und Stahlbetonarbeiten"),
    QStringLiteral("Putzarbeiten"),     QStringLiteral("Estricharbeiten"), QStringLiteral("Fliesenarbeiten"),
    QStringLiteral("Malerarbeiten"),    QStringLiteral("Trockenbau"),      QStringLiteral("Dachdeckerarbeiten"),
    QStringLiteral("Tischlerarbeiten"),
};
const QStringList kWorks = {
    QStringLiteral("Mauerwerk"),     QStringLiteral("Innenputz"),        QStringLiteral("Zementestrich"),
    QStringLiteral("Wandfliesen"),   QStringLiteral("Anstrich"),         QStringLiteral("Stahlbetonwand"),
    QStringLiteral("Dämmung"),       QStringLiteral("Fassadengerüst"),   QStringLiteral("Holzfenster"),
    QStringLiteral("Stahlzarge"),    QStringLiteral("Filigrandecke"),    QStringLiteral("Außenputz"),
};
const QStringList kMaterials = {
    QStringLiteral("Kalksandstein 17,5 cm"), QStringLiteral("Kalkgips"),     QStringLiteral("CT-C25-F4"),
    QStringLiteral("Steinzeug 30/60"),       QStringLiteral("Silikatfarbe"), QStringLiteral("C25/30"),
    QStringLiteral("Mineralwolle 120 mm"),   QStringLiteral("Eiche"),        QStringLiteral("Ziegel 24 cm"),
    QStringLiteral("Kalkzement"),            QStringLiteral("XPS 100 mm"),
};
const QStringList kUnits = {QStringLiteral("m2"), QStringLiteral("m3"), QStringLiteral("m"),
                            QStringLiteral("St"), QStringLiteral("kg"), QStringLiteral("h")};

QString work(int i)
{
    return kWorks[i % kWorks.size()];
}

QString material(int i)
{
    return kMaterials[(i * kMaterialStride) % kMaterials.size()];
}

// Item i's short text, the description the memory knows it by.
QString itemShortText(int i)
{
    return QStringLiteral("%1 %2, Bauteil %3").arg(work(i), material(i)).arg(i + 1);
}

// A stored description no item of the tender has.
QString otherDescription(int k)
{
    return QStringLiteral("%1 %2, Altbau %3").arg(work(k), material(k)).arg(k + 1);
}

QString twoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString quantity(int i)
{
    const int milli = (i * kQtyPrime) % kQtySpreadMilli + kQtyLeastMilli;
    return QStringLiteral("%1.%2").arg(milli / kQtyScale).arg(milli % kQtyScale, 3, 10, QLatin1Char('0'));
}

void appendItem(QString &xml, int i, int number)
{
    const QString shortText = itemShortText(i);
    xml += QStringLiteral("<Item ID=\"ITEM_%1\" RNoPart=\"%2\">\n").arg(i + 1).arg(number, 4, 10, QLatin1Char('0'));
    xml += QStringLiteral("<Qty>%1</Qty>\n<QU>%2</QU>\n").arg(quantity(i), kUnits[i % kUnits.size()]);
    xml += QStringLiteral("<Description><CompleteText><DetailTxt><Text>\n"
                          "<p><span>%1 aus %2 herstellen,</span></p>\n"
                          "<p><span style=\"font-weight:bold;\">Ausführung</span><span> nach Herstellervorschrift, "
                          "Ebenheit nach DIN 18202,</span><br/><span>Anschlüsse an angrenzende Bauteile "
                          "dicht ausbilden.</span></p>\n"
                          "<p><span>Abrechnung nach Aufmaß, Bauteil %3.</span></p>\n"
                          "</Text></DetailTxt>\n"
                          "<OutlineText><OutlTxt><TextOutlTxt><p><span>%4</span></p></TextOutlTxt></OutlTxt>"
                          "</OutlineText></CompleteText></Description>\n</Item>\n")
               .arg(work(i), material(i))
               .arg(i + 1)
               .arg(shortText);
}

// The tender as GAEB DA XML 3.3, phase 83, laid out as the example tender of
// the tests is.
QByteArray tenderXml()
{
    QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<GAEB xmlns=\"http://www.gaeb.de/GAEB_DA_XML/DA83/3.3\">\n"
        "<GAEBInfo><Version>3.3</Version><VersDate>2021-05</VersDate><Date>2026-11-20</Date>"
        "<ProgSystem>Lastausschreibung</ProgSystem></GAEBInfo>\n"
        "<PrjInfo><NamePrj>Schulzentrum Nord</NamePrj><LblPrj>Neubau Schulzentrum Nord, Bauteile A bis K</LblPrj>"
        "<Cur>EUR</Cur><CurLbl>Euro</CurLbl></PrjInfo>\n"
        "<Award><DP>83</DP><AwardInfo><Cur>EUR</Cur></AwardInfo>\n"
        "<OWN><Address><Name1>Stadt Talheim</Name1><Street>Rathausplatz 1</Street><PCode>74388</PCode>"
        "<City>Talheim</City></Address></OWN>\n"
        "<BoQ ID=\"BOQ_SCHULE\"><BoQInfo><Name>LV 100</Name><LblBoQ>Rohbau und Ausbau</LblBoQ>"
        "<OutlCompl>AllTxt</OutlCompl>\n"
        "<BoQBkdn><Type>BoQLevel</Type><LblBoQBkdn>Titel</LblBoQBkdn><Length>2</Length><Num>Yes</Num></BoQBkdn>\n"
        "<BoQBkdn><Type>BoQLevel</Type><LblBoQBkdn>Untertitel</LblBoQBkdn><Length>2</Length><Num>Yes</Num></BoQBkdn>\n"
        "<BoQBkdn><Type>Item</Type><Length>4</Length><Num>Yes</Num></BoQBkdn>\n"
        "<NoUPComps>4</NoUPComps><LblUPComp1 Type=\"Wages\">Lohn</LblUPComp1>"
        "<LblUPComp2 Type=\"Materials\">Stoffe</LblUPComp2><LblUPComp3 Type=\"Plant\">Geräte</LblUPComp3>"
        "<LblUPComp4 Type=\"Miscellaneous\">Sonstiges</LblUPComp4><LblTime>h</LblTime>\n"
        "</BoQInfo>\n<BoQBody>\n");
    int i = 0;
    for (int t = 1; t <= kTitles; ++t) {
        xml += QStringLiteral("<BoQCtgy ID=\"CTGY_%1\" RNoPart=\"%1\"><LblTx><p><span>%2</span></p></LblTx>\n<BoQBody>\n")
                   .arg(twoDigits(t), kTrades[(t - 1) % kTrades.size()]);
        for (int s = 1; s <= kSubtitles; ++s) {
            xml += QStringLiteral("<BoQCtgy ID=\"CTGY_%1%2\" RNoPart=\"%2\"><LblTx><p><span>Bauteil %3</span></p>"
                                  "</LblTx>\n<BoQBody><Itemlist>\n")
                       .arg(twoDigits(t), twoDigits(s), QChar(static_cast<char16_t>(u'A' + s - 1)));
            for (int n = 1; n <= kItemsPerSubtitle; ++n, ++i)
                appendItem(xml, i, n * kItemNumberStep);
            xml += QStringLiteral("</Itemlist></BoQBody></BoQCtgy>\n");
        }
        xml += QStringLiteral("</BoQBody></BoQCtgy>\n");
    }
    xml += QStringLiteral("</BoQBody></BoQ></Award></GAEB>\n");
    return xml.toUtf8();
}

// One stored calculation item as the sheet hands it back: German number texts.
QString calculationItem(int k, const QString &description)
{
    return QStringLiteral("{\"TIME\":\"%1\",\"INT_TIME\":\"\",\"LÖHNE\":\"%2,50\",\"INT_LÖHNE\":\"\","
                          "\"STOFFE\":\"%3,20\",\"INT_STOFFE\":\"\",\"GERÄTE\":\"\",\"INT_GERÄTE\":\"\","
                          "\"SONSTIGES\":\"1,00\",\"INT_SONSTIGES\":\"\","
                          "\"HASH\":\"D41D8CD98F00B204E9800998ECF8427E\",\"INFOTEXT\":\"%4\"}")
        .arg(k % kTimeSpreadMinutes + 1)
        .arg(k % kWageSpreadEuros + 1)
        .arg(k % kMaterialSpreadEuros)
        .arg(description);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

QString readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

struct TChildRun {
    bool started = false;
    int exitCode = -1; // -1 when it did not exit normally
    double wallSeconds = 0;
    double cpuSeconds = 0;
    long peakKiB = 0;
};

double seconds(const timeval &t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / kUsPerSecond;
}

// kalk-tool with the arguments, standard output and error into the files;
// its own wall time, CPU time and peak resident memory (wait4 tells them for
// exactly this child).
TChildRun runTool(const QStringList &args, const QString &outFile, const QString &errFile)
{
    std::vector<QByteArray> words{QByteArray(KX_PROGRAM_DIR "/kalk-tool")};
    for (const QString &a : args)
        words.push_back(QFile::encodeName(a));
    std::vector<char *> argv;
    for (QByteArray &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const QByteArray out = QFile::encodeName(outFile);
    const QByteArray err = QFile::encodeName(errFile);
    constexpr mode_t kPrivate = 0600;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, kPrivate);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.constData(), O_WRONLY | O_CREAT | O_TRUNC, kPrivate);

    TChildRun run;
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return run;
    run.started = true;
    int status = 0;
    rusage usage{};
    pid_t waited = 0;
    do
        waited = wait4(pid, &status, 0, &usage);
    while (waited < 0 && errno == EINTR);
    run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (waited != pid)
        return run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.peakKiB = usage.ru_maxrss;
    return run;
}

// The tender, the data folder with the memory and the bidder, and one run of
// each command outside the timing: the order must come out, and the bid must
// price the known items, so the timed runs do the real work.
struct TTenderSetup {
    QTemporaryDir work;
    QString tender, data, order, bid, out, err;
    QStringList orderArgs, bidArgs;
    int priced = 0, items = 0, autoFilled = 0;
    QString error; // why the setup failed; empty when it worked

    TTenderSetup()
    {
        tender = work.filePath(QStringLiteral("LV.X83"));
        data = work.filePath(QStringLiteral("daten"));
        order = work.filePath(QStringLiteral("auftrag.json"));
        bid = work.filePath(QStringLiteral("LV.X84"));
        out = work.filePath(QStringLiteral("stdout.txt"));
        err = work.filePath(QStringLiteral("stderr.txt"));
        orderArgs = {QStringLiteral("gaeb"), QStringLiteral("order"), tender, QStringLiteral("--out"), order};
        bidArgs = {QStringLiteral("gaeb"), QStringLiteral("bid"),  tender, QStringLiteral("--data"),
                   data,                   QStringLiteral("--auto"), QStringLiteral("--out"), bid};
        try {
            error = prepare();
        } catch (const EKXError &e) {
            error = e.message();
        }
    }

    QString prepare()
    {
        if (!work.isValid() || !writeFile(tender, tenderXml()) || !QDir().mkpath(data))
            return QStringLiteral("Ausschreibung nicht geschrieben");
        if (const QString e = fillMemory(); !e.isEmpty())
            return e;
        // The bidder's address as an office keeps it, in the code page.
        if (!writeFile(GetDataDir(data) + QStringLiteral("Bieter.ini"),
                       "[Bieter]\r\nName1=Bau Mustermann GmbH\r\nStreet=Werkstra\xDF"
                       "e 3\r\nPCode=74072\r\nCity=Heilbronn\r\n"))
            return QStringLiteral("Bieter.ini nicht geschrieben");

        const TChildRun o = runTool(orderArgs, out, err);
        if (o.exitCode != kExitOk || QFileInfo(order).size() == 0)
            return QStringLiteral("gaeb order: %1").arg(readText(err));

        const TChildRun b = runTool(bidArgs, out, err);
        if (b.exitCode != kExitOk)
            return QStringLiteral("gaeb bid: %1").arg(readText(err));
        const QString summary = readText(out);
        static const QRegularExpression pricedLine(QStringLiteral("(\\d+) von (\\d+) Positionen mit Preis"));
        static const QRegularExpression filledLine(QStringLiteral("(\\d+) Positionen aus dem Kalkulationsgedächtnis"));
        const QRegularExpressionMatch p = pricedLine.match(summary);
        const QRegularExpressionMatch f = filledLine.match(summary);
        if (!p.hasMatch() || !f.hasMatch())
            return QStringLiteral("gaeb bid ohne Zusammenfassung: %1").arg(summary);
        priced = p.captured(1).toInt();
        items = p.captured(2).toInt();
        autoFilled = f.captured(1).toInt();
        if (items != kItems || priced != kKnownItems || autoFilled != kKnownItems)
            return QStringLiteral("gaeb bid hat %1 von %2 Positionen bepreist (%3 aus dem Gedächtnis), erwartet %4 "
                                  "von %5")
                .arg(priced)
                .arg(items)
                .arg(autoFilled)
                .arg(kKnownItems)
                .arg(kItems);
        return {};
    }

    // The memory as one hand-back of kMemoryRows rows; the known items' rows
    // every kKnownRowEvery-th.
    QString fillMemory()
    {
        QList<TStoreRow> rows;
        rows.reserve(kMemoryRows);
        int nextItem = 0;
        for (int k = 0; k < kMemoryRows; ++k) {
            while (nextItem < kItems && nextItem % kNewEvery == kNewEvery - 1)
                ++nextItem;
            const QString description =
                k % kKnownRowEvery == 0 && nextItem < kItems ? itemShortText(nextItem++) : otherDescription(k);
            rows.append({description, calculationItem(k, description)});
        }
        TDBBind memory;
        memory.OpenMemory(data);
        const TStoreResult stored = memory.StoreCalculations(QStringLiteral("LASTGEDAECHTNIS"), rows);
        if (stored.Stored != kMemoryRows)
            return QStringLiteral("Gedächtnis: %1 von %2 Zeilen gespeichert (%3)")
                .arg(stored.Stored)
                .arg(kMemoryRows)
                .arg(stored.Reason);
        return {};
    }
};

TTenderSetup &setup()
{
    static TTenderSetup s;
    return s;
}

// Runs the command kRuns times as a whole process; the figure is its mean
// wall time, beside the goal, its CPU time and its largest resident memory.
void timeCommand(benchmark::State &state, const QStringList &args)
{
    TTenderSetup &s = setup();
    if (!s.error.isEmpty()) {
        state.SkipWithError(s.error.toUtf8().constData());
        return;
    }
    double wall = 0;
    double cpu = 0;
    long peakKiB = 0;
    for (auto _ : state) {
        const TChildRun run = runTool(args, s.out, s.err);
        if (!run.started) {
            state.SkipWithError("kalk-tool startet nicht");
            break;
        }
        if (run.exitCode != kExitOk) {
            state.SkipWithError(QStringLiteral("kalk-tool: %1").arg(readText(s.err)).toUtf8().constData());
            break;
        }
        state.SetIterationTime(run.wallSeconds);
        wall += run.wallSeconds;
        cpu += run.cpuSeconds;
        peakKiB = std::max(peakKiB, run.peakKiB);
    }
    const double runs = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    const double meanMs = wall / runs * kMsPerSecond;
    state.counters["goal_ms"] = kGoalMs;
    state.counters["cpu_ms"] = cpu / runs * kMsPerSecond;
    state.counters["peak_MiB"] = static_cast<double>(peakKiB) / kKiBPerMiB;
    state.SetLabel(QStringLiteral("goal < %1 ms: %2").arg(kGoalMs).arg(meanMs < kGoalMs ? QLatin1String("met") : QLatin1String("MISSED")).toStdString());
    state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_GaebOrder(benchmark::State &state)
{
    timeCommand(state, setup().orderArgs);
}
BENCHMARK(BM_GaebOrder)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRuns);

void BM_GaebBidAuto(benchmark::State &state)
{
    timeCommand(state, setup().bidArgs);
    state.counters["priced"] = setup().priced;
    state.counters["fromMemory"] = setup().autoFilled;
}
BENCHMARK(BM_GaebBidAuto)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRuns);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return kxbench::runBenchmarks(argc, argv);
}
