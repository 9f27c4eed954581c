// Parse and generate of an order document of 5 000 parts with 17 members
// each, beside RapidJSON (DOM) and nlohmann::json on the same bytes.
#include "json/UKXJSONText.h"

#include <benchmark/benchmark.h>

#ifdef KX_BENCH_RAPIDJSON
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#endif
#ifdef KX_BENCH_NLOHMANN
#include <nlohmann/json.hpp>
#endif

#include <string>

namespace {

constexpr int kParts = 5000;

// ASCII only, so that every library reads the very same bytes (nlohmann
// insists on UTF-8); the euro sign comes as the codec writes it, escaped.
const QByteArray &orderDocument()
{
    static const QByteArray bytes = [] {
        TKXJSON root;
        auto *orders = new TKXSONList;
        root.AddMember("Order", orders);
        auto *order = new TKXJSON;
        orders->AddItem(order);
        order->SetMemberText("LUID", QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));
        order->SetMemberText("PrintName", QStringLiteral("Angebot 4711"));
        auto *parts = new TKXSONList;
        order->AddMember("Parts", parts);
        for (int i = 1; i <= kParts; ++i) {
            auto *part = new TKXJSON;
            parts->AddItem(part);
            part->SetMemberInt("Row", i);
            part->SetMemberText("TypLine", i % 10 == 0 ? QStringLiteral("t") : QStringLiteral("n"));
            part->SetMemberText("Position", QStringLiteral("%1.%2").arg(i / 100, 2, 10, QChar(u'0')).arg(i % 100, 3, 10, QChar(u'0')));
            part->SetMemberText("Unit", QStringLiteral("m2"));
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
    }();
    return bytes;
}

void setBytes(benchmark::State &state)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * orderDocument().size());
}

void BM_Parse_KX(benchmark::State &state)
{
    const QByteArray &text = orderDocument();
    for (auto _ : state) {
        auto doc = TKXJSONText::ParseDocument(text);
        benchmark::DoNotOptimize(doc.get());
    }
    setBytes(state);
}
BENCHMARK(BM_Parse_KX)->Unit(benchmark::kMillisecond);

void BM_Generate_KX(benchmark::State &state)
{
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
    const std::string text = orderDocument().toStdString();
    for (auto _ : state) {
        rapidjson::Document doc;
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
    const TKXCustomJSON *parts = doc->Member("Order")->GetItem(0)->Member("Parts");
    for (auto _ : state) {
        qint64 sum = 0;
        for (qsizetype i = 0; i < parts->ItemCount(); ++i)
            sum += parts->GetItem(i)->MemberText(u"Description1").size();
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_MemberLookup_KX)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
