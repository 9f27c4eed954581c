// "Übernehmen" on a large calculated order: the host import document, the
// calculation file and the calculation memory (one transaction), with and
// without the trip to the substitute exchange service.
#include "BenchSupport.h"
#include "TestSupport.h"
#include "workflow/UHandBack.h"
#include "app/ULiveImportFrm.h"
#include "sheet/USheetColumns.h"
#include "json/UCalcDocument.h"
#include "json/UKXJSONText.h"
#include "memory/UDBBind.h"

#include <QApplication>
#include <QDir>

#include <benchmark/benchmark.h>

namespace {

using namespace SheetFields;

// Times the hand-back in three stages: building the import document alone, then also saving the
// calculation file and the memory, then also sending the document to a running service. Each
// benchmark first builds a Fixture, whose sheet and parsed parts describe the same rows because
// both take their texts from position() and description(). The loops then hand that sheet and
// those parts to the workflow functions again and again. For the last stage the same parts also
// become the service's order file, which must be written before the service starts.
const QString kLuid = QStringLiteral("BENCH");

// The group number starts at 1 and the place within the group at 0: i = 0 gives "01.0000" and i =
// 101 gives "02.0001".
QString position(int i)
{
    return QStringLiteral("%1.%2").arg(i / 100 + 1, 2, 10, QLatin1Char('0')).arg(i % 100, 4, 10, QLatin1Char('0'));
}

QString description(int i)
{
    return QStringLiteral("Mauerwerk Position %1, Kalksandstein 17,5 cm").arg(i);
}

// The order document as the host sends it.
QByteArray orderParts(int rows)
{
    // The result is the bare array of parts, "[]" for no rows; BM_SaveAndHandBackToService puts
    // the order object around it.
    QByteArray text = "[";
    for (int i = 0; i < rows; ++i) {
        if (i)
            text += ',';
        // The first arg() fills %1, then one call fills %2 to %4 together, so inserted text is not
        // searched for placeholders again. The line break in User stays a JSON escape here, while
        // fillSheet writes real CR and LF characters into its cell.
        text += QStringLiteral("{\"Row\":%1,\"TypLine\":\"\",\"Position\":\"%2\",\"Description1\":\"%3\","
                               "\"Quantity\":12.5,\"Unit\":\"m²\",\"Price\":48.9,\"User\":\"%4\","
                               "\"LongText\":\"Zeile eins\\r\\nZeile zwei\"}")
                    .arg(i + 1)
                    .arg(position(i), description(i), i % 2 ? QStringLiteral("VOBROWUID=%1\\r\\n").arg(i) : QString())
                    .toUtf8();
    }
    return text + "]";
}

// A sheet whose every row carries wages, materials built from lines and time.
void fillSheet(TDataGrid &sheet, int rows)
{
    // The two lines add up to the 14,20 written to Stoffe below, with an empty factor counting as
    // 1: 2 × 4,55 = 9,10 and 1 × 1,5 × 3,40 = 5,10.
    const QString lines = LineListText({{"2", "Kalksandstein", "", "4,55", ""}, {"1", "Mörtel", "1,5", "3,40", ""}});
    sheet.BeginUpdate();
    // One row more than there are parts, because row 0 is left alone and the parts start at row 1.
    sheet.SetRowCount(rows + 1);
    auto set = [&sheet](const QString &field, int row, const QString &text) {
        sheet.SetCells(sheet.FieldIndex(field), row, text);
    };
    for (int i = 0; i < rows; ++i) {
        // OrgRow below gets this number, which equals the Row member orderParts writes for the
        // same i. Both must change together or the sheet rows no longer point at their parts.
        const int r = i + 1;
        set(Position, r, position(i));
        set(Description1, r, description(i));
        set(Quantity, r, QStringLiteral("12,500"));
        set(Time, r, QStringLiteral("35,00"));
        set(Loehne, r, QStringLiteral("22,50"));
        set(Stoffe, r, QStringLiteral("14,20"));
        set(IntStoffe, r, lines);
        set(Price, r, QStringLiteral("1.036,70"));
        set(OldPrice, r, QStringLiteral("48,90"));
        set(OrgRow, r, QString::number(r));
        set(Benutzer, r, i % 2 ? QStringLiteral("VOBROWUID=%1\r\n").arg(i) : QString());
        set(State, r, QStringLiteral("0"));
    }
    sheet.EndUpdate();
}

// The order of the members matters: the window is given the folder's path, so the folder has to
// exist first and is destroyed after the window. The constructor body fills the sheet once all
// members are built.
struct Fixture {
    kxtest::IsolatedRuntime runtime;
    QTemporaryDir folder;
    TLiveImportFrm window{folder.path()}; // never shown: its sheet only
    std::unique_ptr<TKXCustomJSON> parts;
    TDBBind memory;

    explicit Fixture(int rows) : parts(TKXJSONText::ParseDocument(orderParts(rows)))
    {
        fillSheet(sheet(), rows);
    }
    // The grid is found by its object name and dereferenced at once, so the window must have a
    // child named "DG".
    TDataGrid &sheet() { return *window.findChild<TDataGrid *>(QStringLiteral("DG")); }
    QString dataDir() const { return folder.filePath("data"); }
    QString calcFile() const { return CalcFilePath(dataDir(), kLuid); }
};

void BM_ImportDocument(benchmark::State &state)
{
    Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        QString text;
        HandBackPrices(f.sheet().Data(), f.parts.get(), {}, &text);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// CPU time, the default, is enough here because the document is built within this process.
BENCHMARK(BM_ImportDocument)->Arg(5000)->Unit(benchmark::kMillisecond);

// Document, calculation file and memory; nothing sent.
void BM_SaveAndHandBack(benchmark::State &state)
{
    Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The empty last argument takes the place of the default that BM_SaveAndHandBackToService
        // leaves in force; this is what keeps the document from being sent.
        const THandBackResult result =
            SaveAndHandBack(f.sheet().Data(), f.parts.get(), kLuid, f.calcFile(), f.dataDir(), &f.memory, {});
        if (!result.FileWritten || !result.MemoryStored)
            state.SkipWithError("Datei oder Kalkulationsdatenbank nicht geschrieben");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Real time also counts the waiting for file and database writes, which CPU time leaves out.
BENCHMARK(BM_SaveAndHandBack)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with the document sent to the substitute service, which applies
// it to its order file before it answers.
void BM_SaveAndHandBackToService(benchmark::State &state)
{
    const int rows = static_cast<int>(state.range(0));
    Fixture f(rows);
    const QString orderFile = f.folder.filePath("order.json");
    // The LUID written here must be the same as kLuid, under which the hand-back is made.
    kxtest::writeFile(orderFile, "{\"Order\":[{\"LUID\":\"BENCH\",\"Parts\":" + orderParts(rows) + "}]}");
    kxtest::ServiceProcess service({"--order", orderFile, "--data", f.dataDir()});
    if (!service.start()) {
        state.SkipWithError("Der Austauschdienst startet nicht");
        return;
    }
    for (auto _ : state) {
        const THandBackResult result =
            SaveAndHandBack(f.sheet().Data(), f.parts.get(), kLuid, f.calcFile(), f.dataDir(), &f.memory);
        // Ok() is asked here because the sending counts as well, not just the file and the memory.
        if (!result.Ok())
            state.SkipWithError("Übergabe unvollständig");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SaveAndHandBackToService)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    kxtest::useLargeOffscreenScreen();
    QApplication app(argc, argv);
    kxtest::useGermanLocale();
    return kxbench::runBenchmarks(argc, argv);
}
