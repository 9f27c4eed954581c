#pragma once

// What every benchmark program does around its benchmarks.

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QtGlobal>

namespace kxbench {

// Widgets draw on the offscreen platform unless one is chosen. Call before
// the application object exists.
inline void useOffscreenUnlessSet()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Runs the benchmarks the command line selects; an argument Google Benchmark
// does not know is an error (exit code 1).
inline int runBenchmarks(int &argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace kxbench
