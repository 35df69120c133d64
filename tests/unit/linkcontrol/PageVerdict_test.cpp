#include "linkcontrol/PageVerdict.h"

#include "base/Encoding.h"
#include "settings/Settings.h"

#include <gtest/gtest.h>

#include <string>

namespace harvolen {
namespace {

const std::string kAddress = "www.donor.test/page.html";
const std::string kOptimizerUrl = "http://buyer.example/";
const PageLimits kLimits{7, 1000};

// A lower-cased donor page with the given number of anchors to outside
// hosts (the purchased link, when present, is one of them) and exactly
// textSize characters of visible text.
std::string DonorPage(int outsideLinks, int textSize, bool purchasedLink = true) {
    std::string body = "<p>" + std::string(static_cast<size_t>(textSize), 'x') + "</p>";
    body += "<a href=\"http://donor.test/inner.html\">";  // internal, never counted
    if (purchasedLink) {
        body += "<a href=\"" + kOptimizerUrl + "\" target=\"_blank\">";
        --outsideLinks;
    }
    for (int i = 0; i < outsideLinks; ++i) {
        body += "<a href=\"http://other" + std::to_string(i) + ".example/\">";
    }
    return AsciiLower("<HTML><HEAD><TITLE>T</TITLE></HEAD><BODY>" + body + "</BODY></HTML>");
}

TEST(PageVerdict, EmptyPageDidNotAnswer) {
    const PageVerdict v = JudgePage("", kAddress, kLimits, "OK", kOptimizerUrl);
    EXPECT_EQ(v.outcome, PageOutcome::NoResponse);
    EXPECT_EQ(v.logLine, "Страница не отвечает:\twww.donor.test/page.html");
    EXPECT_FALSE(v.externalLinks.has_value());
    EXPECT_FALSE(v.textSize.has_value());
    EXPECT_EQ(v.linkOnPage, LinkPresence::NotTested);
    EXPECT_FALSE(v.Refused());
}

TEST(PageVerdict, ExternalLinkLimit) {
    // 8 links with a limit of 7: refused, and nothing else is examined even
    // though the text is too short as well.
    const PageVerdict refused = JudgePage(DonorPage(8, 5), kAddress, kLimits, "OK", kOptimizerUrl);
    EXPECT_EQ(refused.outcome, PageOutcome::TooManyExternalLinks);
    EXPECT_EQ(refused.logLine, "Отказать (вн.ссылок 8):\twww.donor.test/page.html");
    EXPECT_EQ(refused.externalLinks, 8);
    EXPECT_FALSE(refused.textSize.has_value());
    EXPECT_EQ(refused.linkOnPage, LinkPresence::NotTested);
    EXPECT_TRUE(refused.Refused());

    const PageVerdict passed =
        JudgePage(DonorPage(7, 1000), kAddress, kLimits, "OK", kOptimizerUrl);
    EXPECT_EQ(passed.outcome, PageOutcome::Passed);
    EXPECT_EQ(passed.externalLinks, 7);
}

TEST(PageVerdict, TextSizeLimit) {
    const PageVerdict refused =
        JudgePage(DonorPage(1, 999), kAddress, kLimits, "OK", kOptimizerUrl);
    EXPECT_EQ(refused.outcome, PageOutcome::TooLittleText);
    EXPECT_EQ(refused.logLine, "Отказать (текста 999 символов):\twww.donor.test/page.html");
    EXPECT_EQ(refused.externalLinks, 1);
    EXPECT_EQ(refused.textSize, 999);
    EXPECT_EQ(refused.linkOnPage, LinkPresence::NotTested);  // first refusal decides

    const PageVerdict passed =
        JudgePage(DonorPage(1, 1000), kAddress, kLimits, "OK", kOptimizerUrl);
    EXPECT_EQ(passed.outcome, PageOutcome::Passed);
    EXPECT_EQ(passed.textSize, 1000);

    // A script left open makes the size unreadable, and -1 is below any limit.
    // (After "</body" it would be cut away with the rest.)
    std::string openScript = DonorPage(1, 5000);
    openScript.insert(openScript.find("</body>"), "<script>");
    const PageVerdict open = JudgePage(openScript, kAddress, kLimits, "OK", kOptimizerUrl);
    EXPECT_EQ(open.outcome, PageOutcome::TooLittleText);
    EXPECT_EQ(open.logLine, "Отказать (текста -1 символов):\twww.donor.test/page.html");
}

TEST(PageVerdict, CloakingOnlyForPlacedLinksWithAKnownUrl) {
    const std::string withoutLink = DonorPage(1, 1500, false);
    const PageVerdict cloaking = JudgePage(withoutLink, kAddress, kLimits, "OK", kOptimizerUrl);
    EXPECT_EQ(cloaking.outcome, PageOutcome::Cloaking);
    EXPECT_EQ(cloaking.logLine, "Отказать (КЛОАКИНГ!):\twww.donor.test/page.html");
    EXPECT_EQ(cloaking.linkOnPage, LinkPresence::Missing);
    EXPECT_EQ(cloaking.externalLinks, 1);
    EXPECT_EQ(cloaking.textSize, 1500);
    EXPECT_TRUE(cloaking.Refused());

    // Not yet placed at the exchange: the link may rightly be missing.
    const PageVerdict waiting =
        JudgePage(withoutLink, kAddress, kLimits, "WAIT_SEO", kOptimizerUrl);
    EXPECT_EQ(waiting.outcome, PageOutcome::Passed);
    EXPECT_EQ(waiting.logLine, "Проверено:\twww.donor.test/page.html");
    EXPECT_EQ(waiting.linkOnPage, LinkPresence::NotTested);
    EXPECT_FALSE(waiting.Refused());

    // No seourl row: nothing to look for.
    const PageVerdict noUrl = JudgePage(withoutLink, kAddress, kLimits, "OK", std::nullopt);
    EXPECT_EQ(noUrl.outcome, PageOutcome::Passed);
    EXPECT_EQ(noUrl.linkOnPage, LinkPresence::NotTested);

    const PageVerdict present =
        JudgePage(DonorPage(1, 1500), kAddress, kLimits, "OK", kOptimizerUrl);
    EXPECT_EQ(present.outcome, PageOutcome::Passed);
    EXPECT_EQ(present.linkOnPage, LinkPresence::Present);

    // Too little text decides before the link is looked for.
    const PageVerdict shortPage =
        JudgePage(DonorPage(1, 10, false), kAddress, kLimits, "OK", kOptimizerUrl);
    EXPECT_EQ(shortPage.outcome, PageOutcome::TooLittleText);
    EXPECT_EQ(shortPage.linkOnPage, LinkPresence::NotTested);
}

// The optional checks come after the others, in their order, each only when
// switched on; the first refusal decides, and the history records its reason.
TEST(PageVerdict, OptionalChecksFollowTheOthersInTheirOrder) {
    std::string page = DonorPage(2, 1500);
    page.replace(page.find("target=\"_blank\""), 15, "target=\"_blank\" rel=\"nofollow\"");
    page.insert(page.find("</head>"),
                "<meta name=\"robots\" content=\"noindex\">"
                "<link rel=\"canonical\" href=\"/other.html\">");
    struct Case {
        bool nofollow, robots, canonical;
        PageOutcome outcome;
        const char* line;
        DecisionReason reason;
    };
    const Case cases[] = {
        {false, false, false, PageOutcome::Passed, "Проверено:\t", DecisionReason::Passed},
        {true, true, true, PageOutcome::Nofollow, "Отказать (nofollow):\t",
         DecisionReason::Nofollow},
        {false, true, true, PageOutcome::MetaRobots, "Отказать (meta robots):\t",
         DecisionReason::MetaRobots},
        {false, false, true, PageOutcome::Canonical, "Отказать (canonical):\t",
         DecisionReason::Canonical},
    };
    for (const Case& c : cases) {
        PageLimits limits = kLimits;
        limits.checkNofollow = c.nofollow;
        limits.checkMetaRobots = c.robots;
        limits.checkCanonical = c.canonical;
        const PageVerdict v = JudgePage(page, kAddress, limits, "WAIT_SEO", kOptimizerUrl);
        EXPECT_EQ(v.outcome, c.outcome) << c.line;
        EXPECT_EQ(v.logLine, c.line + kAddress);
        EXPECT_EQ(v.Refused(), c.outcome != PageOutcome::Passed);
        EXPECT_EQ(DecisionOf(v).reason, c.reason);
    }
    // Without the optimizer URL there is no purchased link to judge.
    PageLimits nofollowOnly = kLimits;
    nofollowOnly.checkNofollow = true;
    EXPECT_EQ(JudgePage(page, kAddress, nofollowOnly, "WAIT_SEO", std::nullopt).outcome,
              PageOutcome::Passed);
    // An earlier refusal decides: the optional checks do not overwrite it.
    PageLimits all = kLimits;
    all.checkNofollow = all.checkMetaRobots = all.checkCanonical = true;
    const PageVerdict links = JudgePage(DonorPage(9, 1500), kAddress, all, "OK", kOptimizerUrl);
    EXPECT_EQ(links.outcome, PageOutcome::TooManyExternalLinks);
    EXPECT_EQ(DecisionOf(links).reason, DecisionReason::ExternalLinks);
    EXPECT_EQ(DecisionOf(links).value, 9);
}

TEST(PageVerdict, LimitsComeFromTheSettings) {
    Settings settings;
    settings.MaxExtLink = 3;
    settings.MinTextSize = 200;
    const PageLimits limits = PageLimits::From(settings);
    EXPECT_EQ(limits.maxExtLink, 3);
    EXPECT_EQ(limits.minTextSize, 200);
    EXPECT_FALSE(limits.checkNofollow || limits.checkMetaRobots || limits.checkCanonical);
    settings.CheckCanonical = true;
    EXPECT_TRUE(PageLimits::From(settings).checkCanonical);
    EXPECT_EQ(JudgePage(DonorPage(4, 500), kAddress, limits, "OK", kOptimizerUrl).outcome,
              PageOutcome::TooManyExternalLinks);
}

TEST(PageVerdict, PageAddress) {
    EXPECT_EQ(PageAddressOf("http://www.donor.test", "/page.html"), "www.donor.test/page.html");
    EXPECT_EQ(PageAddressOf("donor.test", "/"), "donor.test/");
    EXPECT_EQ(PageAddressOf("HTTP://donor.test", "/a"), "HTTP://donor.test/a");
    EXPECT_EQ(PageAddressOf("http://http://donor.test", "/a"), "http://donor.test/a");
}

}  // namespace
}  // namespace harvolen
