// The sandbox's search engines: every page carries the scenario's count where
// the program's counters look for it.
#include "EnginePages.h"
#include "SandboxTestSupport.h"

namespace harvolen::sandbox::test {
namespace {

// The donor serves big.test/a.html in windows-1251, and that page holds a link to zoo.test. Under
// "index", "sites" gives each host a declared page count. "pages" lists the indexed pages in one
// of two forms: a plain array of anchor texts, or an object holding "anchors" and a "copy", where
// the copy is either a saved body or false for none. The "counters" section maps a count to a
// base64 picture and maps a host to its count.
const char* kScenario = R"({
  "donors": {
    "big.test": {"pages": {"/a.html": {"body": "<html><body>Купить слона <a href=\"http://zoo.test/\" target=\"_blank\">купить слона</a></body></html>", "charset": "windows-1251"}}}
  },
  "index": {
    "sites": {"big.test": 12345, "small.test": 2, "mid.test": 345, "one.test": 1,
              "kilo.test": 21000, "few.test": 3000},
    "pages": {
      "big.test/a.html": ["Купить слона"],
      "www.mid.test/b.html": [],
      "mid.test/c.html": {"anchors": ["дёшево"], "copy": {"body": "<html>saved copy</html>"}},
      "mid.test/d.html": {"anchors": [], "copy": false},
      "listed.test/1.html": [],
      "listed.test/2.html": []
    }
  },
  "counters": {
    "pictures": {"0": {"base64": "R0lGODlhAQABAAAAACw="}, "120": {"base64": "R0lGODlhAgACAAAAACw="}},
    "sites": {"mysite.test": 120}
  }
})";

// One query paired with the count every engine is expected to report for it.
struct QueryCase {
    const char* query;
    std::optional<int64_t> count;  // as the index answers; nullopt: unreadable query
};

const QueryCase kQueries[] = {
    {R"(host="big.test*"|host="www.big.test*")", 12345},
    {R"(host="small.test*"|host="www.small.test*")", 2},
    {R"(host="one.test*"|host="www.one.test*")", 1},
    {R"(host="kilo.test*"|host="www.kilo.test*")", 21000},
    {R"(host="few.test*"|host="www.few.test*")", 3000},
    {R"(host="none.test*"|host="www.none.test*")", 0},
    {R"(host="listed.test*"|host="www.listed.test*")", 2},  // no declared size: its pages count
    {R"(url="big.test*"|url="www.big.test*")", 12345},
    {R"(url="big.test/a.html"|url="www.big.test/a.html")", 1},
    {R"(url="mid.test/b.html"|url="www.mid.test/b.html")", 1},
    {R"(url="big.test/x.html"|url="www.big.test/x.html")", 0},
    {R"((url="big.test/a.html"|url="www.big.test/a.html")&"Купить слона")", 1},
    {R"((url="big.test/a.html"|url="www.big.test/a.html")&"КУПИТЬ СЛОНА")", 1},
    {R"((url="big.test/a.html"|url="www.big.test/a.html")&"продать слона")", 0},
    {R"((url="mid.test/c.html"|url="www.mid.test/c.html")&"Дёшево")", 1},
    {R"(host="big.test*)", std::nullopt},
    {R"(site:big.test)", std::nullopt},
};

class SandboxEngines : public ::testing::Test {
protected:
    // sandbox_ is declared before client_, so it is built first and its Port() is ready when
    // client_ is constructed.
    SandboxEngines() : sandbox_(kScenario), client_(sandbox_.Port()) {}
    RunningSandbox sandbox_;
    HttpClient client_;
};

// The query goes in "q" as percent-encoded windows-1251 bytes, and each page must parse back to
// the exact index count.
TEST_F(SandboxEngines, MailRuPagesCarryTheCount) {
    for (const QueryCase& c : kQueries) {
        const auto page = client_.Get("/search?q=" + UrlEncodeCp1251(c.query));
        ASSERT_EQ(page.status, 200) << c.query;
        EXPECT_EQ(ReadMailRu(page.body), c.count) << c.query;
    }
    // kQueries[0] is big.test, whose 12345 must appear with an apostrophe as the thousands
    // separator.
    EXPECT_NE(client_.Get("/search?q=" + UrlEncodeCp1251(kQueries[0].query)).body.find("12'345"),
              std::string::npos);
}

// The query is sent in windows-1251, yet the whole answer must be valid UTF-8, and the count is
// shown rounded.
TEST_F(SandboxEngines, QipPagesCarryTheCountInUtf8WithThousands) {
    for (const QueryCase& c : kQueries) {
        const auto page = client_.Get("/search?query=" + UrlEncodeCp1251(c.query));
        ASSERT_EQ(page.status, 200) << c.query;
        EXPECT_TRUE(IsValidUtf8(page.body));
        // Readable queries expect the rounded figure. An unreadable one stays nullopt, because the
        // optional is empty and QipShownCount is never called.
        const std::optional<int64_t> shown =
            c.count ? std::optional<int64_t>(QipShownCount(*c.count)) : std::nullopt;
        EXPECT_EQ(ReadQip(page.body), shown) << c.query;
    }
    // Worked rounding: 12345 is shown as 12000.
    EXPECT_EQ(QipShownCount(12345), 12000);
    // kQueries[3] is kilo.test with 21000, shown in words as thousands.
    EXPECT_NE(client_.Get("/search?query=" + UrlEncodeCp1251(kQueries[3].query))
                  .body.find("найдены 21 тысяча страниц"),
              std::string::npos);
}

// With this engine a zero count leaves no count marker on the page, so zero reads as nothing.
TEST_F(SandboxEngines, LiveJournalPagesCarryTheCountAndNoMarkerForNothing) {
    for (const QueryCase& c : kQueries) {
        const auto page =
            client_.Get("/search?ie=windows-1251&id=&query=" + UrlEncodeCp1251(c.query));
        ASSERT_EQ(page.status, 200) << c.query;
        // Expected reading: the count when it is positive, nullopt for zero or for an unreadable
        // query.
        const std::optional<int64_t> read =
            c.count && *c.count > 0 ? c.count : std::optional<int64_t>();
        EXPECT_EQ(ReadLiveJournal(page.body), read) << c.query;
    }
    EXPECT_NE(client_.Get("/search?ie=windows-1251&id=&query=" + UrlEncodeCp1251(kQueries[0].query))
                  .body.find("<strong>12 345</strong>"),
              std::string::npos);
}

// Checks that the scenario flag makes this engine show a zero count as a readable 0.
TEST_F(SandboxEngines, LiveJournalCanShowZero) {
    std::string scenario = kScenario;
    // Position 1 is just after the opening brace, so the flag becomes the first top-level member.
    // The trailing comma stays valid JSON because other members follow it.
    scenario.insert(1, R"("liveJournalZeroAsCount": true,)");
    // A second sandbox with its own client. The fixture's sandbox keeps running alongside it.
    RunningSandbox sandbox(scenario);
    HttpClient client(sandbox.Port());
    const auto page = client.Get("/search?ie=windows-1251&id=&query=" +
                                 UrlEncodeCp1251(R"(host="none.test*"|host="www.none.test*")"));
    EXPECT_EQ(ReadLiveJournal(page.body), 0);
}

// HEAD on the address must succeed. Each POST must answer the found count, and a zero count comes
// as error 15 rather than as a number.
TEST_F(SandboxEngines, YandexXmlAnswersFoundOrErrorFifteen) {
    EXPECT_EQ(client_.Head("/xmlsearch/").status, 200);
    for (const QueryCase& c : kQueries) {
        const auto answer = client_.Post("/xmlsearch/", YandexRequest(c.query));
        ASSERT_EQ(answer.status, 200) << c.query;
        EXPECT_EQ(ReadYandexXml(answer.body), c.count) << c.query;
    }
    // A host-only query for an unindexed host yields the error element with code 15.
    EXPECT_NE(client_.Post("/xmlsearch/", YandexRequest(R"(host="none.test*")"))
                  .body.find("<error code=\"15\">"),
              std::string::npos);
    // Empty, non-XML and empty-query request bodies must all give an answer that reads as no
    // count.
    for (const std::string body : {"", "garbage", "<request><query></query></request>"}) {
        EXPECT_EQ(ReadYandexXml(client_.Post("/xmlsearch/", body).body), std::nullopt) << body;
    }
}

// kQueries[11] is the big.test/a.html query with anchor text. It must be recorded as the original
// UTF-8 string, decoded from the windows-1251 URL, along with its count of 1.
TEST_F(SandboxEngines, QueriesAreRecordedDecoded) {
    client_.Get("/search?q=" + UrlEncodeCp1251(kQueries[11].query));
    client_.Post("/xmlsearch/", YandexRequest(kQueries[0].query));
    const nlohmann::json requests = sandbox_->State()["requests"];
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["engine"], "mailRu");
    EXPECT_EQ(requests[0]["query"], kQueries[11].query);
    EXPECT_EQ(requests[0]["count"], 1);
    EXPECT_EQ(requests[1]["engine"], "yandexXml");
    EXPECT_EQ(requests[1]["count"], 12345);
}

TEST_F(SandboxEngines, SavedCopiesComeFromTheDonorOrTheIndex) {
    const auto copy = client_.Get("/yandbtm?url=" + UrlEncodeCp1251("http://big.test/a.html"));
    EXPECT_EQ(copy.status, 200);
    EXPECT_TRUE(LinkOnPage(AsciiLower(copy.body), "http://zoo.test/"));
    EXPECT_EQ(client_.Get("/yandbtm?url=" + UrlEncodeCp1251("http://www.big.test/a.html")).body,
              copy.body);
    EXPECT_EQ(client_.Get("/yandbtm?url=" + UrlEncodeCp1251("mid.test/c.html")).body,
              "<html>saved copy</html>");
    EXPECT_EQ(client_.Get("/yandbtm?url=" + UrlEncodeCp1251("http://mid.test/d.html")).status, 404);
    EXPECT_EQ(client_.Get("/yandbtm?url=" + UrlEncodeCp1251("http://big.test/none.html")).status,
              404);
}

TEST_F(SandboxEngines, CounterPicturesShowTheirValue) {
    const std::string shows120 = *Base64Decode("R0lGODlhAgACAAAAACw=");
    const std::string shows0 = *Base64Decode("R0lGODlhAQABAAAAACw=");
    for (const char* site : {"mysite.test", "www.mysite.test", "MySite.test"}) {
        const auto picture = client_.Get(std::string("/cycounter?") + site);
        EXPECT_EQ(picture.status, 200) << site;
        EXPECT_EQ(Md5HexLower(picture.body), Md5HexLower(shows120)) << site;
    }
    // A site with no entry under "counters" gets the picture for "0".
    EXPECT_EQ(client_.Get("/cycounter?unknown.test").body, shows0);
    // The first recorded request keeps its count as the string "120", not as a number.
    EXPECT_EQ(sandbox_->State()["requests"][0]["count"], "120");
}

}  // namespace
}  // namespace harvolen::sandbox::test
