// Scenario files: what a bad one is told, and what a good one gives.
#include "SandboxTestSupport.h"
#include "support/TestSupport.h"

#include <fstream>
#include <sstream>

namespace harvolen::sandbox::test {
namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SandboxScenario, BadScenariosAreRefusedWithTheirPlace) {
    struct Case {
        const char* json;
        const char* message;  // part of the error text
    };
    const Case cases[] = {
        {"", "not valid JSON"},
        {"{\"accounts\": [", "not valid JSON"},
        {"[]", "scenario: expected an object"},
        {R"({"acounts": []})", "acounts: unknown section"},
        {R"({"accounts": {}})", "accounts: expected an array"},
        {R"({"accounts": [{"login": "a", "password": "a"}]})", "accounts[0].id: missing"},
        {R"({"accounts": [{"id": "7", "login": "a", "password": "a"}]})",
         "accounts[0].id: expected an integer"},
        {R"({"accounts": [{"id": 1, "login": "a", "password": "a", "projects": [{"id": 2,
             "urls": [{"id": 3, "url": "http://x/", "placements": [{"id": 4, "page_uri": "/"}]}]}]}]})",
         "accounts[0].projects[0].urls[0].placements[0].site_url: missing"},
        {R"({"accounts": [{"id": 1, "login": "a", "password": "a"}, {"id": 1, "login": "b", "password": "b"}]})",
         "account id 1 appears twice"},
        {R"({"accounts": [{"id": 1, "login": "a", "password": "a", "newPrices": [{"id": 5, "price_new": 1}]}]})",
         "accounts[0].newPrices[0].project_id: missing"},
        {R"({"donors": {"d.test": {"pages": {"x.html": {}}}}})", "a path starts with /"},
        {R"({"donors": {"d.test": {"pages": {"/x": {"status": 42}}}}})", "not an HTTP status"},
        {R"({"donors": {"d.test": {"pages": {"/x": {"body": "a", "figures": {}}}}}})",
         "give only one of"},
        {R"({"donors": {"d.test": {"pages": {"/x": {"figures": {"link": "hidden"}}}}}})",
         "expected present, absent, noindex or script"},
        {R"({"donors": {"d.test": {"pages": {"/x": {"figures": {"textSize": 5}}}}}})",
         "donors.d.test.pages./x.figures: textSize 5 cannot be met"},
        {R"({"donors": {"d.test": {"pages": {"/x": {"charset": "koi8-r", "body": "x"}}}}})",
         "expected utf-8 or windows-1251"},
        {R"({"donors": {"d.test": {"pages": {"/x": {"bodyFile": "/no/such/file"}}}}})",
         "cannot read file"},
        {R"({"index": {"sites": {"a.test": -1}}})",
         "index.sites.a.test: expected a count of pages"},
        {R"({"counters": {"sites": {"a.test": 10}}})", "no picture for value 10"},
        {R"({"counters": {"pictures": {"10": {"base64": "@@@"}}}})", "not base64"},
        {R"({"faults": [{"action": "drop"}]})", "a fault needs host, engine, path or method"},
        {R"({"faults": [{"host": "a", "action": "explode"}]})", "faults[0].action"},
        {R"({"faults": [{"engine": "bing", "action": "drop"}]})", "unknown engine bing"},
        {R"({"faults": [{"host": "a", "action": "delay"}]})", "a delay needs a positive delayMs"},
        {R"({"hosts": {"altavista": "a"}})", "hosts.altavista: unknown engine"},
    };
    for (const Case& c : cases) {
        try {
            Sandbox sandbox(c.json);
            ADD_FAILURE() << "accepted: " << c.json;
        } catch (const ScenarioError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << "for " << c.json << "\ngot: " << e.what();
        }
    }
}

TEST(SandboxScenario, MembersCanBeLeftOutReplacedOrAdded) {
    RunningSandbox sandbox(R"({"accounts": [{"id": 1, "login": "a", "password": "a", "projects": [
        {"id": 2, "name": null, "nof_ext_links_max_l1": "many", "extra_member": 5}]}]})");
    HttpClient client(sandbox.Port());
    client.Post("/xmlrpc/", CallXml("sape.login", {"a", Md5HexLower("a"), "1"}));
    pugi::xml_document doc;
    const auto items = ArrayItems(
        doc, client.Post("/xmlrpc/?v=extended", CallXml("sape.get_projects", {"0"})).body);
    ASSERT_EQ(items.size(), 1u);
    const auto members = Members(items[0]);
    ASSERT_EQ(members.size(), 13u);  // 13 known, "name" left out, one extra
    EXPECT_EQ(members[1].first, "flag_cancel_links_yabl");
    EXPECT_EQ(members[2].second, (std::pair<std::string, std::string>{"string", "many"}));
    EXPECT_EQ(members.back().first, "extra_member");
    EXPECT_EQ(members.back().second, (std::pair<std::string, std::string>{"int", "5"}));
}

TEST(SandboxScenario, FilesAreReadBesideTheScenario) {
    harvolen::test::TempDir dir;
    std::filesystem::create_directories(dir.Path() / "pictures");
    harvolen::test::WriteFile(dir.File("pictures/40.gif"), std::string("GIF89a\0\x01", 8));
    harvolen::test::WriteFile(dir.File("page.html"), "<html>from a file</html>");
    const std::string json = R"({
        "donors": {"d.test": {"pages": {"/": {"bodyFile": "page.html"}}}},
        "counters": {"pictures": {"40": {"file": "pictures/40.gif"}}, "sites": {"d.test": 40}}})";
    RunningSandbox sandbox{Scenario::Parse(json, dir.Path())};
    HttpClient client(sandbox.Port());
    client.UseProxy();
    EXPECT_EQ(client.Get("http://d.test/").body, "<html>from a file</html>");
    EXPECT_EQ(client.Get("http://www.yandex.ru/cycounter?d.test").body,
              std::string("GIF89a\0\x01", 8));
    EXPECT_THROW(Sandbox(json, dir.Path() / "elsewhere"), ScenarioError);
}

TEST(SandboxScenario, DemoScenarioLoadsWithEveryKindOfData) {
    const std::string dir = HARVOLEN_SANDBOX_DIR "/scenarios";
    const Scenario scenario = Scenario::Parse(ReadText(dir + "/demo.json"), dir);
    ASSERT_EQ(scenario.accounts.size(), 1u);
    const Account& demo = scenario.accounts[0];
    EXPECT_EQ(demo.login, "demo");
    EXPECT_EQ(demo.digest, Md5HexLower("demo"));
    EXPECT_TRUE(demo.full);
    EXPECT_EQ(demo.projects.size(), 2u);
    EXPECT_EQ(demo.sites.size(), 3u);
    EXPECT_GE(demo.newPrices.size(), 3u);
    size_t placements = 0;
    for (const Project& project : demo.projects) {
        for (const SeoUrl& url : project.urls) {
            placements += url.placements.size();
        }
    }
    EXPECT_GE(placements, 12u);
    EXPECT_FALSE(scenario.faults.empty());
    EXPECT_FALSE(scenario.counterSites.empty());
}

}  // namespace
}  // namespace harvolen::sandbox::test
