// Number formatting runs for every cell the sheet writes; it must stay cheap.
#include "text/UTextUtil.h"

#include <benchmark/benchmark.h>

// Times two conversions between numbers and German text, a price being formatted and a text being
// read. The locale is built before each loop, so its cost stays out of the figures.
static void BM_FormatPrice(benchmark::State &state)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    double v = 1234.5678;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormatNumber(u"#,0.00", v, german));
        // Moves the value on, so that successive passes format different prices: 1234.5678, then
        // 1234.5778.
        v += 0.01;
    }
}
BENCHMARK(BM_FormatPrice);

static void BM_TextToNumber(benchmark::State &state)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    const QString text = QStringLiteral("1234,5678");
    for (auto _ : state)
        benchmark::DoNotOptimize(TextToNumber(text, german));
}
BENCHMARK(BM_TextToNumber);

BENCHMARK_MAIN();
