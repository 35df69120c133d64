// Generated scenarios and the demo: each placement's expected verdict is what
// the link check's rules make of the pages and counts the sandbox serves.
#include "Generator.h"
#include "SandboxTestSupport.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace harvolen::sandbox::test {
namespace {

struct Verdict {
    std::string pageCheck;  // passed, refused, silent
    std::string verdict;    // accept, refuse, none, engineError
    bool blacklist = false;
    bool operator==(const Verdict&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Verdict& v) {
    return out << v.pageCheck << "/" << v.verdict << (v.blacklist ? "/gbl" : "");
}

// yyyymmdd of the day MaxDelayIndex (60) days ago.
std::string DelayLimit() {
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() -
                                                               std::chrono::hours(24 * 60));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%Y%m%d", &tm);
    return buffer;
}

// The first multi-thread verdict of the link check for one placement, with the
// default thresholds, asking the sandbox over HTTP as the program would.
Verdict Simulate(HttpClient& client, const nlohmann::json& placement, const std::string& target) {
    const std::string siteUrl = placement["site_url"];
    const std::string pageUri = placement["page_uri"];
    const std::string txt = placement["txt"];
    const std::string host = siteUrl.rfind("http://", 0) == 0 ? siteUrl.substr(7) : siteUrl;
    const auto fetched = client.Get("http://" + host + pageUri);
    if (!fetched.Ok() || fetched.status < 200 || fetched.status > 299 ||
        Trim(fetched.body).empty()) {
        return {"silent", "none", false};
    }
    const std::string page = AsciiLower(Trim(fetched.body));
    if (ExternalLinks(page, host + pageUri) > 7 || TextSize(page) < 1000 ||
        (placement["status"] == "OK" && !LinkOnPage(page, target))) {
        return {"refused", "refuse", false};
    }
    const std::string x = host.rfind("www.", 0) == 0 ? host.substr(4) : host;
    std::string anchor = txt;
    const size_t a = txt.find("#a#"), b = txt.find("#/a#");
    if (a != std::string::npos && b != std::string::npos && b > a) {
        anchor = txt.substr(a + 3, b - a - 3);
    }
    const std::string pageQuery = "url=\"" + x + pageUri + "\"|url=\"www." + x + pageUri + "\"";
    const bool old = placement["date_placed"].get<std::string>().substr(0, 8) < DelayLimit();
    const std::string query = old ? "(" + pageQuery + ")&\"" + anchor + "\"" : pageQuery;
    const auto e = ReadYandexXml(
        client.Post("http://xmlsearch.yandex.ru/xmlsearch/", YandexRequest(query)).body);
    if (!e) {
        return {"passed", "engineError", false};
    }
    if (*e > 0) {
        return {"passed", "accept", false};
    }
    const auto f =
        ReadYandexXml(client
                          .Post("http://xmlsearch.yandex.ru/xmlsearch/",
                                YandexRequest("host=\"" + x + "*\"|host=\"www." + x + "*\""))
                          .body);
    if (!f) {
        return {"passed", "engineError", false};
    }
    return {"passed", "refuse", *f <= 2};
}

// Placement id -> {placement, the URL it links to, its account's login}.
std::map<int64_t, std::tuple<nlohmann::json, std::string, std::string>> Placements(
    const nlohmann::json& scenario) {
    std::map<int64_t, std::tuple<nlohmann::json, std::string, std::string>> out;
    for (const auto& account : scenario["accounts"]) {
        for (const auto& project : account["projects"]) {
            for (const auto& url : project["urls"]) {
                for (const auto& placement : url["placements"]) {
                    nlohmann::json p = placement;
                    if (!p.contains("status"))
                        p["status"] = "WAIT_SEO";
                    out[p["id"]] = {p, url["url"], account["login"]};
                }
            }
        }
    }
    return out;
}

TEST(SandboxGenerator, SameSeedSameWorld) {
    const GeneratorOptions options{2, 30, 11};
    const auto first = GenerateScenario(options);
    const auto again = GenerateScenario(options);
    EXPECT_EQ(first.scenario, again.scenario);
    EXPECT_EQ(first.expected["placements"], again.expected["placements"]);
    EXPECT_NE(GenerateScenario({2, 30, 12}).scenario, first.scenario);
}

TEST(SandboxGenerator, CoversEveryCaseAndSplitsPlacementsOverAccounts) {
    const auto generated = GenerateScenario({3, 100, 3});
    EXPECT_EQ(generated.scenario["accounts"].size(), 3u);
    EXPECT_EQ(Placements(generated.scenario).size(), 100u);
    EXPECT_EQ(generated.expected["placements"].size(), 100u);
    int total = 0;
    for (const char* name : kGeneratedCases) {
        EXPECT_GT(generated.expected["counts"][name].get<int>(), 0) << name;
        total += generated.expected["counts"][name].get<int>();
    }
    EXPECT_EQ(total, 100);
    for (const auto& account : generated.scenario["accounts"]) {
        size_t count = 0;
        for (const auto& project : account["projects"])
            for (const auto& url : project["urls"])
                count += url["placements"].size();
        EXPECT_TRUE(count == 33 || count == 34) << count;
    }
    EXPECT_NO_THROW(Sandbox{generated.scenario.dump()});
}

TEST(SandboxGenerator, ExpectedVerdictsMatchWhatTheSandboxServes) {
    const auto generated = GenerateScenario({4, 96, 21});
    RunningSandbox sandbox(generated.scenario.dump());
    HttpClient client(sandbox.Port());
    client.UseProxy();
    const auto placements = Placements(generated.scenario);
    std::set<std::string> blacklisted;
    for (const auto& expected : generated.expected["placements"]) {
        const auto& [placement, target, login] = placements.at(expected["id"].get<int64_t>());
        EXPECT_EQ(expected["account"], login);
        EXPECT_EQ(expected["exchangeStatus"], placement["status"]);
        EXPECT_EQ(expected["page"], placement["page_uri"]);
        const Verdict verdict = Simulate(client, placement, target);
        const Verdict wanted{expected["pageCheck"], expected["verdict"], expected["blacklist"]};
        EXPECT_EQ(verdict, wanted) << expected.dump();
        // A page silent once answers the next visit; one silent for ever stays silent
        // (its refusal comes from the program's register of silent pages).
        if (expected["case"] == "silentOnce") {
            EXPECT_EQ(Simulate(client, placement, target).verdict, expected["later"])
                << expected.dump();
        } else if (expected["case"] == "silentTooLong") {
            EXPECT_EQ(Simulate(client, placement, target).pageCheck, "silent") << expected.dump();
            EXPECT_EQ(expected["later"], "refuse");
        }
        if (wanted.blacklist) {
            blacklisted.insert("http://" + expected["site"].get<std::string>());
        }
        // Decisions go out only for accounts with full access, accepted OK placements silently.
        const bool sends =
            expected["full"] &&
            (expected["verdict"] == "refuse" ||
             (expected["verdict"] == "accept" && expected["exchangeStatus"] == "WAIT_SEO"));
        EXPECT_EQ(!expected["sentAs"].is_null(), sends) << expected.dump();
    }
    EXPECT_EQ(blacklisted, generated.expected["blacklist"].get<std::set<std::string>>());
}

TEST(SandboxGenerator, GeneratedAccountsLogInAndListTheirWaitingPlacements) {
    const auto generated = GenerateScenario({2, 20, 5});
    RunningSandbox sandbox(generated.scenario.dump());
    for (const auto& account : generated.expected["accounts"]) {
        HttpClient client(sandbox.Port());
        const std::string login = account["login"];
        const auto answer = client.Post(
            "/xmlrpc/",
            CallXml(
                "sape.login",
                {login, Md5HexLower(Utf8ToCp1251(account["password"].get<std::string>())), "1"}));
        ASSERT_EQ(Scalar(answer.body).second, std::to_string(account["id"].get<int>())) << login;
        std::set<int64_t> waiting, wanted;
        for (const auto& [id, entry] : Placements(generated.scenario)) {
            const auto& [placement, target, owner] = entry;
            if (owner == login && placement["status"] == "WAIT_SEO")
                wanted.insert(id);
        }
        for (const auto& account2 : generated.scenario["accounts"]) {
            if (account2["login"] != login)
                continue;
            for (const auto& project : account2["projects"]) {
                for (const auto& url : project["urls"]) {
                    pugi::xml_document doc;
                    for (const auto& item : ArrayItems(
                             doc, client
                                      .Post("/xmlrpc/?v=extended",
                                            CallXml("sape.get_url_links",
                                                    {std::to_string(url["id"].get<int64_t>()),
                                                     "WAIT_SEO"}))
                                      .body)) {
                        waiting.insert(std::stoll(Members(item)[0].second.second));
                    }
                }
            }
        }
        EXPECT_EQ(waiting, wanted) << login;
    }
}

TEST(SandboxDemo, EveryPlacementGetsItsIntendedVerdict) {
    const std::string dir = HARVOLEN_SANDBOX_DIR "/scenarios";
    std::ifstream in(dir + "/demo.json");
    std::stringstream text;
    text << in.rdbuf();
    const nlohmann::json scenario = nlohmann::json::parse(text.str());
    RunningSandbox sandbox(text.str());
    HttpClient client(sandbox.Port());
    client.UseProxy();
    const std::map<int64_t, Verdict> wanted = {
        {70001, {"passed", "accept", false}},  {70002, {"passed", "accept", false}},
        {70003, {"refused", "refuse", false}}, {70004, {"refused", "refuse", false}},
        {70005, {"passed", "refuse", false}},  {70006, {"refused", "refuse", false}},
        {70007, {"silent", "none", false}},    {70008, {"passed", "refuse", true}},
        {70009, {"passed", "refuse", true}},   {70010, {"silent", "none", false}},
        {70011, {"passed", "accept", false}},  {70012, {"refused", "refuse", false}},
        {70013, {"passed", "refuse", false}},
    };
    const auto placements = Placements(scenario);
    ASSERT_EQ(placements.size(), wanted.size());
    for (const auto& [id, entry] : placements) {
        const auto& [placement, target, login] = entry;
        EXPECT_EQ(Simulate(client, placement, target), wanted.at(id)) << id;
    }
    // The silent-once page answers on the second visit.
    const auto& [again, target, login] = placements.at(70007);
    EXPECT_EQ(Simulate(client, again, target), (Verdict{"passed", "accept", false}));
}

}  // namespace
}  // namespace harvolen::sandbox::test
