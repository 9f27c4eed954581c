// Parse and generate of an order document of 5 000 parts with 17 members
// each, beside RapidJSON (DOM) and nlohmann::json on the same bytes; and
// "kalk-tool json" on an order of 20 000 parts as a whole process, beside a
// RapidJSON program doing the same read and compact write. Prints the ratios
// at the end.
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
        // A new buffer for each pass makes its growth part of the time, as it is for the other two
        // libraries, which return a new text each time.
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        doc.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetString());
    }
    setBytes(state);
}
BENCHMARK(BM_Generate_RapidJSON)->Unit(benchmark::kMillisecond);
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

// Runs program with the arguments, standard output to /dev/null; false
// when it could not start or did not end with 0.
bool runProcess(const std::filesystem::path &program, const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    std::string name = program.string();
    argv.push_back(name.data());
    // argv holds pointers into these strings and into name. Both must stay alive and unchanged in
    // size until the spawn call returns, so the copies are complete before the first pointer is
    // taken.
    std::vector<std::string> copies = args;
    for (std::string &a : copies)
        argv.push_back(a.data());
    // The list must end with a null pointer. For "kalk-tool json" it holds the program, "json",
    // the order file and null.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The redirection applies to the child only; this program's own output still reaches the
    // console.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Returns an error number instead of setting errno. It does not search PATH, so name has to be
    // a path to the program.
    const int rc = posix_spawn(&pid, name.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The order of the tests matters: there is a child to wait for only if the spawn worked, and
    // status means something only after waitpid. A child ended by a signal fails WIFEXITED, and an
    // exit code such as 1 fails the last test.
    return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void runTool(benchmark::State &state, const std::filesystem::path &path, std::vector<std::string> args)
{
    if (!std::filesystem::exists(path)) {
        state.SkipWithError("program not built");
        return;
    }
    // The first call writes the file of 20 000 parts, so it has to happen before the timed loop.
    args.push_back(toolOrderFile().string());
    for (auto _ : state) {
        if (!runProcess(path, args)) {
            state.SkipWithError("program failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations())
                            * static_cast<int64_t>(std::filesystem::file_size(toolOrderFile())));
}

void BM_Tool_KX(benchmark::State &state)
{
    runTool(state, programFolder / "kalk-tool", {"json"});
}
// The tool's CPU time belongs to the child process, so the wall clock is used. UseRealTime also
// sets the time_type by which RatioReporter chooses the real time.
BENCHMARK(BM_Tool_KX)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Tool_RapidJSON(benchmark::State &state)
{
    // Where this program is not built, the run is skipped and its ratio is left out.
    runTool(state, benchFolder / "bench_json_copy_rapidjson", {});
}
BENCHMARK(BM_Tool_RapidJSON)->Unit(benchmark::kMillisecond)->UseRealTime();

// The console output, and the wall time per iteration of every run kept for
// the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Failed runs and aggregates are passed over. The key is the bare function name, without
    // suffixes such as "/real_time", as printRatios looks it up. With repetitions the last one
    // replaces those before it.
    void ReportRuns(const std::vector<Run> &runs) override
    {
        // In-process runs by their CPU time, which other load on the machine
        // disturbs least; whole processes by the wall clock.
        for (const Run &run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                times[run.run_name.function_name] =
                    run.run_name.time_type.empty() ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
        // The base class still prints the usual console lines.
        ConsoleReporter::ReportRuns(runs);
    }
    void printRatios() const
    {
        // The adjusted times are in the unit each benchmark was registered with, so both sides of
        // a pair must use the same one; here all use milliseconds.
        const std::pair<const char *, const char *> rows[] = {
            {"BM_Parse_KX", "BM_Parse_RapidJSON"},       {"BM_Parse_KX", "BM_Parse_Nlohmann"},
            {"BM_Generate_KX", "BM_Generate_RapidJSON"}, {"BM_Generate_KX", "BM_Generate_Nlohmann"},
            {"BM_Tool_KX", "BM_Tool_RapidJSON"},
        };
        std::printf("\nRatios of this run (CPU time in-process, wall time of whole processes):\n");
        for (const auto &[ours, theirs] : rows) {
            const auto a = times.find(ours);
            const auto b = times.find(theirs);
            // A pair is printed only if both sides ran, so a filter or a library left out just
            // drops its line. With 30 ms against 20 ms the line reads 1.50x, so above 1 the first
            // one is slower.
            if (a != times.end() && b != times.end() && b->second > 0)
                std::printf("  %-16s / %-24s %.2fx\n", ours, theirs, a->second / b->second);
        }
    }

private:
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char *argv[])
{
    // Has to be set before the benchmarks run, since BM_Tool_RapidJSON looks for its program in
    // this folder.
    benchFolder = std::filesystem::absolute(argv[0]).parent_path();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    // The path is set only if a tool benchmark asked for the file. The error_code form reports a
    // failed removal without throwing, and the result is ignored.
    if (!toolFile.empty()) {
        std::error_code ignored;
        std::filesystem::remove(toolFile, ignored);
    }
    return 0;
}
