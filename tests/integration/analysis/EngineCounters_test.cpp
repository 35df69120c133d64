/*
 * Checks the search-engine counters and the citation index against one loopback HTTP server. The
 * server answers from a path-to-page map that the tests change between calls. Engines points every
 * engine host in the settings at that server and builds an HttpTransport on those settings. Each
 * counter's result is compared with the parse of the same fixture or with a fixed number, and the
 * server's record of requests shows the method, body and target sent.
 */
#include "analysis/EngineCounters.h"

#include "base/Md5.h"
#include "exchange/HttpTransport.h"
#include "support/LoopbackServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace harvolen::test {
namespace {

// Reads a fixture from the counters folder under the fixtures path.
std::string Fixture(const std::string& name) {
    return ReadFile(std::string(HARVOLEN_FIXTURES) + "/counters/" + name);
}

// Every engine and the counter picture on one loopback server, told apart
// by path as the host settings send them there.
struct Engines {
    // The lambda reads this->pages, not the constructor parameter of the same name. Because of
    // that, pages set later in a test change what the server returns.
    explicit Engines(std::map<std::string, std::string> pages)
        : pages(std::move(pages)),
          server([this](const httplib::Request& req, httplib::Response& res) {
              const auto it = this->pages.find(req.path);
              // An unknown path gets 404. A HEAD request gets the status with no body.
              if (it == this->pages.end()) {
                  res.status = 404;
              } else if (req.method != "HEAD") {
                  res.set_content(it->second, "text/html");
              }
          }) {
        settings.ConnectTimeout = 5000;
        // Every host points at the loopback server, so the engines are told apart only by path.
        for (std::string* host :
             {&settings.hosts.YandexXml, &settings.hosts.MailRu, &settings.hosts.Qip,
              &settings.hosts.LiveJournal, &settings.hosts.CyCounter}) {
            *host = server.Host();
        }
        // The transport is built last, after the timeout and hosts are set.
        http = std::make_unique<HttpTransport>(settings, ui);
    }
    std::map<std::string, std::string> pages;
    LoopbackServer server;
    Settings settings;
    RecordingUi ui;
    std::unique_ptr<HttpTransport> http;
};

TEST(EngineCounters, EachCounterReadsItsEnginesPage) {
    Engines e({{"/xmlsearch/", Fixture("yandex_found.xml")},
               {"/search", Fixture("qip_thousands_cp1251.html")}});
    const int yandex = ParseYandexXmlAnswer(Fixture("yandex_found.xml"));
    ASSERT_GT(yandex, 0);
    EXPECT_EQ(YandexXmlCount(*e.http, "url=\"a.test/\""), yandex);
    // The Yandex request goes through the exchange channel: HEAD, then the POST.
    const auto seen = e.server.Seen();
    // Exactly two requests: the HEAD and then the POST.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].method, "POST");
    EXPECT_NE(seen[1].body.find("<query>url=\"a.test/\"</query>"), std::string::npos)
        << seen[1].body;

    // The Windows-1251 QIP page is decoded line by line before it is read.
    EXPECT_EQ(QipCount(*e.http, "host=\"a.test*\""), 12000);
    // The dot and the asterisk are encoded too: "a.test*" becomes a%2Etest%2A.
    EXPECT_EQ(e.server.Seen().back().target, "/search?query=host%3D%22a%2Etest%2A%22");

    // QIP, Mail.ru and LiveJournal share the /search path, so each case swaps that page.
    e.pages["/search"] = Fixture("mailru_results.html");
    EXPECT_EQ(MailRuCount(*e.http, "x"), ParseMailRuPage(Fixture("mailru_results.html")));
    e.pages["/search"] = Fixture("livejournal_found.html");
    EXPECT_EQ(LiveJournalCount(*e.http, "x"), 1234);
    EXPECT_EQ(e.server.Seen().back().target, "/search?ie=windows-1251&id=&query=x");
}

TEST(EngineCounters, NoUsableAnswerIsMinusOneNeverZeroNeverAnException) {
    Engines e({});
    for (SearchEngine engine : {SearchEngine::YandexXml, SearchEngine::MailRu, SearchEngine::Qip,
                                SearchEngine::LiveJournal}) {
        // With an empty map every request gets 404, and each counter gives -1.
        EXPECT_EQ(MakeSearchCounter(*e.http, engine)("q"), -1);  // 404 everywhere
    }
    // A proxy port that is not a number makes the transport raise; the
    // counters swallow it.
    e.settings.ProxyUse = true;
    e.settings.ProxyServer = "127.0.0.1";
    e.settings.ProxyPort = "eighty";
    for (SearchEngine engine : {SearchEngine::YandexXml, SearchEngine::MailRu, SearchEngine::Qip,
                                SearchEngine::LiveJournal}) {
        EXPECT_EQ(MakeSearchCounter(*e.http, engine)("q"), -1);
    }
}

TEST(EngineCounters, CitationIndexHashesThePicture) {
    const std::string picture = "GIF89a\x01\x00\x01\x00 tiny picture";
    CitationTable table;
    std::vector<std::string> messages;
    // Each table line is a value, a tab and the MD5 of a picture. The served picture's hash
    // matches the 250 row.
    ASSERT_TRUE(CitationTable::Parse(
        "0\t" + Md5HexOfBytes("zero picture") + "\n250\t" + Md5HexOfBytes(picture) + "\n", "test",
        table, messages))
        << (messages.empty() ? "" : messages[0]);
    Engines e({{"/cycounter", picture}});
    EXPECT_EQ(CitationIndex(*e.http, table, "www.a.test"), 250);
    // The host is sent as the raw query string after "/cycounter?".
    EXPECT_EQ(e.server.Seen().back().target, "/cycounter?www.a.test");

    e.pages["/cycounter"] = "a picture no row knows";
    EXPECT_EQ(CitationIndex(*e.http, table, "a.test"), -1);
    e.pages["/cycounter"] = "";  // a 2xx without content hashes to no row either
    EXPECT_EQ(CitationIndex(*e.http, table, "a.test"), -1);
    // With the map empty the path is unknown and answers 404, which also gives -1.
    e.pages.clear();  // 404
    EXPECT_EQ(CitationIndex(*e.http, table, "a.test"), -1);
}

}  // namespace
}  // namespace harvolen::test
