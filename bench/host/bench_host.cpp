// Round trips against the substitute exchange service, run as its own
// process in a private runtime folder: one read command, and the hand-back of
// a 5 MB import document that the service parses and applies to its order.

#include "host/UClientCommon.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// Starts the exchange service as a child process on a generated order, waits for its ready
// message, then times a short read and a large write through the client functions. The order and
// the import document both take their parts from line(), so they describe the same rows with
// different prices. Service and client share one XDG_RUNTIME_DIR, which has to be set before the
// service starts so that the child inherits it. The write benchmark is registered in main, once
// its document exists.
constexpr int kParts = 5900;          // order lines, giving an import document of about 5 MB
constexpr int kLongTextChars = 560;   // per line
constexpr int kStartWaitMs = 10000;

QJsonObject line(int row)
{
    // The sentence has 66 characters. 560 / 66 is 8, which would give only 528, so one more repeat
    // is added and the 594 characters are cut back to 560.
    const QString longText = QStringLiteral("Mauerwerk aus Kalksandstein, Wanddicke 17,5 cm, Mörtelgruppe IIa. ")
                                 .repeated(kLongTextChars / 66 + 1)
                                 .left(kLongTextChars);
    // Row 123 gets position "1.23" and VOBROWUID=100123. Total is the product of the fixed
    // quantity and price: 12.5 × 58.9 = 736.25.
    return QJsonObject{{"Row", row},
                       {"TypLine", ""},
                       {"Position", QStringLiteral("%1.%2").arg(row / 100).arg(row % 100)},
                       {"Description1", QStringLiteral("Position %1 Mauerwerk KS").arg(row)},
                       {"Description2", ""},
                       {"Quantity", 12.5},
                       {"Unit", "m²"},
                       {"Price", 58.9},
                       {"User", QStringLiteral("VOBROWUID=%1\r\n").arg(100000 + row)},
                       {"LongText", longText},
                       {"Number", ""},
                       {"TaxRate", "19"},
                       {"DeliverNumber", ""},
                       {"SerialNumber", ""},
                       {"Rabatt", "0"},
                       {"L2", ""},
                       {"Total", "736,25"}};
}

QByteArray orderDocument()
{
    QJsonArray parts;
    for (int row = 1; row <= kParts; ++row)
        parts.append(line(row));
    const QJsonObject order{{"LUID", "BENCH-0001"}, {"PrintName", "Benchmark"}, {"Adress", QJsonArray{}}, {"Parts", parts}};
    return QJsonDocument(QJsonObject{{"Order", QJsonArray{order}}}).toJson(QJsonDocument::Compact);
}

// Reuses line() and changes what differs in an import: Row is dropped, and price and quantity
// become German text instead of numbers.
QString importDocument()
{
    QJsonArray parts;
    for (int row = 1; row <= kParts; ++row) {
        QJsonObject part = line(row);
        part.remove("Row");
        // insert() replaces the member already there. The two padded digits vary the price by row:
        // row 7 gives "61,07", row 5900 gives "61,00".
        part.insert("Price", QStringLiteral("61,%1").arg(row % 100, 2, 10, QLatin1Char('0')));
        part.insert("Quantity", "12,5");
        parts.append(part);
    }
    const QJsonObject order{{"Parts", parts}, {"Adress", QJsonArray{QJsonObject{}}}, {"NettoPrices", true},
                            {"TaxImport", false}, {"UpdateParts", false}, {"AppendMode", false}};
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"Order", QJsonArray{order}}, {"Description", ""}})
                                 .toJson(QJsonDocument::Compact));
}

void BM_ReadCommandRoundTrip(benchmark::State &state)
{
    for (auto _ : state) {
        const QString answer = ReadIPCValueSync(QStringLiteral("DBPATH"));
        if (answer.isEmpty()) {
            state.SkipWithError("no answer");
            // SkipWithError only marks the run as failed; the loop has to be left explicitly.
            break;
        }
        benchmark::DoNotOptimize(answer);
    }
}
// Seven repetitions are run and only their statistics, such as mean and median, are printed.
BENCHMARK(BM_ReadCommandRoundTrip)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true);

// The document is passed in ready made, so building it is not part of the measured time.
void BM_OutData5MB(benchmark::State &state, const QString &document)
{
    for (auto _ : state) {
        if (!WriteIPCValueASync(document, 11, QStringLiteral("OUTDATA"))) {
            state.SkipWithError("not answered");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * document.size());
    state.counters["document_bytes"] = double(document.size());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    QTemporaryDir runtime; // private temporary working folder for service and client
    // The service gets its environment when it is started, and the client calls in this process
    // read the same variable, so this has to come before both.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    const QString orderPath = runtime.filePath("order.json");
    QFile order(orderPath);
    if (!order.open(QIODevice::WriteOnly) || order.write(orderDocument()) < 0)
        return 1;
    // Closing flushes what QFile still buffers, so the service finds the whole document on disk.
    order.close();
    const QString document = importDocument();
    // BENCHMARK() registers before main runs, when the document does not exist yet, so this one is
    // registered here and before RunSpecifiedBenchmarks.
    benchmark::RegisterBenchmark("BM_OutData5MB", BM_OutData5MB, document)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);

    // Output goes to a file: a pipe nobody reads would stall the service.
    const QString log = runtime.filePath("service.log");
    QProcess service;
    service.setStandardOutputFile(log);
    service.setStandardErrorFile(runtime.filePath("service.err"));
    // start() returns without waiting until the service can answer; the loop below does that
    // waiting.
    service.start(QStringLiteral(KX_PROGRAM_DIR "/kx-exchange-service"),
                  {"--order", orderPath, "--data", runtime.filePath("data")});
    QElapsedTimer t;
    t.start();
    // Reads the log from its beginning every 10 ms until it contains "bereit", for at most
    // kStartWaitMs. No event loop is needed, because the output goes straight to the file and not
    // through QProcess.
    while (t.elapsed() < kStartWaitMs) {
        QFile f(log);
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains("bereit"))
            break;
        QThread::msleep(10);
    }
    std::printf("import document: %lld characters\n", static_cast<long long>(document.size()));

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    service.terminate();
    // Waits for the service to end before the temporary folder with its files is removed at the
    // end of main.
    service.waitForFinished();
    return 0;
}
