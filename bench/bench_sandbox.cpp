// harvolen-sandbox figures: loading generated scenarios, and answering the
// requests a link-check run makes.
#include "Generator.h"
#include "Sandbox.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

namespace {

using harvolen::sandbox::GenerateScenario;
using harvolen::sandbox::Sandbox;

// Scenario text to Sandbox ready to start: JSON parse, checks, index, exchange state.
void BM_LoadGeneratedScenario(benchmark::State& state) {
    const std::string text =
        GenerateScenario({10, static_cast<int>(state.range(0)), 1}).scenario.dump();
    for (auto _ : state) {
        Sandbox sandbox(text);
        benchmark::DoNotOptimize(&sandbox);
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_LoadGeneratedScenario)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// One search-engine request over loopback against a scenario of 10 000 placements.
void BM_YandexXmlRoundTrip(benchmark::State& state) {
    Sandbox sandbox(GenerateScenario({10, 10000, 1}).scenario.dump());
    const int port = sandbox.Start(0);
    httplib::Client client("127.0.0.1", port);
    const std::string request =
        "<?xml version=\"1.0\" "
        "encoding=\"UTF-8\"?><request><query>url=\"d1.gen.test/p10000001.html\""
        "|url=\"www.d1.gen.test/p10000001.html\"</query><groupings><groupby attr=\"d\" "
        "groups-on-page=\"1\"/></groupings></request>";
    for (auto _ : state) {
        auto answer = client.Post("/xmlsearch/", request, "text/xml");
        if (!answer || answer->status != 200) {
            state.SkipWithError("no answer");
            break;
        }
    }
    sandbox.Stop();
}
BENCHMARK(BM_YandexXmlRoundTrip)->Unit(benchmark::kMicrosecond);

// One generated donor page over loopback.
void BM_DonorPageRoundTrip(benchmark::State& state) {
    Sandbox sandbox(GenerateScenario({10, 10000, 1}).scenario.dump());
    const int port = sandbox.Start(0);
    httplib::Client client("127.0.0.1", port);
    const httplib::Headers host = {{"Host", "d1.gen.test"}};
    for (auto _ : state) {
        auto answer = client.Get("/p10000001.html", host);
        if (!answer || answer->status != 200) {
            state.SkipWithError("no answer");
            break;
        }
    }
    sandbox.Stop();
}
BENCHMARK(BM_DonorPageRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
