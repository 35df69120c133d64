// The sandbox's donor sites: given pages, and pages generated from figures
// that the program's page analysis measures exactly.
#include "PageBuilder.h"
#include "SandboxTestSupport.h"

#include <chrono>

namespace harvolen::sandbox::test {
namespace {

const char* kScenario = R"({
  "accounts": [{"id": 1, "login": "a", "password": "a", "projects": [{"id": 1, "urls": [
    {"id": 10, "url": "http://shop.test/sofa.html", "placements": [
      {"id": 100, "site_url": "http://donor.test", "page_uri": "/links.html",
       "txt": "Недорогой #a#диван угловой#/a# в Москве", "status": "OK"},
      {"id": 101, "site_url": "http://www.donor.test", "page_uri": "/www.html", "txt": "#a#кресло#/a#"}
    ]}]}]}],
  "donors": {
    "donor.test": {
      "pages": {
        "/plain.html": {"body": "<html><body>Привет</body></html>", "charset": "windows-1251",
                        "headers": {"X-Donor": "yes"}},
        "/utf8.html": {"body": "<p>Привет</p>"},
        "/gone.html": {"status": 404, "body": "missing"},
        "/moved.html": {"status": 301, "headers": {"Location": "http://donor.test/plain.html"}},
        "/slow.html": {"body": "late", "delayMs": 300},
        "/silent.html": {"silent": true},
        "/dropped.html": {"drop": true},
        "/q.html?a=1": {"body": "with query"},
        "/links.html": {"figures": {"externalLinks": 5, "textSize": 1200, "link": "present"}},
        "/www.html": {"figures": {"externalLinks": 1, "textSize": 1000}}
      },
      "otherPages": {"status": 200, "body": "any other page"}
    },
    "www.bare.test": {"pages": {"/": {"body": "bare root"}}}
  }
})";

// The sandbox runs for the whole test, and the client sends its requests to it.
class SandboxDonors : public ::testing::Test {
protected:
    // UseProxy is set in the constructor, so every test reaches the donor host names through the
    // sandbox.
    SandboxDonors() : sandbox_(kScenario), client_(sandbox_.Port()) { client_.UseProxy(); }
    RunningSandbox sandbox_;
    HttpClient client_;
};

TEST_F(SandboxDonors, GivenPagesAnswerAsScripted) {
    const auto plain = client_.Get("http://donor.test/plain.html");
    EXPECT_EQ(plain.status, 200);
    // The body arrives re-encoded in windows-1251, as the page's charset says, and the header
    // names that charset.
    EXPECT_EQ(plain.body, Utf8ToCp1251("<html><body>Привет</body></html>"));
    EXPECT_NE(plain.headers.find("charset=windows-1251"), std::string::npos);
    EXPECT_NE(plain.headers.find("X-Donor: yes"), std::string::npos);
    EXPECT_EQ(client_.Get("http://donor.test/utf8.html").body, "<p>Привет</p>");
    EXPECT_EQ(client_.Get("http://donor.test/gone.html").status, 404);
    const auto moved = client_.Get("http://donor.test/moved.html");
    EXPECT_EQ(moved.status, 301);
    EXPECT_NE(moved.headers.find("Location: http://donor.test/plain.html"), std::string::npos);
    EXPECT_EQ(client_.Get("http://donor.test/q.html?a=1").body, "with query");
    // A path that is not listed gets the otherPages answer.
    EXPECT_EQ(client_.Get("http://donor.test/unknown.html").body, "any other page");
    // The same site under its other name, with or without "www.".
    EXPECT_EQ(client_.Get("http://www.donor.test/utf8.html").body, "<p>Привет</p>");
    EXPECT_EQ(client_.Get("http://bare.test/").body, "bare root");
    EXPECT_EQ(client_.Get("http://bare.test/none").status, 404);
}

TEST_F(SandboxDonors, DelayedSilentAndDroppedPages) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(client_.Get("http://donor.test/slow.html").body, "late");
    // The client waits at least the page's 300 ms delay.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));

    // The silent page never answers within the 400 ms limit, while the dropped page closes without
    // sending anything.
    client_.SetTimeoutMs(400);
    EXPECT_EQ(client_.Get("http://donor.test/silent.html").code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(client_.Get("http://donor.test/dropped.html").code, CURLE_GOT_NOTHING);
    // The server is still there after both.
    EXPECT_EQ(client_.Get("http://donor.test/utf8.html").status, 200);
}

TEST_F(SandboxDonors, FiguresPageIsMeasuredAsGiven) {
    // Lowercased before measuring, as every measurement in this file is.
    const std::string page = AsciiLower(client_.Get("http://donor.test/links.html").body);
    // The counts match the figures 5 and 1200, and the placement's link is on the page.
    EXPECT_EQ(ExternalLinks(page, "donor.test/links.html"), 5);
    EXPECT_EQ(TextSize(page), 1200);
    EXPECT_TRUE(LinkOnPage(page, "http://shop.test/sofa.html"));
    // The link carries the placement's anchor inside the placement's text.
    EXPECT_NE(page.find(AsciiLower(Utf8ToCp1251("Недорогой <a href=\"http://shop.test/sofa.html\" "
                                                "target=\"_blank\">диван угловой</a> в Москве"))),
              std::string::npos);

    // Placement 101 lives on the www name, and its figures are measured under that name.
    const std::string www = AsciiLower(client_.Get("http://www.donor.test/www.html").body);
    EXPECT_EQ(ExternalLinks(www, "www.donor.test/www.html"), 1);
    EXPECT_EQ(TextSize(www), 1000);
    EXPECT_TRUE(LinkOnPage(www, "http://shop.test/sofa.html"));
}

// Figures built straight through the page builder, measured by the program's rules.
TEST(SandboxPageBuilder, EveryCombinationOfFiguresIsMeasuredExactly) {
    // One link whose text marks the anchor with #a# and #/a#.
    const std::vector<PageLink> links = {
        {"http://shop.test/x.html", "Смотри #a#купить слона#/a# тут"}};
    struct Case {
        LinkPlace place;
        bool onPage;  // what LinkOnPage sees
    };
    // Noindex and Script put the link where LinkOnPage does not find it.
    const Case places[] = {{LinkPlace::Present, true},
                           {LinkPlace::Absent, false},
                           {LinkPlace::Noindex, false},
                           {LinkPlace::Script, false}};
    for (const Case& c : places) {
        for (const int ext : {0, 1, 7, 8, 25}) {
            for (const int text : {0, 37, 38, 40, 999, 1000, 1001, 5000}) {
                PageFigures figures;
                figures.externalLinks = ext;
                figures.textSize = text;
                figures.link = c.place;
                const PageBuilder builder(figures, "donor.test", links);
                const std::string where = "place " + std::to_string(static_cast<int>(c.place)) +
                                          " ext " + std::to_string(ext) + " text " +
                                          std::to_string(text);
                // A non-empty Problem means the builder refuses. The test accepts that only for
                // text below 60, or for no external links when the link is Present or Script.
                // Build must then throw.
                if (!builder.Problem().empty()) {
                    // Only figures below what the menu and the link need are refused.
                    EXPECT_TRUE(text < 60 || (ext == 0 && (c.place == LinkPlace::Present ||
                                                           c.place == LinkPlace::Script)))
                        << where << ": " << builder.Problem();
                    EXPECT_THROW(builder.Build(), ScenarioError) << where;
                    continue;
                }
                // An accepted combination must measure back to exactly ext, text and the expected
                // link visibility.
                const std::string page = AsciiLower(builder.Build());
                EXPECT_EQ(ExternalLinks(page, "donor.test/p.html"), ext) << where;
                EXPECT_EQ(TextSize(page), text) << where;
                EXPECT_EQ(LinkOnPage(page, "http://shop.test/x.html"), c.onPage) << where;
            }
        }
    }
}

TEST(SandboxPageBuilder, BrokenScriptMakesTheTextUnmeasurable) {
    PageFigures figures;
    figures.brokenScript = true;
    const std::string page =
        AsciiLower(PageBuilder(figures, "donor.test", {{"http://shop.test/", "#a#x#/a#"}}).Build());
    // A broken script makes TextSize return -1 and hides the link, yet one external link is still
    // counted.
    EXPECT_EQ(TextSize(page), -1);
    EXPECT_FALSE(LinkOnPage(page, "http://shop.test/"));
    EXPECT_EQ(ExternalLinks(page, "donor.test/"), 1);
}

TEST(SandboxPageBuilder, OwnHostLinksAreNotExternal) {
    EXPECT_FALSE(CountsAsExternal("http://donor.test/x", "www.donor.test"));
    EXPECT_FALSE(CountsAsExternal("http://www.donor.test/x", "donor.test"));
    EXPECT_FALSE(CountsAsExternal("https://elsewhere.test/", "donor.test"));
    EXPECT_TRUE(CountsAsExternal("http://sub.donor.test/", "donor.test"));
}

}  // namespace
}  // namespace harvolen::sandbox::test
