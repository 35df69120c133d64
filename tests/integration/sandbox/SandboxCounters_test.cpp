// The sandbox's engine pages read through the program's own counters, in
// both ways the program can reach them.

#include "Sandbox.h"
#include "analysis/EngineCounters.h"
#include "exchange/HttpTransport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace harvolen::test {
namespace {

using nlohmann::json;

// Page counts for three sites, one of them zero, and a single indexed page with one anchor text.
const json kWorld = {
    {"index",
     {{"sites", {{"donor.test", 120}, {"big.test", 12345}, {"empty.test", 0}}},
      {"pages", {{"donor.test/a.html", json::array({"купить диван"})}}}}},
};

struct Case {
    std::string query;
    int count;
};

// Each query is paired with the count the index above implies. The present and anchor queries give
// 1 or 0.
const std::vector<Case> kCases = {
    {SitePagesQuery("donor.test"), 120},
    {SitePagesQuery("big.test"), 12345},
    {SitePagesQuery("empty.test"), 0},
    {PagePresentQuery("donor.test/a.html"), 1},
    {PagePresentQuery("donor.test/b.html"), 0},
    {PageAnchorQuery("donor.test/a.html", "купить диван"), 1},
    {PageAnchorQuery("donor.test/a.html", "продать"), 0},
};

// For each of the four engines, builds a counter on the given transport and runs every case,
// adjusting the expected value where that engine reports differently.
void CheckEngines(HttpTransport& http) {
    for (SearchEngine engine : {SearchEngine::YandexXml, SearchEngine::MailRu, SearchEngine::Qip,
                                SearchEngine::LiveJournal}) {
        const SearchCounter count = MakeSearchCounter(http, engine);
        for (const Case& c : kCases) {
            int expected = c.count;
            if (engine == SearchEngine::Qip && expected >= 1000) {
                // Integer division: 12345 becomes 12000. 120 and 0 stay as they are because they
                // are below 1000.
                expected = expected / 1000 * 1000;  // QIP rounds to whole thousands
            }
            if (engine == SearchEngine::LiveJournal && expected == 0) {
                expected = -1;  // LiveJournal has no page for "nothing found"
            }
            EXPECT_EQ(count(c.query), expected)
                << "engine " << static_cast<int>(engine) << " query " << c.query;
        }
    }
}

TEST(SandboxCounters, EveryEngineAnswersWhatTheIndexSaysThroughTheHostSettings) {
    sandbox::Sandbox world(kWorld.dump());
    // Start returns the port. All four engine hosts are pointed at the sandbox directly.
    const std::string host = "127.0.0.1:" + std::to_string(world.Start());
    Settings settings;
    settings.hosts.YandexXml = settings.hosts.MailRu = settings.hosts.Qip =
        settings.hosts.LiveJournal = host;
    RecordingUi ui;
    HttpTransport http(settings, ui);
    CheckEngines(http);
}

TEST(SandboxCounters, EveryEngineAnswersWhatTheIndexSaysThroughTheProxy) {
    sandbox::Sandbox world(kWorld.dump());
    Settings settings;  // the real engines' host names
    // The engines keep their default host names, and every request is sent through the sandbox
    // acting as proxy.
    settings.ProxyUse = true;
    settings.ProxyServer = "127.0.0.1";
    settings.ProxyPort = std::to_string(world.Start());
    RecordingUi ui;
    HttpTransport http(settings, ui);
    CheckEngines(http);
}

}  // namespace
}  // namespace harvolen::test
