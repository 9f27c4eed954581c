// Parse and generate of an order document of 5 000 parts with 17 members
// each, beside RapidJSON (DOM), simdjson (DOM, where it is installed) and
// nlohmann::json on the same bytes; and "kalk-tool json" on an order of
// 20 000 parts as a whole process, beside RapidJSON and simdjson programs
// doing the same read and compact write, with the peak memory of each
// process. Prints the ratios at the end.
#include "json/UKXJSONText.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef KX_BENCH_RAPIDJSON
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#endif
#ifdef KX_BENCH_NLOHMANN
#include <nlohmann/json.hpp>
#endif
#ifdef KX_BENCH_SIMDJSON
#include <simdjson.h>
#endif

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// Builds one order document with the project's own codec and lets each JSON library parse and
// generate it in this process, then runs whole programs on a larger document from a file. The
// in-process benchmarks share the bytes kept by orderDocument(), the process benchmarks share the
// file made by toolOrderFile(). RatioReporter collects the times while the benchmarks run, and
// main prints the ratios once they are finished. main must set benchFolder before the run and
// removes the file after it.
constexpr int kParts = 5000;
constexpr int kToolParts = 20000;

// ASCII only, so that every library reads the very same bytes (nlohmann
// insists on UTF-8); the euro sign comes as the codec writes it, escaped.
QByteArray makeOrderDocument(int partCount)
{
    // The root lives on the stack and goes out of scope once the bytes are generated. Lists and
    // objects below it are attached to their parent as soon as they are made, then filled.
    TKXJSON root;
    auto *orders = new TKXSONList;
    root.AddMember("Order", orders);
    auto *order = new TKXJSON;
    orders->AddItem(order);
    order->SetMemberText("LUID", QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));
    order->SetMemberText("PrintName", QStringLiteral("Angebot 4711"));
    auto *parts = new TKXSONList;
    order->AddMember("Parts", parts);
    for (int i = 1; i <= partCount; ++i) {
        auto *part = new TKXJSON;
        parts->AddItem(part);
        part->SetMemberInt("Row", i);
        part->SetMemberText("TypLine", i % 10 == 0 ? QStringLiteral("t") : QStringLiteral("n"));
        // The number is split at the hundreds and padded: part 1234 gets "12.034".
        part->SetMemberText("Position", QStringLiteral("%1.%2").arg(i / 100, 2, 10, QChar(u'0')).arg(i % 100, 3, 10, QChar(u'0')));
        part->SetMemberText("Unit", QStringLiteral("m2"));
        // Quantity and price change with each part, so the number code meets many values: part 1
        // has 13.5 and 1234.51.
        part->SetMemberFloat("Quantity", 12.5 + i);
        part->SetMemberText("Description1", QStringLiteral("Mauerwerk KS 24 cm, Position %1").arg(i));
        part->SetMemberText("Description2", QStringLiteral("inkl. Moertel/Anker"));
        part->SetMemberFloat("Price", 1234.5 + i * 0.01);
        part->SetMemberText("User", QStringLiteral("VOBROWUID=%1\r\nFARBE=rot").arg(100000 + i));
        part->SetMemberText("LongText", QStringLiteral("Mauerwerk aus Kalksandstein, 24 cm, einschliesslich Zulage 5 \u20ac je Stueck."));
        part->SetMemberText("Number", QString());
        part->SetMemberText("TaxRate", QStringLiteral("19"));
        part->SetMemberText("DeliverNumber", QString());
        part->SetMemberText("SerialNumber", QString());
        part->SetMemberText("Rabatt", QStringLiteral("0"));
        part->SetMemberText("L2", QString());
        part->SetMemberText("Total", QStringLiteral("%1,25").arg(15431 + i));
    }
    return TKXJSONText::GenerateDocument(&root);
}

// The document is built on the first call and kept until the program ends, so the returned
// reference stays valid. The benchmarks call this before their loops, which keeps the building out
// of the timing.
const QByteArray &orderDocument()
{
    static const QByteArray bytes = makeOrderDocument(kParts);
    return bytes;
}

// Call after the loop, when iterations() is final. Generating is rated by the size of the shared
// document too, not by what a library wrote, so the rates stay comparable even where one writes
// the euro sign unescaped.
void setBytes(benchmark::State &state)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * orderDocument().size());
}

void BM_Parse_KX(benchmark::State &state)
{
    const QByteArray &text = orderDocument();
    for (auto _ : state) {
        // The document is destroyed at the end of each pass, so the time includes freeing it. The
        // RapidJSON and nlohmann loops do the same.
        auto doc = TKXJSONText::ParseDocument(text);
        benchmark::DoNotOptimize(doc.get());
    }
    setBytes(state);
}
BENCHMARK(BM_Parse_KX)->Unit(benchmark::kMillisecond);

void BM_Generate_KX(benchmark::State &state)
{
    // Parsed once before the loop; only the writing is timed.
    const auto doc = TKXJSONText::ParseDocument(orderDocument());
    for (auto _ : state) {
        QByteArray out = TKXJSONText::GenerateDocument(doc.get());
        benchmark::DoNotOptimize(out.data());
    }
    setBytes(state);
}
BENCHMARK(BM_Generate_KX)->Unit(benchmark::kMillisecond);

#ifdef KX_BENCH_RAPIDJSON
void BM_Parse_RapidJSON(benchmark::State &state)
{
    // The copy into a std::string is made before the loop and not counted.
    const std::string text = orderDocument().toStdString();
    for (auto _ : state) {
        rapidjson::Document doc;
        // This form of Parse leaves its input unchanged, so the same text serves every pass.
        doc.Parse(text.c_str(), text.size());
        benchmark::DoNotOptimize(doc.HasParseError());
    }
    setBytes(state);
}
BENCHMARK(BM_Parse_RapidJSON)->Unit(benchmark::kMillisecond);

void BM_Generate_RapidJSON(benchmark::State &state)
{
    const std::string text = orderDocument().toStdString();
    rapidjson::Document doc;
    doc.Parse(text.c_str(), text.size());
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        doc.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetString());
    }
    setBytes(state);
}
BENCHMARK(BM_Generate_RapidJSON)->Unit(benchmark::kMillisecond);
#endif

#ifdef KX_BENCH_SIMDJSON
// The practical limit. One parser serves every iteration, as simdjson is
// meant to be used: it keeps its buffers from one document to the next.
void BM_Parse_simdjson(benchmark::State &state)
{
    const simdjson::padded_string text(orderDocument().constData(), static_cast<std::size_t>(orderDocument().size()));
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element doc;
        const auto error = parser.parse(text).get(doc);
        benchmark::DoNotOptimize(error);
    }
    setBytes(state);
}
BENCHMARK(BM_Parse_simdjson)->Unit(benchmark::kMillisecond);

void BM_Generate_simdjson(benchmark::State &state)
{
    const simdjson::padded_string text(orderDocument().constData(), static_cast<std::size_t>(orderDocument().size()));
    simdjson::dom::parser parser;
    simdjson::dom::element doc;
    if (parser.parse(text).get(doc) != simdjson::SUCCESS) {
        state.SkipWithError("simdjson could not parse the document");
        return;
    }
    for (auto _ : state) {
        std::string out = simdjson::minify(doc);
        benchmark::DoNotOptimize(out.data());
    }
    setBytes(state);
}
BENCHMARK(BM_Generate_simdjson)->Unit(benchmark::kMillisecond);
#endif

#ifdef KX_BENCH_NLOHMANN
void BM_Parse_Nlohmann(benchmark::State &state)
{
    const std::string text = orderDocument().toStdString();
    for (auto _ : state) {
        auto doc = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(doc.size());
    }
    setBytes(state);
}
BENCHMARK(BM_Parse_Nlohmann)->Unit(benchmark::kMillisecond);

void BM_Generate_Nlohmann(benchmark::State &state)
{
    const auto doc = nlohmann::json::parse(orderDocument().toStdString());
    for (auto _ : state) {
        std::string out = doc.dump();
        benchmark::DoNotOptimize(out.data());
    }
    setBytes(state);
}
BENCHMARK(BM_Generate_Nlohmann)->Unit(benchmark::kMillisecond);
#endif

// A member lookup by name in every part, as the loader and the hand-back do.
void BM_MemberLookup_KX(benchmark::State &state)
{
    const auto doc = TKXJSONText::ParseDocument(orderDocument());
    // The way to the parts is walked once, outside the timing. The pointer leads into doc, which
    // has to outlive it.
    const TKXCustomJSON *parts = doc->Member("Order")->GetItem(0)->Member("Parts");
    for (auto _ : state) {
        // Adding up the lengths gives the lookups a result that is used, so they cannot be
        // optimised away. One iteration covers all 5 000 parts, so the reported time is for the
        // whole pass and not for one lookup.
        qint64 sum = 0;
        for (qsizetype i = 0; i < parts->ItemCount(); ++i)
            sum += parts->GetItem(i)->MemberText(u"Description1").size();
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_MemberLookup_KX)->Unit(benchmark::kMicrosecond);

// Whole processes on the same file: the program's tool from the programs'
// folder, the RapidJSON program from this benchmark's folder.
const std::filesystem::path programFolder = KX_PROGRAM_DIR;
// Empty until main derives it from the program's own path.
std::filesystem::path benchFolder;
std::filesystem::path toolFile; // written on first use, removed at the end

const std::filesystem::path &toolOrderFile()
{
    if (toolFile.empty()) {
        // The process id in the name keeps two runs at the same time from sharing a file.
        toolFile = std::filesystem::temp_directory_path() / ("kx-bench-order-" + std::to_string(::getpid()) + ".json");
        const QByteArray bytes = makeOrderDocument(kToolParts);
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before a child process opens it.
        std::ofstream(toolFile, std::ios::binary).write(bytes.constData(), bytes.size());
    }
    return toolFile;
}

// What one run of a program took.
struct ProcessRun {
    bool ok = false;          // started and ended with 0
    std::int64_t wallNs = 0;  // from the start to the end of the process
    std::int64_t peakKb = 0;  // its peak resident memory
};

// Starts the programs from a small process of its own, forked before the
// benchmark has allocated anything: the peak memory that wait4() reports
// for a child is at least that of the process it was started from, so a
// child of the benchmark itself would show the benchmark's size instead of
// its own.
class Launcher {
public:
    void start()
    {
        if (pipe(requests) != 0 || pipe(replies) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            close(requests[1]);
            close(replies[0]);
            serve();
            _exit(0);
        }
        close(requests[0]);
        close(replies[1]);
    }
    void stop()
    {
        if (pid <= 0)
            return;
        close(requests[1]); // the helper ends at the end of its input
        close(replies[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
    }
    ProcessRun run(const std::vector<std::string> &argv)
    {
        ProcessRun result;
        if (pid <= 0)
            return result;
        std::string message;
        for (const std::string &a : argv)
            message += a + '\0';
        const auto size = static_cast<std::uint32_t>(message.size());
        if (!writeAll(requests[1], &size, sizeof size) || !writeAll(requests[1], message.data(), size)
            || !readAll(replies[0], &result, sizeof result))
            return ProcessRun{};
        return result;
    }

private:
    static bool writeAll(int fd, const void *data, std::size_t n)
    {
        const auto *p = static_cast<const char *>(data);
        while (n > 0) {
            const ssize_t w = write(fd, p, n);
            if (w <= 0)
                return false;
            p += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    }
    static bool readAll(int fd, void *data, std::size_t n)
    {
        auto *p = static_cast<char *>(data);
        while (n > 0) {
            const ssize_t r = read(fd, p, n);
            if (r <= 0)
                return false;
            p += r;
            n -= static_cast<std::size_t>(r);
        }
        return true;
    }
    // In the helper: one request, a program with its arguments separated by
    // NUL, after the other.
    void serve()
    {
        std::uint32_t size = 0;
        while (readAll(requests[0], &size, sizeof size)) {
            std::string message(size, '\0');
            if (!readAll(requests[0], message.data(), size))
                return;
            std::vector<char *> argv;
            for (std::size_t at = 0; at < message.size(); at = message.find('\0', at) + 1)
                argv.push_back(message.data() + at);
            argv.push_back(nullptr);
            const ProcessRun result = spawn(argv);
            if (!writeAll(replies[1], &result, sizeof result))
                return;
        }
    }
    // Runs the program, standard output to /dev/null.
    static ProcessRun spawn(const std::vector<char *> &argv)
    {
        ProcessRun result;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        const auto begin = std::chrono::steady_clock::now();
        pid_t child = 0;
        const int rc = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        rusage usage{};
        if (rc == 0 && wait4(child, &status, 0, &usage) == child) {
            result.wallNs =
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - begin).count();
            result.peakKb = usage.ru_maxrss; // kilobytes on Linux
            result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        return result;
    }

    int requests[2] = {-1, -1};
    int replies[2] = {-1, -1};
    pid_t pid = -1;
};

Launcher launcher;

constexpr double kKbPerMb = 1024.0;
constexpr double kNsPerSecond = 1e9;

void runTool(benchmark::State &state, const std::filesystem::path &path, std::vector<std::string> args)
{
    if (!std::filesystem::exists(path)) {
        state.SkipWithError("program not built");
        return;
    }
    args.insert(args.begin(), path.string());
    args.push_back(toolOrderFile().string());
    std::int64_t peakKb = 0;
    for (auto _ : state) {
        const ProcessRun run = launcher.run(args);
        if (!run.ok) {
            state.SkipWithError("program failed");
            return;
        }
        state.SetIterationTime(static_cast<double>(run.wallNs) / kNsPerSecond);
        peakKb = std::max(peakKb, run.peakKb);
    }
    state.counters["peak_MB"] = static_cast<double>(peakKb) / kKbPerMb;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations())
                            * static_cast<int64_t>(std::filesystem::file_size(toolOrderFile())));
}

void BM_Tool_KX(benchmark::State &state)
{
    runTool(state, programFolder / "kalk-tool", {"json"});
}
BENCHMARK(BM_Tool_KX)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_Tool_RapidJSON(benchmark::State &state)
{
    runTool(state, benchFolder / "bench_json_copy_rapidjson", {});
}
BENCHMARK(BM_Tool_RapidJSON)->Unit(benchmark::kMillisecond)->UseManualTime();

#ifdef KX_BENCH_SIMDJSON
void BM_Tool_simdjson(benchmark::State &state)
{
    runTool(state, benchFolder / "bench_json_copy_simdjson", {});
}
BENCHMARK(BM_Tool_simdjson)->Unit(benchmark::kMillisecond)->UseManualTime();
#endif

// The console output, and the wall time per iteration of every run kept for
// the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        // In-process runs by their CPU time, which other load on the machine
        // disturbs least; whole processes by the wall clock.
        for (const Run &run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            times[run.run_name.function_name] =
                run.run_name.time_type.empty() ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
            if (const auto peak = run.counters.find("peak_MB"); peak != run.counters.end())
                peaks[run.run_name.function_name] = peak->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void printRatios() const
    {
        const std::pair<const char *, const char *> rows[] = {
            {"BM_Parse_KX", "BM_Parse_RapidJSON"},       {"BM_Parse_KX", "BM_Parse_simdjson"},
            {"BM_Parse_KX", "BM_Parse_Nlohmann"},        {"BM_Generate_KX", "BM_Generate_RapidJSON"},
            {"BM_Generate_KX", "BM_Generate_simdjson"},  {"BM_Generate_KX", "BM_Generate_Nlohmann"},
            {"BM_Tool_KX", "BM_Tool_RapidJSON"},         {"BM_Tool_KX", "BM_Tool_simdjson"},
        };
        std::printf("\nRatios of this run (CPU time in-process, wall time of whole processes):\n");
        print(times, rows);
        std::printf("Peak memory of whole processes:\n");
        print(peaks, rows);
    }

private:
    template <std::size_t N>
    static void print(const std::map<std::string, double> &values,
                      const std::pair<const char *, const char *> (&rows)[N])
    {
        for (const auto &[ours, theirs] : rows) {
            const auto a = values.find(ours);
            const auto b = values.find(theirs);
            if (a != values.end() && b != values.end() && b->second > 0)
                std::printf("  %-16s / %-24s %.2fx\n", ours, theirs, a->second / b->second);
        }
    }

    std::map<std::string, double> times;
    std::map<std::string, double> peaks; // megabytes
};

} // namespace

int main(int argc, char *argv[])
{
    launcher.start(); // first, while this process is small
    benchFolder = std::filesystem::absolute(argv[0]).parent_path();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    launcher.stop();
    if (!toolFile.empty()) {
        std::error_code ignored;
        std::filesystem::remove(toolFile, ignored);
    }
    return 0;
}
